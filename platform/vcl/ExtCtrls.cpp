#include "platform/vcl/ExtCtrls.h"

#include "platform/vcl/QtEdge.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QTimer>

namespace {

QLabel* NewPanel() {
    EnsureQtApplication();
    auto* panel = new QLabel;
    panel->setTextFormat(Qt::PlainText);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return panel;
}

} // namespace

TPanel::TPanel(TComponent* owner) : TControl(owner, NewPanel()) {}

void TPanel::SetBevelOuter(TPanelBevel bevel) {
    bevelOuter_ = bevel;
    const int styles[] = {QFrame::NoFrame, QFrame::Panel | QFrame::Sunken,
                          QFrame::Panel | QFrame::Raised, QFrame::NoFrame};
    static_cast<QLabel*>(Handle())->setFrameStyle(styles[bevel]);
}

TImage::TImage(TComponent* owner) : TControl(owner, (EnsureQtApplication(), new QLabel)) {}

void TImage::SetPicture(TStockPicture picture) {
    picture_ = picture;
    const QStyle::StandardPixmap icons[] = {
        QStyle::SP_CustomBase,
        QStyle::SP_MessageBoxWarning,
        QStyle::SP_MessageBoxInformation,
        QStyle::SP_MessageBoxQuestion,
        QStyle::SP_ComputerIcon,
        QStyle::SP_DirIcon,
        QStyle::SP_DriveHDIcon,
        QStyle::SP_DriveNetIcon,
        QStyle::SP_FileIcon,
    };
    auto* label = static_cast<QLabel*>(Handle());
    if (picture == spNone)
        label->clear();
    else
        label->setPixmap(QApplication::style()->standardIcon(icons[picture]).pixmap(label->size()));
}

void TImage::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
    SetPicture(picture_);
}

struct TTimer::Clock {
    QTimer timer;
};

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    // Without a window system there is no loop to tick it; Tick still works by hand.
    if (HasQtApplication()) {
        clock_ = std::make_unique<Clock>();
        QObject::connect(&clock_->timer, &QTimer::timeout, [this] { Tick(); });
    }
    Restart();
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Restart();
}

void TTimer::SetInterval(int interval) {
    interval_ = interval;
    Restart();
}

void TTimer::Tick() {
    if (enabled_ && OnTimer)
        OnTimer(this);
}

void TTimer::Restart() {
    if (!clock_)
        return;
    clock_->timer.stop();
    if (enabled_ && interval_ > 0)
        clock_->timer.start(interval_);
}
