#include "platform/vcl/QtEdge.h"

#include "platform/vcl/MessageBoxWindow.h"

#include "platform/charset/Charsets.h"
#include "platform/charset/Utf8Conversion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cstdlib>

namespace {

// Kept until the process ends and never freed: Qt's own statics made after it (styles,
// input devices, the X connection's helpers) are gone by the time a static destructor
// could free it, and its destructor would touch them.
QApplication* application = nullptr;

// Every program that makes forms draws its message boxes.
const bool kBoxesDrawn = [] {
    SetMessageBoxWindow(DrawMessageBox);
    return true;
}();

} // namespace

void EnsureQtApplication() {
    if (QCoreApplication::instance())
        return;
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!display && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "Kestro4";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
}

bool HasQtApplication() {
    return QCoreApplication::instance() != nullptr;
}

QString ToQt(const std::string& ansi) {
    std::string utf8;
    if (AnsiToUtf8(ansi, utf8))
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    QString text;
    for (const char byte : ansi) {
        std::string one;
        text +=
            AnsiToUtf8(std::string(1, byte), one) ? QString::fromUtf8(one.c_str()) : QString("?");
    }
    return text;
}

std::string FromQt(const QString& text) {
    std::string ansi;
    ansi.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text)
        ansi += AnsiCharFromUnicode(c.unicode());
    return ansi;
}

bool SaveWindowImage(QWidget* window, const std::string& pngPath) {
    QElapsedTimer waited;
    waited.start();
    // Drawn once exposed; a few more passes let the paint events through.
    while ((!window->windowHandle() || !window->windowHandle()->isExposed()) &&
           waited.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QScreen* screen = window->screen();
    if (!screen || !window->windowHandle() || !window->windowHandle()->isExposed())
        return false;
    const QPixmap image = screen->grabWindow(window->winId());
    return !image.isNull() && image.save(QString::fromUtf8(pngPath.c_str()), "PNG");
}

QColor ToQtColor(TColor color) {
    if (IsSystemColor(color)) {
        const QPalette palette = QApplication::palette();
        switch (color) {
        case clWindow:
            return palette.color(QPalette::Base);
        case clWindowText:
            return palette.color(QPalette::Text);
        default:
            return palette.color(QPalette::Button);
        }
    }
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}
