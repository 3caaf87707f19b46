/*
 * Checks how a page control turns its pages and which events that runs, for turns made by the
 * program and for clicks on a tab. Pages builds a form with three sheets, whose tabs are all shown
 * or all hidden, and records the name of a sheet whenever its OnShow runs. The last test takes
 * sheets away by moving, deleting and detaching them.
 */
#include "platform/vcl/TPageControl.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Pages {
    explicit Pages(bool tabsShown) {
        control->SetParent(&form);
        for (const char* name : {"Info", "Users", "Options"}) {
            auto* page = new TTabSheet(&form);
            page->Name = name;
            page->SetText(name);
            page->SetTabVisible(tabsShown);
            page->SetPageControl(control);
            // The handler is set after the sheet has joined the control, so nothing that happens
            // on joining is recorded.
            page->OnShow = [this, page](TObject*) { shown.push_back(page->Name); };
            sheets.push_back(page);
        }
    }
    TForm form{nullptr};
    // Needs the form, so it must be declared after it. Both exist before the constructor body
    // runs, although they stand below it.
    TPageControl* control = new TPageControl(&form);
    std::vector<TTabSheet*> sheets;
    std::vector<std::string> shown;
};

TEST(PageControl, WithHiddenTabsTheProgramTurnsEveryPageAndAPersonNone) {
    Pages pages(false);
    ASSERT_EQ(pages.control->PageCount(), 3);
    EXPECT_EQ(pages.control->ActivePage(), pages.sheets[0]);
    pages.form.Show();
    // Four turns give three names, because the second 1 asks for the page already shown. Info is
    // recorded only when the last turn comes back to it, not when the form is first shown.
    for (int index : {2, 1, 1, 0}) {
        pages.control->SetActivePage(pages.sheets[static_cast<size_t>(index)]);
        EXPECT_EQ(pages.control->ActivePageIndex(), index);
        EXPECT_EQ(pages.sheets[static_cast<size_t>(index)]->PageIndex(), index);
    }
    EXPECT_EQ(pages.shown, (std::vector<std::string>{"Options", "Users", "Info"}))
        << "a page shown again runs no OnShow";
    pages.control->ClickTab(pages.sheets[1]);
    EXPECT_EQ(pages.control->ActivePageIndex(), 0) << "no tab to click";
}

TEST(PageControl, ATabClickAsksOnChangingFirstAndRunsOnChangeAfter) {
    Pages pages(true);
    bool allow = false;
    std::vector<std::string> events;
    pages.control->OnChanging = [&](TObject*, bool& allowChange) {
        // OnChanging runs while the old page is still active, and OnChange once the new one is, so
        // each event names a different page.
        events.push_back("changing from " + pages.control->ActivePage()->Name);
        allowChange = allow;
    };
    pages.control->OnChange = [&](TObject*) {
        events.push_back("change to " + pages.control->ActivePage()->Name);
    };
    pages.control->ClickTab(pages.sheets[2]);
    EXPECT_EQ(pages.control->ActivePageIndex(), 0) << "refused";
    allow = true;
    pages.sheets[1]->SetTabVisible(false);
    pages.control->ClickTab(pages.sheets[1]);
    pages.control->ClickTab(pages.sheets[2]);
    pages.control->ClickTab(pages.sheets[2]);
    EXPECT_EQ(events, (std::vector<std::string>{"changing from Info", "changing from Info",
                                                "change to Options"}))
        << "a hidden tab and the shown page's own tab do nothing";
    pages.control->SetActivePage(pages.sheets[0]);
    EXPECT_EQ(events.size(), 3u) << "the program's own turn asks nobody";
}

TEST(PageControl, APageFreedOrMovedLeavesTheOthersInOrder) {
    Pages pages(false);
    // Declared after pages, so it is destroyed first, while the sheet moved to it and the label on
    // that sheet still belong to the form.
    TPageControl other(&pages.form);
    pages.sheets[0]->SetPageControl(&other);
    EXPECT_EQ(other.Pages(0), pages.sheets[0]);
    EXPECT_EQ(pages.sheets[0]->PageIndex(), 0);
    // Deleting a sheet directly also takes it out of its control, and Options moves up to index 0.
    delete pages.sheets[1];
    ASSERT_EQ(pages.control->PageCount(), 1);
    EXPECT_EQ(pages.control->Pages(0), pages.sheets[2]);
    EXPECT_EQ(pages.sheets[2]->PageIndex(), 0);
    // A null page control detaches the sheet, which then has index -1; the control is left without
    // an active page.
    pages.sheets[2]->SetPageControl(nullptr);
    EXPECT_EQ(pages.control->ActivePage(), nullptr);
    EXPECT_EQ(pages.sheets[2]->PageIndex(), -1);
    // Controls on a page go with its page control's widgets, never twice.
    auto* label = new TLabel(&pages.form);
    label->SetParent(pages.sheets[0]);
    label->SetCaption("on the page");
    EXPECT_EQ(label->Caption(), "on the page");
}

} // namespace
