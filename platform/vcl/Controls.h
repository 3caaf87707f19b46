// Controls: components with a window on the screen (a Qt widget behind each), their
// geometry, caption or text, hint and font. Texts are code page 1251 here; the widget sees
// them in Unicode, converted at the edge only.
#pragma once

#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"

#include <memory>
#include <string>

class QWidget;
class TControl;

// Font styles, or-ed.
inline constexpr int fsBold = 0x1;
inline constexpr int fsItalic = 0x2;
inline constexpr int fsUnderline = 0x4;

// crHourGlass: the program is busy in the control.
enum TCursor { crDefault, crHandPoint, crHourGlass };

// GDI charset numbers a font can carry.
inline constexpr int ANSI_CHARSET = 0;
inline constexpr int DEFAULT_CHARSET = 1;
inline constexpr int RUSSIAN_CHARSET = 204;

class TFont {
public:
    int Charset() const { return charset_; }
    void SetCharset(int charset) { charset_ = charset; }
    std::string Name() const;
    void SetName(const std::string& name);
    // Points.
    int Size() const;
    void SetSize(int size);
    // Pixels, as a form designer gives a font's height.
    void SetHeight(int pixels);
    int Style() const;
    void SetStyle(int style);
    void SetColor(TColor color);

private:
    friend class TControl;
    explicit TFont(TControl& control) : control_(control) {}
    TControl& control_;
    int charset_ = DEFAULT_CHARSET;
};

// Measures texts in a control's font.
class TCanvas {
public:
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;

private:
    friend class TControl;
    explicit TCanvas(const TControl& control) : control_(control) {}
    const TControl& control_;
};

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl : public TComponent {
public:
    ~TControl() override;
    std::string ClassName() const override { return "TControl"; }

    // The control this one is drawn on (a form or a panel); none for a form.
    TControl* Parent() const { return parent_; }
    void SetParent(TControl* parent);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
    virtual void SetBounds(int left, int top, int width, int height);

    // Caption and Text are one text, as in the class library.
    std::string Caption() const { return Text(); }
    void SetCaption(const std::string& caption) { SetText(caption); }
    virtual std::string Text() const;
    virtual void SetText(const std::string& text);
    std::string Hint() const;
    void SetHint(const std::string& hint);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const;
    void SetEnabled(bool enabled);
    // Whether a person could click it: enabled, and neither it nor a control it is drawn on
    // hidden. Code's clicks go through this too.
    bool Clickable() const;
    void Repaint();

    TColor Color() const { return color_; }
    void SetColor(TColor color);
    void SetCursor(TCursor cursor);
    // The control takes the keyboard; it must be on a shown form to keep it.
    void SetFocus();
    bool Focused() const;

    TFont* Font() { return &font_; }
    const TCanvas* Canvas() const { return &canvas_; }

    // The widget behind the control, for the layer's own code.
    QWidget* Handle() const;

protected:
    // The control takes the widget; a form's widget is a window, any other's a child.
    TControl(TComponent* owner, QWidget* widget);

    // After every font change, for controls whose size follows their text.
    virtual void FontChanged() {}

    bool visible_ = true;
    // What the control was given; boxes a person types in start on the window colour.
    TColor color_ = clBtnFace;

private:
    friend class TFont;
    struct Widget;
    std::unique_ptr<Widget> widget_;
    TControl* parent_ = nullptr;
    TFont font_;
    TCanvas canvas_;
};
