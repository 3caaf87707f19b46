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

class MinimizeWatch : public QObject {
public:
    MinimizeWatch(QWidget* window, TForm& form, TNotifyEvent handler)
        : QObject(window), form_(form), handler_(std::move(handler)) {
        setObjectName(kName);
    }
    // Found again by name: the class has no meta-object of its own.
    static constexpr const char* kName = "KestroMinimizeWatch";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange &&
            static_cast<QWidget*>(watched)->isMinimized() && handler_)
            // After the window system has finished the change.
            QTimer::singleShot(0, this, [this] { handler_(&form_); });
        return false;
    }

private:
    TForm& form_;
    TNotifyEvent handler_;
};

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

bool OffscreenPlatform() {
    EnsureQtApplication();
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

void SetOnMinimize(TForm& form, TNotifyEvent handler) {
    QWidget* window = form.Handle();
    for (QObject* watch : window->findChildren<QObject*>(QString::fromLatin1(MinimizeWatch::kName),
                                                         Qt::FindDirectChildrenOnly)) {
        window->removeEventFilter(watch);
        delete watch;
    }
    if (handler)
        window->installEventFilter(new MinimizeWatch(window, form, std::move(handler)));
}
