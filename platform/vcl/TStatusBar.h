// The status bar along a window's bottom: panels of fixed widths, each showing one text; the
// last panel takes what width is left.
#pragma once

#include "platform/vcl/Controls.h"

#include <memory>
#include <vector>

class TStatusBar;

class TStatusPanel {
public:
    std::string Text() const { return text_; }
    void SetText(const std::string& text);
    int Width() const { return width_; }

private:
    friend class TStatusBar;
    TStatusPanel(TStatusBar& bar, int index, int width) : bar_(bar), index_(index), width_(width) {}
    TStatusBar& bar_;
    int index_;
    int width_;
    std::string text_;
};

class TStatusBar : public TControl {
public:
    explicit TStatusBar(TComponent* owner);
    ~TStatusBar() override;
    std::string ClassName() const override { return "TStatusBar"; }
    // A new last panel, width in pixels.
    TStatusPanel* AddPanel(int width);
    int PanelCount() const { return static_cast<int>(panels_.size()); }
    // None for an index out of range.
    TStatusPanel* Panels(int index) const;

private:
    friend class TStatusPanel;
    std::vector<std::unique_ptr<TStatusPanel>> panels_;
};
