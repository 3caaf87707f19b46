/*
 * Keeps a list of pages in step with the tabs of a Qt tab widget, so that a page's place in pages_
 * is also its tab's index. Pages join and leave through SetPageControl or their destructor, which
 * use Insert and Remove. Turning a page makes Qt call Turned, which runs the page's OnShow, while
 * OnChanging and OnChange belong to ClickTab.
 */
#include "platform/vcl/TPageControl.h"

#include "platform/vcl/QtEdge.h"

#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {

QTabWidget* NewTabWidget() {
    EnsureQtApplication();
    auto* tabs = new QTabWidget;
    tabs->tabBar()->hide();
    return tabs;
}

QWidget* NewSheetWidget() {
    EnsureQtApplication();
    return new QWidget;
}

QTabWidget* Tabs(QWidget* widget) {
    return static_cast<QTabWidget*>(widget);
}

} // namespace

TTabSheet::TTabSheet(TComponent* owner) : TControl(owner, NewSheetWidget()) {}

// Leaves the page control first, so that pages_ keeps no pointer to a destroyed page.
TTabSheet::~TTabSheet() {
    if (pageControl_)
        pageControl_->Remove(this);
}

void TTabSheet::SetPageControl(TPageControl* pageControl) {
    if (pageControl == pageControl_)
        return;
    if (pageControl_)
        pageControl_->Remove(this);
    if (pageControl)
        pageControl->Insert(this);
}

int TTabSheet::PageIndex() const {
    // Also what a page gets after Remove has taken it off.
    if (!pageControl_)
        return -1;
    const auto& pages = pageControl_->pages_;
    return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetText(const std::string& text) {
    caption_ = text;
    if (pageControl_ && pageControl_->Handle())
        Tabs(pageControl_->Handle())->setTabText(PageIndex(), ToQt(text));
}

void TTabSheet::SetTabVisible(bool visible) {
    tabVisible_ = visible;
    if (pageControl_)
        pageControl_->UpdateTabBar();
}

TPageControl::TPageControl(TComponent* owner) : TControl(owner, NewTabWidget()) {
    QObject::connect(Tabs(Handle()), &QTabWidget::currentChanged,
                     [this](int index) { Turned(index); });
}

TPageControl::~TPageControl() {
    // The pages' widgets go with this one's; the pages themselves stay their owners'.
    for (TTabSheet* page : pages_)
        page->pageControl_ = nullptr;
    // The widget may still turn pages while it goes.
    if (Handle())
        QObject::disconnect(Tabs(Handle()), &QTabWidget::currentChanged, nullptr, nullptr);
}

TTabSheet* TPageControl::Pages(int index) const {
    return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

TTabSheet* TPageControl::ActivePage() const {
    return Pages(ActivePageIndex());
}

// Runs no OnChange, but OnShow still follows through Turned.
void TPageControl::SetActivePage(TTabSheet* page) {
    if (page && page->pageControl_ == this)
        Tabs(Handle())->setCurrentIndex(page->PageIndex());
}

int TPageControl::ActivePageIndex() const {
    return Tabs(Handle())->currentIndex();
}

void TPageControl::SetActivePageIndex(int index) {
    SetActivePage(Pages(index));
}

void TPageControl::ClickTab(TTabSheet* page) {
    // A click on the page already shown ends here too, without asking OnChanging.
    if (!page || page->pageControl_ != this || !page->TabVisible() || !page->Enabled() ||
        page == ActivePage())
        return;
    bool allow = true;
    if (OnChanging)
        OnChanging(this, allow);
    if (!allow)
        return;
    SetActivePage(page);
    if (OnChange)
        OnChange(this);
}

void TPageControl::Insert(TTabSheet* page) {
    // The parent first: the tab widget then takes the page's widget into its stack.
    page->SetParent(this);
    // Comes before addTab: the first tab added becomes current at once, and Turned then looks the
    // page up in pages_.
    pages_.push_back(page);
    page->pageControl_ = this;
    Tabs(Handle())->addTab(page->Handle(), ToQt(page->caption_));
    UpdateTabBar();
}

void TPageControl::Remove(TTabSheet* page) {
    // Taken first, because PageIndex gives -1 once pageControl_ is cleared.
    const int index = page->PageIndex();
    if (Handle() && page->Handle())
        Tabs(Handle())->removeTab(index);
    pages_.erase(pages_.begin() + index);
    page->pageControl_ = nullptr;
    // Forgotten so that the page's OnShow runs again if it comes back and is shown.
    if (shown_ == page)
        shown_ = nullptr;
    UpdateTabBar();
}

void TPageControl::Turned(int index) {
    TTabSheet* page = Pages(index);
    // Pages gives null for the -1 Qt sends when no page is left. Comparing with shown_ keeps
    // OnShow from running twice for the same page.
    if (!page || page == shown_)
        return;
    shown_ = page;
    if (page->OnShow)
        page->OnShow(page);
}

void TPageControl::UpdateTabBar() {
    if (!Handle())
        return;
    // With no tab to show the bar goes; the pages stay selectable, which a hidden Qt tab is
    // not, so single tabs are hidden only while others show.
    const bool any = std::any_of(pages_.begin(), pages_.end(),
                                 [](const TTabSheet* page) { return page->tabVisible_; });
    // With pages visible and hidden, tab 0 shows and tab 1 does not. With both hidden, both tabs
    // are switched on and the bar as a whole is hidden.
    for (int i = 0; i < PageCount(); ++i)
        Tabs(Handle())->setTabVisible(i, !any || pages_[static_cast<size_t>(i)]->tabVisible_);
    Tabs(Handle())->tabBar()->setVisible(any);
}
