// The standard controls: label, one-line edit, push button, tick box, radio button and
// drop-down list.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

class TImageList;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    std::string ClassName() const override { return "TLabel"; }

    // A label that sizes itself takes its caption's size; with WordWrap it keeps its width
    // and takes the height of the lines, broken at blanks only (a longer word widens it).
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wordWrap);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    void SetBounds(int left, int top, int width, int height) override;
    std::string Text() const override { return caption_; }
    void SetText(const std::string& text) override;

    // What a person's click does: OnClick.
    void Click();
    TNotifyEvent OnClick;

protected:
    void FontChanged() override { Relayout(); }

private:
    // Shows the caption, broken into lines when it wraps, and sizes the label to it.
    void Relayout();
    std::string caption_;
    bool autoSize_ = true;
    bool wordWrap_ = false;
    TAlignment alignment_ = taLeftJustify;
};

class TEdit : public TControl {
public:
    explicit TEdit(TComponent* owner);
    std::string ClassName() const override { return "TEdit"; }
    int MaxLength() const;
    void SetMaxLength(int length);
    // A read-only box shows its text, which a person may select but not change.
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    // Not 0: every character shows as a mask, as for passwords.
    char PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char mask);
    TNotifyEvent OnChange;

private:
    char passwordChar_ = 0;
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);
    std::string ClassName() const override { return "TButton"; }

    // What a person's click does: the form takes the button's ModalResult, then OnClick;
    // nothing while the button is not clickable.
    virtual void Click();

    TModalResult ModalResult = mrNone;
    bool Default() const;
    void SetDefault(bool isDefault);
    bool Cancel = false;
    TNotifyEvent OnClick;
};

// A tick box. Setting Checked to a new value runs OnClick, as a person's click does.
class TCheckBox : public TControl {
public:
    explicit TCheckBox(TComponent* owner);
    std::string ClassName() const override { return "TCheckBox"; }
    bool Checked() const;
    void SetChecked(bool checked);
    // What a person's click does: the tick turns over, while clickable.
    void Click() {
        if (Clickable())
            SetChecked(!Checked());
    }
    TNotifyEvent OnClick;
};

// A radio button: ticking one unticks the others on the same parent, and runs its OnClick.
class TRadioButton : public TControl {
public:
    explicit TRadioButton(TComponent* owner);
    std::string ClassName() const override { return "TRadioButton"; }
    bool Checked() const;
    void SetChecked(bool checked);
    // What a person's click does: this one is ticked, while clickable.
    void Click() {
        if (Clickable())
            SetChecked(true);
    }
    TNotifyEvent OnClick;
};

// How a combo box takes its text: typed into an edit above its list (csDropDown, csSimple) or
// only picked from the list (csDropDownList, the default).
enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

// A drop-down list a person picks from, or types into in the typed styles. Text is the chosen
// item's text, or what was typed.
class TComboBox : public TControl {
public:
    explicit TComboBox(TComponent* owner);
    std::string ClassName() const override { return "TComboBox"; }
    void AddItem(const std::string& text);
    void ClearItems();
    int ItemCount() const;
    std::string Item(int index) const;
    // -1 for none; an index out of range chooses none.
    int ItemIndex() const;
    void SetItemIndex(int index);
    std::string Text() const override;
    // Typed styles: the edit shows the text; pick-only: the item of that text is chosen, or
    // none.
    void SetText(const std::string& text) override;
    // What a person's pick does: the item is chosen, then OnChange.
    void Choose(int index);
    // What a person's typing does in a typed style: the text changes, then OnChange.
    void Type(const std::string& text);
    // A person's pick or typing only, never SetItemIndex or SetText.
    TNotifyEvent OnChange;

    TComboBoxStyle Style() const { return style_; }
    // Keeps the items; a box that becomes pick-only chooses none.
    void SetStyle(TComboBoxStyle style);

    // Not owned; image `index` of the list is drawn before the text of every item the box
    // holds now.
    void SetPicture(TImageList* images, int index);

private:
    TComboBoxStyle style_ = csDropDownList;
};
