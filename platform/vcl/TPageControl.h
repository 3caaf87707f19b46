// A page control: pages stacked on one another, one shown at a time, with or without tabs.
// The control centre's main window hides every tab and turns its pages from its tree; a
// dialog shows them and a person turns them with a tab.
#pragma once

#include "platform/vcl/Controls.h"

#include <functional>
#include <vector>

class TPageControl;

// One page; the controls placed on it are shown while it is the active page.
class TTabSheet : public TControl {
public:
    explicit TTabSheet(TComponent* owner);
    ~TTabSheet() override;
    std::string ClassName() const override { return "TTabSheet"; }

    TPageControl* PageControl() const { return pageControl_; }
    // Appends the page to the control's pages (taken out of its former control first).
    void SetPageControl(TPageControl* pageControl);
    // -1 while on no page control.
    int PageIndex() const;
    // The tab's text.
    std::string Text() const override { return caption_; }
    void SetText(const std::string& text) override;
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool visible);

    // Runs each time the page becomes the active one.
    TNotifyEvent OnShow;

private:
    friend class TPageControl;
    TPageControl* pageControl_ = nullptr;
    std::string caption_;
    bool tabVisible_ = true;
};

class TPageControl : public TControl {
public:
    explicit TPageControl(TComponent* owner);
    ~TPageControl() override;
    std::string ClassName() const override { return "TPageControl"; }

    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet* Pages(int index) const;
    // None while the control has no page.
    TTabSheet* ActivePage() const;
    // A page of another control, or none, changes nothing. Runs no OnChanging: the program
    // turns pages itself.
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);

    // What a person's click on a page's tab does: OnChanging may refuse, then the page is
    // shown and OnChange runs. A page without a visible tab cannot be clicked.
    void ClickTab(TTabSheet* page);

    // The help topic F1 opens while the control has the focus.
    int HelpContext = 0;

    std::function<void(TObject* sender, bool& allowChange)> OnChanging;
    TNotifyEvent OnChange;

private:
    friend class TTabSheet;
    void Insert(TTabSheet* page);
    void Remove(TTabSheet* page);
    void Turned(int index);
    void UpdateTabBar();
    std::vector<TTabSheet*> pages_;
    TTabSheet* shown_ = nullptr;
};
