/*
 * Builds small menus from items and checks which clicks get through, how a separator is drawn and
 * that a popup menu raises its event. Items are owned by the form and placed by adding them to a
 * parent item, with the menu's own Items as the root. Clicks are made in code, and drawing is
 * checked through the Qt action and menu behind an item.
 */
#include "platform/vcl/Menus.h"

#include "platform/vcl/Forms.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <string>
#include <vector>

namespace {

TEST(Menus, AClickRunsOnlyThroughEnabledShownItemsAndNeverOnASeparator) {
    TForm form(nullptr);
    TMainMenu menu(&form);
    std::vector<std::string> clicked;
    auto item = [&](TMenuItem* parent, const std::string& caption) {
        auto* made = new TMenuItem(&form);
        made->SetCaption(caption);
        // The caption is captured by value because the handler is kept after this lambda's
        // reference parameter has gone.
        made->OnClick = [&clicked, caption](TObject*) { clicked.push_back(caption); };
        parent->Add(made);
        return made;
    };
    TMenuItem* file = item(menu.Items(), "&File");
    TMenuItem* logOff = item(file, "Log Off");
    TMenuItem* line = item(file, "-");
    TMenuItem* exit = item(file, "&Exit");
    menu.Resize();
    EXPECT_EQ(file->Count(), 3);
    EXPECT_EQ(file->Items(2), exit);
    EXPECT_EQ(exit->Parent(), file);
    EXPECT_GT(menu.MenuHeight(), 0);
    logOff->SetEnabled(false);
    // Of the five clicks in this test two are recorded, both on Exit. The first three try a
    // disabled item, a separator and Exit itself. The fourth fails because its parent File is
    // hidden, and the fifth comes after File is shown again.
    logOff->Click();
    line->Click();
    exit->Click();
    file->SetVisible(false);
    exit->Click();
    file->SetVisible(true);
    // The item belongs to the form, yet it may be freed early. It must then leave its parent's
    // list, which drops from 3 to 2.
    delete line;
    EXPECT_EQ(file->Count(), 2) << "a freed item leaves its menu";
    exit->Click();
    EXPECT_EQ(clicked, (std::vector<std::string>{"&Exit", "&Exit"}));
}

// A separator is drawn as a line, not as a heading that reads "-".
TEST(Menus, ASeparatorShowsAsALineWithoutText) {
    TForm form(nullptr);
    TMainMenu menu(&form);
    auto item = [&](TMenuItem* parent, const std::string& caption) {
        auto* made = new TMenuItem(&form);
        made->SetCaption(caption);
        parent->Add(made);
        return made;
    };
    TMenuItem* file = item(menu.Items(), "&File");
    TMenuItem* logOff = item(file, "Log Off");
    TMenuItem* line = item(file, "-");
    item(file, "&Exit");
    menu.Resize();
    QMenu* shown = file->SubMenu();
    ASSERT_NE(shown, nullptr);
    // The menu is never opened here, so it is styled and laid out by hand before the row heights
    // are compared.
    shown->ensurePolished();
    shown->adjustSize();
    EXPECT_TRUE(line->Action()->isSeparator());
    EXPECT_TRUE(line->Action()->text().isEmpty());
    EXPECT_EQ(line->Caption(), "-") << "the item keeps its caption";
    EXPECT_LT(shown->actionGeometry(line->Action()).height(),
              shown->actionGeometry(logOff->Action()).height())
        << "a line is lower than a row of text";
}

TEST(Menus, APopupMenuRunsOnPopupBeforeItOpens) {
    TForm form(nullptr);
    TPopupMenu popup(&form);
    auto* open = new TMenuItem(&form);
    open->SetCaption("&Open Central");
    open->SetDefault(true);
    popup.Items()->Add(open);
    int popups = 0;
    popup.OnPopup = [&](TObject*) { ++popups; };
    popup.Popup(10, 10);
    // The count is already 1 when Popup returns, so the event does not wait for a choice in the
    // menu.
    EXPECT_EQ(popups, 1);
    EXPECT_TRUE(open->Default());
    EXPECT_EQ(popup.Items()->Items(0), open);
}

} // namespace
