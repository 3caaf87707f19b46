// The standard controls: label, one-line edit and push button.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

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
    TNotifyEvent OnChange;
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);
    std::string ClassName() const override { return "TButton"; }

    // What a person's click does: the form takes the button's ModalResult, then OnClick.
    virtual void Click();

    TModalResult ModalResult = mrNone;
    bool Default() const;
    void SetDefault(bool isDefault);
    bool Cancel = false;
    TNotifyEvent OnClick;
};
