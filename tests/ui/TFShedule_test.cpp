/*
 * Checks the dialog that turns a schedule string into controls and back, describes a schedule in
 * words and decides whether an update is due. Most tests go through ShowAndOk, which stores a
 * string, shows the form, lets a callback inspect or change the controls and returns what OK
 * wrote. The strings take three shapes: "Never", "Every count unit" with unit 0 for days and 1 for
 * hours, and a frequency digit from 0 to 3 followed by hour and day fields.
 */
#include "ui/TFShedule.h"

#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "tests/support/LocalDateTime.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/ShippedLanguage.h"
#include "ui/TFWarning.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// English is loaded anew before each test because descriptions are compared as English text; a
// test that switches to Russian therefore need not switch back.
class TFSheduleTest : public ::testing::Test {
protected:
    void SetUp() override { LoadShippedLanguage("English"); }
    void TearDown() override {
        ExpectNoModalForms();
        UnloadLanguage();
    }
};

// Shows the dialog with the schedule, lets check look at it, then presses OK; the schedule
// the dialog gives back.
std::string ShowAndOk(TFShedule& form, const std::string& schedule,
                      const std::function<void()>& check = {}) {
    // Name and schedule go in before ShowModal, since showing the form is what fills the controls
    // from them.
    form.ZoneName = "Reports";
    form.Schedule = schedule;
    // The callback runs after the controls are filled and before OK, so a test can pass edits here
    // as well as checks.
    SetModalAnswer([&](TForm&) {
        if (check)
            check();
        form.bbOk->Click();
    });
    EXPECT_EQ(form.ShowModal(), mrOk) << schedule;
    return form.Schedule;
}

// Strings are compared whole, trailing spaces included: "0   " keeps three spaces and "1 8  " two
// where later fields have no value. Trimming them would change the stored form.
TEST_F(TFSheduleTest, EveryFormTheDialogWritesComesBackUnchanged) {
    TFShedule form(nullptr);
    for (const char* schedule :
         {"Every 7 0", "Every 4 1", "0   ", "1 8  ", "2 8 2 6  ", "3 20 5 3", "Never"})
        EXPECT_EQ(ShowAndOk(form, schedule), schedule);
}

TEST_F(TFSheduleTest, ShowingSetsTheControlsTheScheduleNames) {
    TFShedule form(nullptr);
    ShowAndOk(form, "2 8 2 6  ", [&] {
        EXPECT_EQ(form.lbSearchZoneName->Caption(), "Reports");
        EXPECT_TRUE(form.cbUpdate->Checked());
        EXPECT_TRUE(form.rbAdvanced->Checked());
        EXPECT_FALSE(form.rbEvery->Checked());
        EXPECT_TRUE(form.pAdvanced->Visible());
        EXPECT_FALSE(form.pSimple->Visible());
        EXPECT_TRUE(form.gbWeekly->Visible());
        EXPECT_FALSE(form.gbMonthly->Visible());
        EXPECT_EQ(form.edHour->Value(), 8);
        // Weekly days are numbered from 1 with Sunday first, while the boxes are indexed from 0:
        // days 2 and 6 tick indexes 1 and 5, Monday and Friday.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(form.CheckBox[i]->Checked(), i == 1 || i == 5) << "CheckBox" << i + 1;
    });
    // The same form was just shown with a weekly schedule, so this also proves that the advanced
    // panel goes away again.
    ShowAndOk(form, "Every 4 1", [&] {
        EXPECT_TRUE(form.rbEvery->Checked());
        EXPECT_TRUE(form.pSimple->Visible());
        EXPECT_FALSE(form.pAdvanced->Visible());
        EXPECT_FALSE(form.cbFreq->Enabled());
        EXPECT_EQ(form.cbType->ItemIndex(), 1);
        EXPECT_EQ(form.edNum->Value(), 4);
    });
    ShowAndOk(form, "0   ", [&] { EXPECT_FALSE(form.pHour->Visible()) << "no hour at start"; });
    ShowAndOk(form, "Never", [&] {
        EXPECT_FALSE(form.cbUpdate->Checked());
        EXPECT_FALSE(form.rbEvery->Enabled());
        EXPECT_FALSE(form.pSimple->Visible());
        EXPECT_FALSE(form.pAdvanced->Visible());
    });
    // A frequency of -1 is none of the dialog's own forms, and the controls fall back to the
    // interval choice.
    ShowAndOk(form, "-1   ", [&] { EXPECT_TRUE(form.rbEvery->Checked()); });
}

TEST_F(TFSheduleTest, OneWeeklyZoneAfterAnotherTicksOnlyItsOwnDays) {
    TFShedule form(nullptr);
    // This showing leaves Monday and Friday ticked. The next one has to clear them, or its result
    // would carry days 2 and 6 besides 4.
    ShowAndOk(form, "2 8 2 6  ");
    EXPECT_EQ(ShowAndOk(form, "2 9 4  ",
                        [&] {
                            for (int i = 0; i < 7; ++i)
                                EXPECT_EQ(form.CheckBox[i]->Checked(), i == 3) << i + 1;
                        }),
              "2 9 4  ");
}

TEST_F(TFSheduleTest, ControlsAPersonSetsMakeTheSchedule) {
    struct Case {
        const char* name;
        std::function<void(TFShedule&)> set;
        const char* schedule;
    };
    const std::vector<Case> cases = {
        {"monthly, fourth Friday at 20",
         [](TFShedule& f) {
             // The choices are zero-based positions: 3 is monthly, week 3 is the fourth and day 5
             // is Friday. The string puts the day before the week, giving "3 20 5 3". Friday is 5
             // here but 6 in a weekly schedule, whose days count from 1.
             f.rbAdvanced->Click();
             f.cbFreq->Choose(3);
             f.cbNumOfWeek->Choose(3);
             f.cbDayOfWeek->Choose(5);
             f.edHour->SetValue(20);
         },
         "3 20 5 3"},
        {"every 12 hours",
         [](TFShedule& f) {
             f.rbEvery->Click();
             f.cbType->Choose(1);
             f.edNum->SetValue(12);
         },
         "Every 12 1"},
        {"update unticked", [](TFShedule& f) { f.cbUpdate->Click(); }, "Never"},
    };
    for (const Case& c : cases) {
        // A new form for each case starts from daily at 8, so what one case sets cannot reach the
        // next.
        TFShedule form(nullptr);
        EXPECT_EQ(ShowAndOk(form, "1 8  ", [&] { c.set(form); }), c.schedule) << c.name;
    }
}

TEST_F(TFSheduleTest, OkOnAWeeklyScheduleWithNoDayIsRefusedWithAMessage) {
    struct Case {
        const char* name;
        const char* stored;
        std::function<void(TFShedule&)> set;
    };
    const std::vector<Case> cases = {
        {"every day unticked by hand", "2 8 2 6  ",
         [](TFShedule& f) {
             // Click toggles a box, so only the ticked ones are clicked; clicking them all would
             // tick the other five.
             for (TCheckBox* box : f.CheckBox)
                 if (box->Checked())
                     box->Click();
         }},
        {"weekly chosen with no day ticked", "1 8  ",
         [](TFShedule& f) {
             f.cbFreq->Choose(2);
             for (TCheckBox* box : f.CheckBox)
                 box->SetChecked(false);
         }},
        {"a stored weekly schedule without days", "2 8  ", [](TFShedule&) {}},
    };
    for (const Case& c : cases) {
        TFShedule form(nullptr);
        form.ZoneName = "Reports";
        form.Schedule = c.stored;
        std::vector<std::string> warnings;
        bool stayedOpen = false;
        // This answer serves two dialogs. Pressing OK with no day opens the warning from inside
        // that click, which calls the answer again with the warning as the shown form. That branch
        // has to come first and return, otherwise the edits and the OK press would be repeated for
        // the warning.
        SetModalAnswer([&](TForm& shown) {
            if (auto* warning = dynamic_cast<TFWarning*>(&shown)) {
                warnings.push_back(warning->lbText->Caption());
                warning->bbOk->Click();
                return;
            }
            c.set(form);
            form.bbOk->Click();
            // Read straight after the refused press: mrNone means that the form has not been told
            // to close.
            stayedOpen = form.ModalResult() == mrNone;
            // The person ticks Wednesday and presses OK again.
            form.CheckBox[3]->Click();
            form.bbOk->Click();
        });
        EXPECT_EQ(form.ShowModal(), mrOk) << c.name;
        EXPECT_TRUE(stayedOpen) << c.name << ": the dialog stays open";
        // Exactly one warning also proves that the second OK, with Wednesday ticked, went through
        // without another.
        EXPECT_EQ(warnings, std::vector<std::string>{GetLangString("MSG_SHED_NODAY")}) << c.name;
        EXPECT_EQ(form.Schedule, "2 8 4  ") << c.name;
    }
}

TEST_F(TFSheduleTest, CancelChangesNothing) {
    KyScheduleDialog dialog;
    std::string schedule = "2 8 2 6  ";
    SetModalAnswer([&](TForm&) {
        dialog.Form().cbUpdate->Click();
        dialog.Form().bbCancel->Click();
    });
    // Edit works on the caller's string by reference and reports through its result whether OK was
    // pressed, so a cancelled edit must leave both the string and the form's Schedule as they
    // were.
    EXPECT_FALSE(dialog.Edit(nullptr, "Reports", schedule));
    EXPECT_EQ(schedule, "2 8 2 6  ");
    EXPECT_EQ(dialog.Form().Schedule, "2 8 2 6  ");

    // The same dialog object is used again after a cancel that had unticked the update box. Had
    // that state survived, OK would write "Never" instead of "Every 3 1".
    SetModalAnswer([&](TForm&) { dialog.Form().bbOk->Click(); });
    std::string every = "Every 3 1";
    EXPECT_TRUE(dialog.Edit(nullptr, "Reports", every));
    EXPECT_EQ(every, "Every 3 1");
}

TEST_F(TFSheduleTest, TheCountHoldsAtMost23HoursOr30DaysAndAUnitChangeResetsIt) {
    for (const char* language : {"English", "Russian"}) {
        LoadShippedLanguage(language);
        TFShedule form(nullptr);
        ShowAndOk(form, "Every 5 0", [&] {
            EXPECT_EQ(form.edNum->MaxValue(), 30) << language;
            // Unit 0 is days with a limit of 30, so a typed 31 becomes 30.
            form.edNum->SetText("31");
            EXPECT_EQ(form.edNum->Value(), 30) << language;
            // Going to hours sets the count to 1 rather than cutting 30 down to the new limit of
            // 23.
            form.cbType->Choose(1);
            EXPECT_EQ(form.edNum->Value(), 1) << language << ": reset on a unit change";
            // The limit holds for both ways in: 45 through SetValue and 24 through SetText each
            // end at 23.
            form.edNum->SetValue(45);
            EXPECT_EQ(form.edNum->Value(), 23) << language;
            form.edNum->SetText("24");
            EXPECT_EQ(form.edNum->Text(), "23") << language;
            form.cbType->Choose(0);
            EXPECT_EQ(form.edNum->Value(), 1) << language;
            // Back on days, 30 has to be accepted again; a limit left over from hours would make
            // it 23.
            form.edNum->SetText("30");
            EXPECT_EQ(form.edNum->Value(), 30) << language;
        });
    }
}

TEST_F(TFSheduleTest, DescriptionsOfEveryForm) {
    TFShedule form(nullptr);
    struct Case {
        const char* schedule;
        const char* text;
    };
    // Besides the valid forms, the table fixes what bad input gives. Day 9 is dropped from a
    // weekly list and Monday stays; unreadable monthly fields fall back to the first entries,
    // first Sunday; frequency 4 and an unknown word give an empty text.
    const Case cases[] = {
        {"Never", "Never"},
        {"", "Never"},
        {"Every 7 0", "Every 7 days"},
        {"Every 4 1", "Every 4 hours"},
        {"-1   ", ""},
        {"0   ", "At program start"},
        {"1 8  ", "Daily at 8 o'clock"},
        {"2 8 2 6  ", "Weekly at Monday,Friday at 8 o'clock"},
        {"2 8 2 9  ", "Weekly at Monday at 8 o'clock"},
        {"3 20 5 3", "Monthly at fourth Friday at 20 o'clock"},
        {"3 20 x y", "Monthly at first Sunday at 20 o'clock"},
        {"4 8  ", ""},
        {"Sometimes", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(form.ScheduleText(c.schedule), c.text) << '"' << c.schedule << '"';
    // Describing a monthly schedule also moves the form's week and day lists, so ScheduleText is
    // not a pure query: after it, the controls hold the described values.
    form.ScheduleText("3 20 5 3");
    EXPECT_EQ(form.cbNumOfWeek->ItemIndex(), 3);
    EXPECT_EQ(form.cbDayOfWeek->ItemIndex(), 5);

    LoadShippedLanguage("Russian");
    TFShedule russian(nullptr);
    // "Еженедельно в Понедельник,Пятница в 8 ч."
    EXPECT_EQ(russian.ScheduleText("2 8 2 6  "),
              "\xC5\xE6\xE5\xED\xE5\xE4\xE5\xEB\xFC\xED\xEE \xE2 "
              "\xCF\xEE\xED\xE5\xE4\xE5\xEB\xFC\xED\xE8\xEA,\xCF\xFF\xF2\xED\xE8\xF6\xE0 \xE2 8 "
              "\xF7.");
    EXPECT_EQ(russian.Font()->Charset(), 204);
}

TEST_F(TFSheduleTest, TheDueTestRunsOnTheFormsClock) {
    TFShedule form(nullptr);
    // The start time is a global shared with other tests, so it is saved here and put back at the
    // end.
    const double savedStart = ProgramStartTime;
    ProgramStartTime = MakeDateTime(2026, 12, 1);
    TDateTime now = MakeDateTime(2026, 12, 14, 7, 59);
    // The clock captures now by reference, so assigning to now moves the form's time without
    // replacing the clock.
    form.Clock = [&] { return now; };
    // 14 December 2026 is a Monday and the last update was on Friday the 11th at 9, after that
    // day's 8 o'clock slot. The next slot is Monday at 8: a minute earlier nothing is due, and on
    // the hour it is.
    EXPECT_FALSE(form.IsUpdateDue("2 8 2 6  ", MakeDateTime(2026, 12, 11, 9)));
    now = MakeDateTime(2026, 12, 14, 8);
    EXPECT_TRUE(form.IsUpdateDue("2 8 2 6  ", MakeDateTime(2026, 12, 11, 9)));
    // The unit comes first here and the count second, the reverse of the "Every" string. From 5 to
    // 8 o'clock is exactly 3 hours, which already counts as due.
    EXPECT_TRUE(form.IsIntervalDue("1", "3", MakeDateTime(2026, 12, 14, 5)));
    // From the 12th at 5 to the 14th at 8 is 2 days and 3 hours, short of the 3 days asked for.
    EXPECT_FALSE(form.IsIntervalDue("0", "3", MakeDateTime(2026, 12, 12, 5)));
    ProgramStartTime = savedStart;
}

} // namespace
