#include "platform/vcl/MessageBoxWindow.h"

#include "platform/vcl/NestedLoops.h"
#include "platform/vcl/QtEdge.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <unistd.h>

namespace {

QMessageBox::Icon BoxIcon(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QMessageBox* NewBox(const SinkMessage& message) {
    EnsureQtApplication();
    auto* box = new QMessageBox(BoxIcon(message.Type), ToQt(message.Caption), ToQt(message.Text));
    switch (message.Type & 0xF) {
    case MB_OKCANCEL:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
        break;
    default:
        box->setStandardButtons(QMessageBox::Ok);
        break;
    }
    return box;
}

bool OnWindowThread() {
    // Before the Qt application exists the window thread is the one that will make it.
    if (!HasQtApplication())
        return gettid() == getpid();
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool HasDisplay() {
    EnsureQtApplication();
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

// A message from another thread is shown on the window thread and leaves its caller going
// on; a question from there has no one to wait for it.
int ShowFromWorkerThread(const SinkMessage& message) {
    if ((message.Type & 0xF) != MB_OK || !HasQtApplication())
        return 0;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [message] {
        if (!HasDisplay())
            return;
        QMessageBox* box = NewBox(message);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    });
    return IDOK;
}

} // namespace

int DrawMessageBox(const SinkMessage& message) {
    if (!OnWindowThread())
        return ShowFromWorkerThread(message);
    return HasDisplay() ? AskInMessageBoxWindow(message) : 0;
}

bool SaveMessageBoxImage(const SinkMessage& message, const std::string& pngPath) {
    QMessageBox* box = NewBox(message);
    box->show();
    const bool saved = SaveWindowImage(box, pngPath);
    delete box;
    return saved;
}

int AskInMessageBoxWindow(const SinkMessage& message) {
    // A box asked while the program closes is answered as a Cancel, never shown.
    if (CloseRequested())
        return SafeMessageBoxAnswer(message.Type);
    QMessageBox* box = NewBox(message);
    {
        // A close arriving while the box is open ends it as a Cancel.
        const TNestedLoop nested([box] { box->reject(); });
        box->exec();
    }
    const QMessageBox::StandardButton chosen = box->standardButton(box->clickedButton());
    delete box;
    switch (chosen) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return SafeMessageBoxAnswer(message.Type);
    }
}
