/*
 * Puts a ranged whole-number control over a Qt spin box, which itself holds the value, the limits
 * and the typed text. The widget's valueChanged signal drives OnChange, so the setters here never
 * call it themselves.
 */
#include "platform/vcl/Spin.h"

#include "platform/vcl/QtEdge.h"
#include "platform/vcl/SysUtils.h"

#include <QLineEdit>
#include <QSpinBox>

#include <climits>

namespace {

// Opens the spin box's own edit, which Qt keeps to subclasses.
class SpinBox : public QSpinBox {
public:
    QLineEdit* Edit() const { return lineEdit(); }
};

SpinBox* NewSpinBox() {
    EnsureQtApplication();
    auto* box = new SpinBox;
    box->setRange(0, 100);
    return box;
}

SpinBox* Box(const TSpinEdit& edit) {
    return static_cast<SpinBox*>(edit.Handle());
}

} // namespace

TSpinEdit::TSpinEdit(TComponent* owner) : TControl(owner, NewSpinBox()) {
    // Moving a limit past the current value changes the value too, so that also arrives here.
    QObject::connect(Box(*this), &QSpinBox::valueChanged, [this] {
        if (OnChange)
            OnChange(this);
    });
}

int TSpinEdit::MinValue() const {
    return Box(*this)->minimum();
}

void TSpinEdit::SetMinValue(int value) {
    Box(*this)->setMinimum(value);
}

int TSpinEdit::MaxValue() const {
    return Box(*this)->maximum();
}

void TSpinEdit::SetMaxValue(int value) {
    Box(*this)->setMaximum(value);
}

int TSpinEdit::Value() const {
    return Box(*this)->value();
}

void TSpinEdit::SetValue(int value) {
    Box(*this)->setValue(value);
}

void TSpinEdit::SetMaxLength(int length) {
    // Zero or less lifts the limit to 32767, QLineEdit's own default.
    Box(*this)->Edit()->setMaxLength(length > 0 ? length : 32767);
}

std::string TSpinEdit::Text() const {
    return FromQt(Box(*this)->text());
}

void TSpinEdit::SetText(const std::string& text) {
    // INT_MIN marks text that is no number: "12x" leaves the value alone, while " +12 " sets 12.
    const int value = StrToIntDef(text, INT_MIN);
    if (value != INT_MIN)
        SetValue(value);
}
