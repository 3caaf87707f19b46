/*
 * Makes the Qt application on demand, runs and ends its event loop, and posts tasks from other
 * threads to it. A form is watched through an event filter hung under its widget: the filter picks
 * out one kind of event and starts a zero timer, which runs the handler later from the loop. The
 * SetOn functions share one path that removes the old watch by its name before it installs a new
 * one.
 */
#include "platform/vcl/MessageLoop.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/QtEdge.h"
#include "platform/win/WinMessages.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace {

// Which window events a watch runs its handler after.
enum class Watched { Minimise, Restore, Resize };

// Runs its handler after each window event of one kind; found again by its name, since the
// class has no meta-object of its own.
class WindowWatch : public QObject {
public:
    // The window is the QObject parent, so Qt deletes the watch together with it. The form is held
    // by reference and must live as long as the watch.
    WindowWatch(QWidget* window, const char* name, Watched watched, TForm& form,
                TNotifyEvent handler)
        : QObject(window), watched_(watched), form_(form), handler_(std::move(handler)) {
        setObjectName(QString::fromLatin1(name));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Passing this to the timer ties the call to the watch: if it is deleted first, the
        // handler does not run.
        if (handler_ && Matches(static_cast<QWidget*>(watched), event))
            // After the window system has finished the change.
            QTimer::singleShot(0, this, [this] { handler_(&form_); });
        return false;
    }

private:
    bool Matches(const QWidget* window, QEvent* event) const {
        if (watched_ == Watched::Resize)
            return event->type() == QEvent::Resize;
        if (event->type() != QEvent::WindowStateChange)
            return false;
        if (watched_ == Watched::Minimise)
            return window->isMinimized();
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // The old state tells a restore from other changes: going from maximised to normal has no
        // minimised bit in it and is not reported.
        return (change->oldState() & Qt::WindowMinimized) && !window->isMinimized();
    }

    Watched watched_;
    TForm& form_;
    TNotifyEvent handler_;
};

void Watch(TForm& form, const char* name, Watched type, TNotifyEvent handler) {
    QWidget* window = form.Handle();
    // Only direct children are searched, so watches deeper in the widget tree stay. An empty
    // handler stops after this removal.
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
    // A queued call waits for the loop even when the caller is already on the main thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void EnsureMessageLoop() {
    EnsureQtApplication();
}

void TakeWindowMessagesOnMessageLoop() {
    EnsureQtApplication();
    SetMainThreadLoop([](std::function<void()> task) { QueueOnMainThread(std::move(task)); });
}

bool OffscreenPlatform() {
    EnsureQtApplication();
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

void SetOnMinimize(TForm& form, TNotifyEvent handler) {
    Watch(form, "KestroMinimizeWatch", Watched::Minimise, std::move(handler));
}

void SetOnRestore(TForm& form, TNotifyEvent handler) {
    Watch(form, "KestroRestoreWatch", Watched::Restore, std::move(handler));
}

void SetOnResize(TForm& form, TNotifyEvent handler) {
    Watch(form, "KestroResizeWatch", Watched::Resize, std::move(handler));
}
