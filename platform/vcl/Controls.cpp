/*
 * Puts a component's face on a Qt widget. Geometry, text, hint, font and enabled state live in the
 * widget and are read back from it, while the parent, the visible flag and the colour are also
 * kept in the control. TFont and TCanvas hold no font of their own and reach the widget through
 * the control's Handle(). Qt deletes child widgets with their parent, so Handle() can become null
 * while the control still exists.
 */
#include "platform/vcl/Controls.h"

#include "platform/vcl/QtEdge.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QWidget>

// Defined here so that the header needs no Qt include.
struct TControl::Widget {
    // Null once Qt freed the widget with its parent's.
    QPointer<QWidget> widget;
};

std::string TFont::Name() const {
    return FromQt(control_.Handle()->font().family());
}

void TFont::SetName(const std::string& name) {
    // QWidget::font() cannot be changed in place, so each setter edits a copy and gives it back
    // with setFont. FontChanged comes last, when the widget already measures in the new font.
    QFont font = control_.Handle()->font();
    font.setFamily(ToQt(name));
    control_.Handle()->setFont(font);
    control_.FontChanged();
}

int TFont::Size() const {
    return control_.Handle()->font().pointSize();
}

void TFont::SetSize(int size) {
    QFont font = control_.Handle()->font();
    font.setPointSize(size);
    control_.Handle()->setFont(font);
    control_.FontChanged();
}

void TFont::SetHeight(int pixels) {
    QFont font = control_.Handle()->font();
    // Qt keeps either a pixel or a point size, so Size() gives -1 after this until SetSize is
    // called.
    font.setPixelSize(pixels);
    control_.Handle()->setFont(font);
    control_.FontChanged();
}

int TFont::Style() const {
    const QFont font = control_.Handle()->font();
    return (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
           (font.underline() ? fsUnderline : 0);
}

void TFont::SetStyle(int style) {
    QFont font = control_.Handle()->font();
    font.setBold(style & fsBold);
    font.setItalic(style & fsItalic);
    font.setUnderline(style & fsUnderline);
    control_.Handle()->setFont(font);
    control_.FontChanged();
}

void TFont::SetColor(TColor color) {
    QPalette palette = control_.Handle()->palette();
    const QColor qt = ToQtColor(color);
    // Labels, buttons and edit boxes take their text colour from different palette roles, so all
    // three are set.
    palette.setColor(QPalette::WindowText, qt);
    palette.setColor(QPalette::ButtonText, qt);
    palette.setColor(QPalette::Text, qt);
    control_.Handle()->setPalette(palette);
}

int TCanvas::TextWidth(const std::string& text) const {
    return QFontMetrics(control_.Handle()->font()).horizontalAdvance(ToQt(text));
}

int TCanvas::TextHeight(const std::string& text) const {
    return QFontMetrics(control_.Handle()->font()).boundingRect(ToQt(text)).height();
}

TControl::TControl(TComponent* owner, QWidget* widget)
    : TComponent(owner), widget_(std::make_unique<Widget>()), font_(*this), canvas_(*this) {
    // Set after font_ and canvas_ are built; that works because their constructors only store a
    // reference to this control and do not use the widget.
    widget_->widget = widget;
}

// This body runs before TComponent's destructor frees the owned controls. A form's widget
// therefore takes its child widgets along, and the children's own destructors then delete a null
// pointer, which does nothing.
TControl::~TControl() {
    // The widgets of controls on this one go with it; their controls then hold null.
    delete widget_->widget.data();
}

QWidget* TControl::Handle() const {
    return widget_->widget.data();
}

void TControl::SetParent(TControl* parent) {
    parent_ = parent;
    Handle()->setParent(parent ? parent->Handle() : nullptr);
    // QWidget::setParent hides the widget, so the kept flag is applied again. Without a parent the
    // widget would appear as a window of its own, so it stays hidden.
    if (parent)
        Handle()->setVisible(visible_);
}

int TControl::Left() const {
    return Handle()->x();
}

int TControl::Top() const {
    return Handle()->y();
}

int TControl::Width() const {
    return Handle()->width();
}

int TControl::Height() const {
    return Handle()->height();
}

// SetLeft, SetTop, SetWidth and SetHeight all end here, so an override such as TImage's sees those
// changes too.
void TControl::SetBounds(int left, int top, int width, int height) {
    Handle()->move(left, top);
    Handle()->resize(width, height);
}

std::string TControl::Text() const {
    // The widget's type decides where the text is; anything but a label, edit box or button uses
    // the window title. SetText tests the types in the same order, and the two must stay alike.
    QWidget* widget = Handle();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return FromQt(label->text());
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return FromQt(edit->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return FromQt(button->text());
    return FromQt(widget->windowTitle());
}

void TControl::SetText(const std::string& text) {
    QWidget* widget = Handle();
    const QString value = ToQt(text);
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(value);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(value);
    else
        widget->setWindowTitle(value);
}

std::string TControl::Hint() const {
    return FromQt(Handle()->toolTip());
}

void TControl::SetHint(const std::string& hint) {
    Handle()->setToolTip(ToQt(hint));
}

void TControl::SetVisible(bool visible) {
    visible_ = visible;
    // With no parent only the flag changes, and SetParent applies it later.
    if (parent_)
        Handle()->setVisible(visible);
}

bool TControl::Enabled() const {
    return Handle()->isEnabled();
}

void TControl::SetEnabled(bool enabled) {
    Handle()->setEnabled(enabled);
}

bool TControl::Clickable() const {
    // Qt disables children along with their parent, so this one test covers the whole chain. The
    // visible flag is each control's own, so a visible button on a hidden panel is found only by
    // the walk below.
    if (!Enabled())
        return false;
    // The form itself, the one control with no parent, may be not shown yet.
    for (const TControl* control = this; control->Parent(); control = control->Parent())
        if (!control->Visible())
            return false;
    return true;
}

void TControl::SetColor(TColor color) {
    color_ = color;
    // Window for forms, panels and labels; Base for what a person types or picks in.
    QPalette palette = Handle()->palette();
    palette.setColor(QPalette::Window, ToQtColor(color));
    palette.setColor(QPalette::Base, ToQtColor(color));
    Handle()->setPalette(palette);
    // Without this a child widget leaves its background to its parent, and the Window colour would
    // not show on a label.
    Handle()->setAutoFillBackground(true);
}

void TControl::SetCursor(TCursor cursor) {
    Handle()->setCursor(cursor == crHandPoint   ? Qt::PointingHandCursor
                        : cursor == crHourGlass ? Qt::WaitCursor
                                                : Qt::ArrowCursor);
}

void TControl::SetFocus() {
    Handle()->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const {
    return Handle()->hasFocus();
}

void TControl::Repaint() {
    // update() only queues a paint, so nothing changes on the screen until the event loop runs.
    Handle()->update();
}
