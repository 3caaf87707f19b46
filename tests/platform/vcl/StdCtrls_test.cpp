/*
 * Puts controls on a form and drives them in two ways, by setters as code does and by Click, Type,
 * Choose or key presses as a person does, recording which handlers run and what they see. The
 * difference between the two ways is the main thing checked, and it is not the same for each
 * control: a tick box and a spin edit report changes made in code, a combo box does not. Handlers
 * capture the test's local variables by reference, so they must not outlive the test body.
 */
#include "platform/vcl/StdCtrls.h"

#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/TToolBar.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Owner and parent are separate: the form is passed as the owner even when the control is drawn on
// a panel. As usual in the VCL the owner disposes of its components, so the tests keep plain
// pointers and never delete them.
template <typename T> T* Place(TForm& form, TControl* parent) {
    auto* control = new T(&form);
    control->SetParent(parent);
    return control;
}

// The first SetChecked runs the handler, the second finds the box ticked already and runs nothing,
// and Click turns it off. The handler reads true and then false, so the tick has to change before
// OnClick is called.
TEST(Controls, TickBoxesRunOnClickWhenTheirTickChanges) {
    TForm form(nullptr);
    auto* box = Place<TCheckBox>(form, &form);
    std::vector<bool> seen;
    box->OnClick = [&](TObject*) { seen.push_back(box->Checked()); };
    box->SetChecked(true);
    box->SetChecked(true);
    box->Click();
    EXPECT_EQ(seen, (std::vector<bool>{true, false})) << "no click for an unchanged tick";
}

// The button on the panel is ticked first, so that a group wrongly spanning the whole form would
// untick it when the other two are used. Unlike a tick box, a ticked radio button stays ticked
// when clicked again, and its handler does not run.
TEST(Controls, RadioButtonsUntickTheOthersOnTheSameParentOnly) {
    TForm form(nullptr);
    auto* panel = Place<TPanel>(form, &form);
    auto* first = Place<TRadioButton>(form, &form);
    auto* second = Place<TRadioButton>(form, &form);
    auto* elsewhere = Place<TRadioButton>(form, panel);
    int clicks = 0;
    second->OnClick = [&](TObject*) { ++clicks; };
    elsewhere->SetChecked(true);
    first->SetChecked(true);
    second->Click();
    EXPECT_FALSE(first->Checked());
    EXPECT_TRUE(second->Checked());
    EXPECT_TRUE(elsewhere->Checked()) << "another parent, another group";
    second->Click();
    EXPECT_EQ(clicks, 1) << "ticking a ticked button changes nothing";
}

// SetItemIndex moves the choice silently, while Choose stands for a person's pick and runs
// OnChange. An index past the end is not clamped to the last item: 7 of 2 items gives -1 and an
// empty text.
TEST(Controls, DropDownListsTellAPersonsPickOnly) {
    TForm form(nullptr);
    auto* list = Place<TComboBox>(form, &form);
    for (const char* item : {"days", "hours"})
        list->AddItem(item);
    int changes = 0;
    list->OnChange = [&](TObject*) { ++changes; };
    list->SetItemIndex(1);
    EXPECT_EQ(list->Text(), "hours");
    EXPECT_EQ(changes, 0);
    list->Choose(0);
    EXPECT_EQ(list->ItemIndex(), 0);
    EXPECT_EQ(changes, 1);
    list->SetItemIndex(7);
    EXPECT_EQ(list->ItemIndex(), -1) << "out of range chooses none";
    EXPECT_EQ(list->Text(), "");
    EXPECT_EQ(list->ItemCount(), 2);
    EXPECT_EQ(list->Item(1), "hours");
}

TEST(Controls, SpinEditsHoldTheirValueInRange) {
    TForm form(nullptr);
    auto* spin = Place<TSpinEdit>(form, &form);
    // The range applies whenever either side moves: 25 fits 1 to 30, then drops to 23 with the new
    // maximum, and "0" typed in rises to 1. A text that is no number leaves the value and puts "1"
    // back on display.
    spin->SetMinValue(1);
    spin->SetMaxValue(30);
    spin->SetValue(25);
    spin->SetMaxValue(23);
    EXPECT_EQ(spin->Value(), 23) << "a smaller largest value brings it down";
    spin->SetText("0");
    EXPECT_EQ(spin->Value(), 1);
    spin->SetText("many");
    EXPECT_EQ(spin->Text(), "1") << "a text that is no number changes nothing";
}

// Of five settings three are told: 5, 12 and 30. The second 5 and "many" leave the value as it
// was, and 99 is cut to the maximum before the handler runs, so it sees 30 and never 99.
TEST(Controls, SpinEditsTellEachNewValue) {
    TForm form(nullptr);
    auto* spin = Place<TSpinEdit>(form, &form);
    spin->SetMaxValue(30);
    std::vector<int> seen;
    spin->OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, spin);
        seen.push_back(spin->Value());
    };
    spin->SetValue(5);
    spin->SetValue(5);
    spin->SetText("12");
    spin->SetText("many");
    spin->SetValue(99);
    EXPECT_EQ(seen, (std::vector<int>{5, 12, 30})) << "an unchanged value tells nothing";
}

// A click in code is a person's click: none on a control that is disabled or hidden, by
// itself or by a control it is drawn on; a form not shown yet takes clicks.
TEST(Controls, ACodeClickDoesNothingOnADisabledOrHiddenControl) {
    // Keeps each click as a function beside the control, so that one loop can block and click
    // controls of different types.
    struct Clicked {
        std::string name;
        TControl* control;
        std::function<void()> click;
    };
    enum Blocker { None, DisabledItself, HiddenItself, OnDisabledPanel, OnHiddenPanel };
    // Each blocker gets a new form, because ticks and the modal result left by one round would
    // spoil the next.
    for (const Blocker blocker :
         {None, DisabledItself, HiddenItself, OnDisabledPanel, OnHiddenPanel}) {
        TForm form(nullptr);
        auto* panel = Place<TPanel>(form, &form);
        std::vector<std::string> clicks;
        auto* button = Place<TButton>(form, panel);
        // Gives the click a second effect to watch: it reaches the form's ModalResult even though
        // the form is not being shown.
        button->ModalResult = mrOk;
        button->OnClick = [&](TObject*) { clicks.push_back("button"); };
        auto* bitButton = Place<TBitBtn>(form, panel);
        bitButton->OnClick = [&](TObject*) { clicks.push_back("bit button"); };
        auto* box = Place<TCheckBox>(form, panel);
        box->OnClick = [&](TObject*) { clicks.push_back("tick box"); };
        auto* radio = Place<TRadioButton>(form, panel);
        radio->OnClick = [&](TObject*) { clicks.push_back("radio button"); };
        auto* bar = Place<TToolBar>(form, panel);
        // A tool button is placed by its bar, not by SetParent, and so sits two levels below the
        // panel. Blocking the panel must therefore reach through the bar as well.
        auto* tool = new TToolButton(&form);
        bar->Add(tool);
        tool->OnClick = [&](TObject*) { clicks.push_back("tool button"); };
        const std::vector<Clicked> controls = {
            {"button", button, [&] { button->Click(); }},
            {"bit button", bitButton, [&] { bitButton->Click(); }},
            {"tick box", box, [&] { box->Click(); }},
            {"radio button", radio, [&] { radio->Click(); }},
            {"tool button", tool, [&] { tool->Click(); }},
        };
        for (const Clicked& each : controls) {
            if (blocker == DisabledItself)
                each.control->SetEnabled(false);
            if (blocker == HiddenItself)
                each.control->SetVisible(false);
        }
        // Only the panel is changed here; the controls on it keep their own enabled and visible
        // settings, so a check of the control alone would let the click through.
        if (blocker == OnDisabledPanel)
            panel->SetEnabled(false);
        if (blocker == OnHiddenPanel)
            panel->SetVisible(false);
        for (const Clicked& each : controls)
            each.click();
        if (blocker == None) {
            EXPECT_EQ(clicks, (std::vector<std::string>{"button", "bit button", "tick box",
                                                        "radio button", "tool button"}));
            EXPECT_EQ(form.ModalResult(), mrOk);
            EXPECT_TRUE(box->Checked());
        } else {
            // A blocked click must leave no trace at all: no handler, no modal result and no tick
            // turned over. The blocker is printed as its number in the enum.
            EXPECT_TRUE(clicks.empty()) << blocker;
            EXPECT_EQ(form.ModalResult(), mrNone) << blocker;
            EXPECT_FALSE(box->Checked()) << blocker;
            EXPECT_FALSE(radio->Checked()) << blocker;
        }
    }
}

TEST(Controls, LinkLabelsClickAndFontStylesRead) {
    TForm form(nullptr);
    auto* link = Place<TLabel>(form, &form);
    int clicks = 0;
    link->OnClick = [&](TObject*) { ++clicks; };
    link->Font()->SetStyle(fsBold | fsUnderline);
    link->SetCaption("Home page");
    // Measured once style and caption are set, so that the larger font is the only reason left for
    // the label to grow.
    const int width = link->Width();
    link->Font()->SetHeight(32);
    EXPECT_GT(link->Width(), width) << "a label sized to its text follows its font";
    link->Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(link->Font()->Style(), fsBold | fsUnderline);
}

// The three showings give mrCancel, mrOk and mrCancel. Enter goes to the default button at first,
// then to the focused one although another is the default, and Esc goes to the cancel button even
// while OK has the focus.
TEST(Controls, EnterClicksTheFocusedOrDefaultButtonAndEscTheCancelButton) {
    TForm form(nullptr);
    auto* ok = Place<TBitBtn>(form, &form);
    ok->SetKind(bkOK);
    auto* cancel = Place<TBitBtn>(form, &form);
    cancel->SetKind(bkCancel);
    std::vector<TModalResult> results;
    SetModalAnswer([&](TForm&) {
        SendKeyPress(form, VK_RETURN);
        results.push_back(form.ModalResult());
    });
    // Done after both kinds are set, so that Enter pressed with no active control named has to end
    // in mrCancel; the result tells which button took the key.
    cancel->SetDefault(true);
    form.ShowModal();
    form.ActiveControl = ok;
    form.ShowModal();
    SetModalAnswer([&](TForm&) {
        SendKeyPress(form, VK_ESCAPE);
        results.push_back(form.ModalResult());
    });
    form.ShowModal();
    ExpectNoModalForms();
    EXPECT_EQ(results, (std::vector<TModalResult>{mrCancel, mrOk, mrCancel}));
}

TEST(Controls, PicturesAndAStayOnTopForm) {
    TForm form(nullptr);
    form.SetFormStyle(fsStayOnTop);
    EXPECT_EQ(form.FormStyle(), fsStayOnTop);
    auto* image = Place<TImage>(form, &form);
    image->SetBounds(0, 0, 32, 32);
    // Ends with spNone, so going back to no picture after a real one is covered too.
    for (TStockPicture picture : {spWarning, spInformation, spQuestion, spComputer, spFolder,
                                  spDrive, spNetwork, spFile, spNone}) {
        image->SetPicture(picture);
        EXPECT_EQ(image->Picture(), picture);
    }
}

// The list of changes grows only through Type and Choose; every SetText here is silent. A
// pick-only box ignores typing and treats SetText as a search among its items, while the other
// styles keep text that matches none of them.
TEST(Controls, ATypedComboBoxTakesTextAndAPickOnlyOneChoosesAnItem) {
    TForm form(nullptr);
    auto* box = Place<TComboBox>(form, &form);
    box->AddItem("Alpha");
    box->AddItem("Beta");
    EXPECT_EQ(box->Style(), csDropDownList);
    std::vector<std::string> changes;
    box->OnChange = [&](TObject*) { changes.push_back(box->Text()); };
    box->Type("typed");
    EXPECT_TRUE(changes.empty()) << "no typing into a pick-only box";
    box->SetText("Beta");
    EXPECT_EQ(box->ItemIndex(), 1);
    box->SetText("Gamma");
    EXPECT_EQ(box->ItemIndex(), -1) << "a text of no item chooses none";

    box->SetStyle(csSimple);
    box->SetText("New zone");
    EXPECT_EQ(box->Text(), "New zone");
    box->Type("Reports");
    EXPECT_EQ(box->Text(), "Reports");
    EXPECT_EQ(box->ItemCount(), 2) << "typing adds no item";
    box->Choose(0);
    EXPECT_EQ(changes, (std::vector<std::string>{"Reports", "Alpha"}));

    // Going back to pick-only drops the choice of "Alpha" made just before, but the items
    // themselves must survive the change of style.
    box->SetStyle(csDropDownList);
    EXPECT_EQ(box->ItemIndex(), -1);
    EXPECT_EQ(box->ItemCount(), 2);
    // After this second change to a style with typing, one typed text must add exactly one entry,
    // the third. A handler connected twice would make it four.
    box->SetStyle(csDropDown);
    box->Type("again");
    EXPECT_EQ(changes.back(), "again") << "typing counted once more after a new edit";
    EXPECT_EQ(changes.size(), 3u);
}

} // namespace
