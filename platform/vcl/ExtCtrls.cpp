/*
 * Builds panels and images on QLabel and a timer on QTimer. An image shows a stock picture painted
 * here to the label's size, or a picture handed in; picture_ remembers the stock one so that
 * SetBounds can draw it again at the new size. Every change of a timer's settings goes through
 * Restart, and each timeout reaches OnTimer through Tick.
 */
#include "platform/vcl/ExtCtrls.h"

#include "platform/vcl/PicturePixmap.h"
#include "platform/vcl/QtEdge.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

#include <QTimer>
#include <algorithm>

namespace {

QLabel* NewPanel() {
    EnsureQtApplication();
    auto* panel = new QLabel;
    // QLabel otherwise guesses the format, and a caption that looks like HTML would lose its tags.
    panel->setTextFormat(Qt::PlainText);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return panel;
}

} // namespace

TPanel::TPanel(TComponent* owner) : TControl(owner, NewPanel()) {}

void TPanel::SetBevelOuter(TPanelBevel bevel) {
    bevelOuter_ = bevel;
    // Indexed by the bevel's number, so the order must follow the enumerators of TPanelBevel, and
    // a new one needs its entry here.
    const int styles[] = {QFrame::NoFrame, QFrame::Panel | QFrame::Sunken,
                          QFrame::Panel | QFrame::Raised, QFrame::NoFrame};
    static_cast<QLabel*>(Handle())->setFrameStyle(styles[bevel]);
}

// The comma operator makes sure the application exists before the label is made, as a QWidget
// cannot be created without one.
TImage::TImage(TComponent* owner) : TControl(owner, (EnsureQtApplication(), new QLabel)) {}

namespace {

// Simple drawn pictures, so the forms look the same whatever icon theme the desktop has.
QPixmap DrawPicture(TStockPicture picture, QSize size) {
    QPixmap pixmap(size);
    // A new pixmap's content is undefined, so it is cleared before painting; what stays
    // transparent lets the form show through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel in from each edge, so that outlines are not cut off: a 32 by 32 picture gets a box
    // from 1 to 31, 30 wide.
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
    QFont font = painter.font();
    font.setBold(true);
    // Two thirds of the height, but at least 8 pixels: 32 gives 21, while 9 would give 6 and is
    // raised to 8.
    font.setPixelSize(std::max(8, size.height() * 2 / 3));
    painter.setFont(font);
    auto sign = [&](const QColor& fill, const char* mark) {
        painter.setPen(QPen(fill.darker(140), 1));
        painter.setBrush(fill);
        painter.drawEllipse(box);
        // Text takes the pen's colour, so the pen turns white only after the darker rim is drawn.
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, QString::fromLatin1(mark));
    };
    switch (picture) {
    case spWarning: {
        const QPolygonF triangle(
            {QPointF(box.center().x(), box.top()), box.bottomRight(), box.bottomLeft()});
        painter.setPen(QPen(QColor(150, 110, 0), 1));
        painter.setBrush(QColor(250, 200, 40));
        painter.drawPolygon(triangle);
        painter.setPen(Qt::black);
        // Only the top edge moves, by a fifth, so the mark's centre drops by a tenth into the wide
        // part of the triangle: 3 pixels in a box 30 high.
        painter.drawText(box.adjusted(0, box.height() / 5, 0, 0), Qt::AlignCenter, "!");
        break;
    }
    case spInformation:
        sign(QColor(40, 110, 200), "i");
        break;
    case spQuestion:
        sign(QColor(40, 110, 200), "?");
        break;
    case spComputer:
        painter.setPen(QPen(QColor(60, 60, 60), 2));
        painter.setBrush(QColor(120, 170, 230));
        // The lower third is left for the stand. In a box from 1 to 31 the screen ends at 21, the
        // stem runs from there to 28 and the foot lies at 29.
        painter.drawRoundedRect(box.adjusted(2, 2, -2, -box.height() / 3), 3, 3);
        painter.drawLine(QPointF(box.center().x(), box.bottom() - box.height() / 3),
                         QPointF(box.center().x(), box.bottom() - 3));
        painter.drawLine(QPointF(box.left() + box.width() / 4, box.bottom() - 2),
                         QPointF(box.right() - box.width() / 4, box.bottom() - 2));
        break;
    case spFolder:
        painter.setPen(QPen(QColor(150, 110, 20), 1));
        painter.setBrush(QColor(240, 200, 90));
        painter.drawRect(box.adjusted(0, box.height() / 4, 0, -box.height() / 8));
        // The tab ends a quarter of the way down, just where the body begins, so the two fractions
        // must change together.
        painter.drawRect(
            box.adjusted(0, box.height() / 8, -box.width() / 2, -box.height() * 3 / 4));
        break;
    case spDrive:
        painter.setPen(QPen(QColor(70, 70, 70), 1));
        painter.setBrush(QColor(190, 190, 200));
        painter.drawRoundedRect(box.adjusted(0, box.height() / 3, 0, -box.height() / 4), 3, 3);
        painter.setBrush(QColor(60, 200, 60));
        painter.drawEllipse(QPointF(box.right() - 6, box.center().y() + 2), 2, 2);
        break;
    case spNetwork:
        painter.setPen(QPen(QColor(40, 90, 160), 2));
        painter.setBrush(QColor(200, 225, 250));
        painter.drawEllipse(box.adjusted(2, 2, -2, -2));
        painter.drawLine(QPointF(box.left() + 2, box.center().y()),
                         QPointF(box.right() - 2, box.center().y()));
        painter.drawEllipse(box.adjusted(box.width() / 3, 2, -box.width() / 3, -2));
        break;
    case spFile:
        painter.setPen(QPen(QColor(90, 90, 90), 1));
        painter.setBrush(Qt::white);
        painter.drawRect(box.adjusted(box.width() / 6, 0, -box.width() / 6, 0));
        // The lines lie a sixth of the height apart: at 6, 11, 16 and 21 in a box from 1 to 31.
        for (int line = 1; line <= 4; ++line)
            painter.drawLine(
                QPointF(box.left() + box.width() / 3, box.top() + line * box.height() / 6),
                QPointF(box.right() - box.width() / 3, box.top() + line * box.height() / 6));
        break;
    default:
        break;
    }
    return pixmap;
}

} // namespace

void TImage::SetPicture(TStockPicture picture) {
    picture_ = picture;
    auto* label = static_cast<QLabel*>(Handle());
    // Nothing can be painted on a pixmap without a size. The choice is already kept in picture_,
    // so a later SetBounds with a real size draws it.
    if (picture == spNone || label->width() <= 0 || label->height() <= 0)
        label->clear();
    else
        label->setPixmap(DrawPicture(picture, label->size()));
}

void TImage::SetPicture(const TPicture& picture) {
    picture_ = spNone;
    static_cast<QLabel*>(Handle())->setPixmap(PicturePixmap(picture));
}

void TImage::SetBounds(int left, int top, int width, int height) {
    // The label must have its new size first, because a stock picture is drawn to label->size().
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
        // The clock belongs to this object and its connection ends with it, so the captured
        // pointer does not outlive the timer.
        QObject::connect(&clock_->timer, &QTimer::timeout, [this] { Tick(); });
    }
    Restart();
}

// Defined here, where Clock is a complete type, because unique_ptr must be able to delete it.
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
    // Tested here as well as in Restart, so a tick made by hand on a disabled timer does nothing.
    if (enabled_ && OnTimer)
        OnTimer(this);
}

void TTimer::Restart() {
    if (!clock_)
        return;
    // Any change begins a full new interval: setting 1000 again after 300 ms puts the next tick
    // 1000 ms from now.
    clock_->timer.stop();
    // A QTimer started with 0 would fire on each pass of the event loop, so an interval of 0 or
    // less means no ticks.
    if (enabled_ && interval_ > 0)
        clock_->timer.start(interval_);
}
