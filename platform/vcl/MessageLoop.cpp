#include "platform/vcl/MessageLoop.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/QtEdge.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Runs its handler after each window event of one kind; found again by its name, since the
// class has no meta-object of its own.
class WindowWatch : public QObject {
public:
    WindowWatch(QWidget* window, const char* name, QEvent::Type type, TForm& form,
                TNotifyEvent handler)
        : QObject(window), type_(type), form_(form), handler_(std::move(handler)) {
        setObjectName(QString::fromLatin1(name));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool minimise = type_ == QEvent::WindowStateChange;
        if (event->type() == type_ && handler_ &&
            (!minimise || static_cast<QWidget*>(watched)->isMinimized()))
            // After the window system has finished the change.
            QTimer::singleShot(0, this, [this] { handler_(&form_); });
        return false;
    }

private:
    QEvent::Type type_;
    TForm& form_;
    TNotifyEvent handler_;
};

void Watch(TForm& form, const char* name, QEvent::Type type, TNotifyEvent handler) {
    QWidget* window = form.Handle();
    for (QObject* watch :
         window->findChildren<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly)) {
        window->removeEventFilter(watch);
        delete watch;
    }
    if (handler)
        window->installEventFilter(new WindowWatch(window, name, type, form, std::move(handler)));
}

} // namespace

void RunMessageLoop() {
    EnsureQtApplication();
    QApplication::exec();
}

void QuitMessageLoop() {
    QCoreApplication::quit();
}

void QueueOnMainThread(std::function<void()> task) {
    EnsureQtApplication();
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void EnsureMessageLoop() {
    EnsureQtApplication();
}

bool OffscreenPlatform() {
    EnsureQtApplication();
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

void SetOnMinimize(TForm& form, TNotifyEvent handler) {
    Watch(form, "KestroMinimizeWatch", QEvent::WindowStateChange, std::move(handler));
}

void SetOnResize(TForm& form, TNotifyEvent handler) {
    Watch(form, "KestroResizeWatch", QEvent::Resize, std::move(handler));
}
