/*
 * Dresses Qt widgets as labels, edits, buttons, tick boxes, radio buttons and combo boxes. Each
 * constructor here creates its widget, hands it to TControl and ties a Qt signal or callback to
 * the control's event; later calls cast Handle() back to the type created there, so the two must
 * stay in step. Most state lives in the widget, but a label keeps its caption and flags itself and
 * rebuilds what is shown in Relayout. Tick and radio setters run OnClick themselves, while a combo
 * box's plain index setter stays silent.
 */
#include "platform/vcl/StdCtrls.h"

#include "platform/vcl/Buttons.h"
#include "platform/vcl/QtEdge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace {

// A label that reports a click of the left button, for labels that are links.
class ClickableLabel : public QLabel {
public:
    std::function<void()> clicked;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must land inside the label, so a press dragged off it does not count as a
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            clicked)
            clicked();
        QLabel::mouseReleaseEvent(event);
    }
};

QLabel* NewLabel() {
    EnsureQtApplication();
    auto* label = new ClickableLabel;
    // Keeps Qt from guessing that a caption with angle brackets in it is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setMargin(0);
    label->setIndent(0);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLineEdit* NewEdit() {
    EnsureQtApplication();
    return new QLineEdit;
}

QPushButton* NewButton() {
    EnsureQtApplication();
    auto* button = new QPushButton;
    // Inside a dialog Qt would otherwise let Enter press whichever push button has the focus.
    button->setAutoDefault(false);
    return button;
}

Qt::Alignment QtAlignment(TAlignment alignment) {
    switch (alignment) {
    case taRightJustify:
        return Qt::AlignRight | Qt::AlignTop;
    case taCenter:
        return Qt::AlignHCenter | Qt::AlignTop;
    default:
        return Qt::AlignLeft | Qt::AlignTop;
    }
}

} // namespace

TLabel::TLabel(TComponent* owner) : TControl(owner, NewLabel()) {
    static_cast<ClickableLabel*>(Handle())->clicked = [this] { Click(); };
    Relayout();
}

void TLabel::Click() {
    if (OnClick)
        OnClick(this);
}

void TLabel::SetText(const std::string& text) {
    caption_ = text;
    Relayout();
}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    Relayout();
}

void TLabel::SetWordWrap(bool wordWrap) {
    wordWrap_ = wordWrap;
    Relayout();
}

void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    static_cast<QLabel*>(Handle())->setAlignment(QtAlignment(alignment));
}

// The base call comes first because Relayout wraps to the new Width(). With AutoSize on, the
// height given here is then replaced, and so is the width unless the label wraps.
void TLabel::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
    Relayout();
}

// Starts from caption_, not from the widget's text, so breaks put in for one width are gone when
// the label is laid out for another.
void TLabel::Relayout() {
    const QFontMetrics metrics(Handle()->font());
    QString shown = ToQt(caption_);
    if (wordWrap_) {
        // Greedy lines broken at blanks, as the class library's labels break them.
        QStringList lines;
        for (const QString& paragraph : shown.split('\n')) {
            QString line;
            for (const QString& word : paragraph.split(' ')) {
                const QString longer = line.isEmpty() ? word : line + ' ' + word;
                // The line is measured with the next word added: at width 100, a line of 70 that
                // would grow to 110 ends at 70 and the word opens the next one. An empty line
                // takes its word whatever the width, so an overlong word gets no blank line before
                // it.
                if (!line.isEmpty() && metrics.horizontalAdvance(longer) > Width()) {
                    lines << line;
                    line = word;
                } else {
                    line = longer;
                }
            }
            // Flushes the last line of the paragraph; an empty paragraph adds an empty line, which
            // keeps blank lines in the caption.
            lines << line;
        }
        shown = lines.join('\n');
    }
    static_cast<QLabel*>(Handle())->setText(shown);
    if (!autoSize_)
        return;
    // The rectangle is 1048576 pixels each way, so only the breaks already in the text shape the
    // result.
    QSize size = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, shown).size();
    // An empty caption still gets the height of one line.
    size.setHeight(std::max(size.height(), metrics.height()));
    // A wrapped label is not narrowed to its lines: at width 100, lines of at most 80 leave it at
    // 100, and a single word of 130 widens it to 130.
    if (wordWrap_)
        size.setWidth(std::max(Width(), size.width()));
    Handle()->resize(size);
}

TEdit::TEdit(TComponent* owner) : TControl(owner, NewEdit()) {
    color_ = clWindow;
    // Qt sends textChanged for text set by code as well as for typing, unlike textEdited.
    QObject::connect(static_cast<QLineEdit*>(Handle()), &QLineEdit::textChanged, [this] {
        if (OnChange)
            OnChange(this);
    });
}

int TEdit::MaxLength() const {
    return static_cast<QLineEdit*>(Handle())->maxLength();
}

void TEdit::SetMaxLength(int length) {
    // Zero or less gives QLineEdit's default of 32767; text already longer than a new limit is cut
    // to it.
    static_cast<QLineEdit*>(Handle())->setMaxLength(length > 0 ? length : 32767);
}

bool TEdit::ReadOnly() const {
    return static_cast<QLineEdit*>(Handle())->isReadOnly();
}

void TEdit::SetReadOnly(bool readOnly) {
    static_cast<QLineEdit*>(Handle())->setReadOnly(readOnly);
}

// Only whether the mask is 0 matters to the widget: Qt draws its own mask character, and the one
// given is just kept for PasswordChar().
void TEdit::SetPasswordChar(char mask) {
    passwordChar_ = mask;
    static_cast<QLineEdit*>(Handle())->setEchoMode(mask ? QLineEdit::Password : QLineEdit::Normal);
}

TButton::TButton(TComponent* owner) : TControl(owner, NewButton()) {
    QObject::connect(static_cast<QPushButton*>(Handle()), &QPushButton::clicked,
                     [this] { Click(); });
}

void TButton::Click() {
    if (!Clickable())
        return;
    // The form gets its result before OnClick runs, so a handler can still replace it. With
    // mrNone, or outside a form, this step does nothing.
    if (ModalResult != mrNone)
        if (TForm* form = GetParentForm(this))
            form->SetModalResult(ModalResult);
    if (OnClick)
        OnClick(this);
}

bool TButton::Default() const {
    return static_cast<QPushButton*>(Handle())->isDefault();
}

void TButton::SetDefault(bool isDefault) {
    static_cast<QPushButton*>(Handle())->setDefault(isDefault);
}

void TBitBtn::SetKind(TBitBtnKind kind) {
    // Indexed by the kind's value, so the rows must keep the order of TBitBtnKind.
    static const struct {
        TModalResult result;
        const char* caption;
    } kinds[] = {
        {mrNone, ""},       {mrOk, "OK"},       {mrCancel, "Cancel"},
        {mrNone, "&Help"},  {mrYes, "&Yes"},    {mrNo, "&No"},
        {mrNone, "&Close"}, {mrAbort, "Abort"}, {mrRetry, "&Retry"},
    };
    kind_ = kind;
    ModalResult = kinds[kind].result;
    Cancel = kind == bkCancel;
    // A caption set earlier wins: a button reading "Stop" that becomes bkCancel still reads
    // "Stop".
    if (Caption().empty())
        SetCaption(kinds[kind].caption);
}

// The comma expression makes sure the application exists before the widget is built. Qt's clicked
// is not sent by setChecked, so SetChecked runs OnClick itself and neither path runs it twice.
TCheckBox::TCheckBox(TComponent* owner) : TControl(owner, (EnsureQtApplication(), new QCheckBox)) {
    QObject::connect(static_cast<QCheckBox*>(Handle()), &QCheckBox::clicked, [this] {
        if (OnClick)
            OnClick(this);
    });
}

bool TCheckBox::Checked() const {
    return static_cast<QCheckBox*>(Handle())->isChecked();
}

void TCheckBox::SetChecked(bool checked) {
    if (checked == Checked())
        return;
    static_cast<QCheckBox*>(Handle())->setChecked(checked);
    if (OnClick)
        OnClick(this);
}

TRadioButton::TRadioButton(TComponent* owner)
    : TControl(owner, (EnsureQtApplication(), new QRadioButton)) {
    auto* button = static_cast<QRadioButton*>(Handle());
    // The grouping is ours, by parent, so a tick set in code unticks the others too.
    button->setAutoExclusive(false);
    QObject::connect(button, &QRadioButton::clicked, [this, button] {
        // Qt has already turned the tick over, on or, for a button that was ticked, off. Clearing
        // it first gets SetChecked past its no-change test in both cases, so clicking a ticked
        // button leaves it ticked and runs OnClick again.
        button->setChecked(false);
        SetChecked(true);
    });
}

bool TRadioButton::Checked() const {
    return static_cast<QRadioButton*>(Handle())->isChecked();
}

void TRadioButton::SetChecked(bool checked) {
    if (checked == Checked())
        return;
    static_cast<QRadioButton*>(Handle())->setChecked(checked);
    // Unticking stops here: the siblings stay as they are and OnClick does not run.
    if (!checked)
        return;
    // Only direct children of the parent's widget form the group, so buttons in a nested panel are
    // left alone. They are unticked at the widget, which runs no OnClick of theirs, and before
    // this button's own OnClick.
    if (Parent())
        for (QRadioButton* other :
             Parent()->Handle()->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (other != Handle())
                other->setChecked(false);
    if (OnClick)
        OnClick(this);
}

TComboBox::TComboBox(TComponent* owner) : TControl(owner, (EnsureQtApplication(), new QComboBox)) {
    // activated comes from a person's pick, even of the item already chosen, and not from
    // setCurrentIndex; that is why Choose calls OnChange itself.
    QObject::connect(static_cast<QComboBox*>(Handle()), &QComboBox::activated, [this] {
        if (OnChange)
            OnChange(this);
    });
}

void TComboBox::AddItem(const std::string& text) {
    static_cast<QComboBox*>(Handle())->addItem(ToQt(text));
}

void TComboBox::ClearItems() {
    static_cast<QComboBox*>(Handle())->clear();
}

int TComboBox::ItemCount() const {
    return static_cast<QComboBox*>(Handle())->count();
}

// An index out of range gives an empty string.
std::string TComboBox::Item(int index) const {
    return FromQt(static_cast<QComboBox*>(Handle())->itemText(index));
}

int TComboBox::ItemIndex() const {
    return static_cast<QComboBox*>(Handle())->currentIndex();
}

// With three items, 0 to 2 are taken as they are; 3 or -5 becomes -1.
void TComboBox::SetItemIndex(int index) {
    static_cast<QComboBox*>(Handle())->setCurrentIndex(index >= 0 && index < ItemCount() ? index
                                                                                         : -1);
}

std::string TComboBox::Text() const {
    return FromQt(static_cast<QComboBox*>(Handle())->currentText());
}

void TComboBox::Choose(int index) {
    SetItemIndex(index);
    if (OnChange)
        OnChange(this);
}
