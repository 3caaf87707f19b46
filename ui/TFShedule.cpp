/*
 * Edits an update schedule held as one blank-separated string and turns such a string into
 * readable text. FormShow unpacks Schedule into the controls, the click and change handlers keep
 * the visible panels in step with the choices, and bbOkClick packs the controls back into
 * Schedule. Reading and writing must agree on field order and on list positions, because combo box
 * indexes are stored directly in the string. KyScheduleDialog wraps the form, creates it on first
 * use and keeps it between calls, so control states carry over from one showing to the next.
 */
#include "ui/TFShedule.h"

#include "core/KyUInterface.h"
#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "kernel/KyTextParsing.h"
#include "platform/vcl/SysUtils.h"
#include "ui/KyScheduleDue.h"
#include "ui/PlaceControl.h"
#include "ui/TFWarning.h"

#include <climits>

namespace {

// What an empty schedule shows as; nothing in the system sets another.
const std::string kDefaultSchedule;

// INT_MIN serves as the mark for text that is not a number, so a literal INT_MIN in the text also
// yields the fallback.
int NumberOr(const std::string& text, int fallback) {
    const int value = StrToIntDef(text, INT_MIN);
    return value == INT_MIN ? fallback : value;
}

// Entries of a blank-separated list, trimmed, empty ones skipped.
template <typename F> void ForEachEntry(std::string list, F&& each) {
    list = Trim(list);
    while (!list.empty()) {
        // FetchToken cuts the entry off the front of the list, which is what brings the loop to
        // its end. Doubled blanks, as a packed weekly schedule has at its tail, give empty entries
        // that are passed over.
        const std::string entry = Trim(FetchToken(list, " "));
        if (!entry.empty())
            each(entry);
    }
}

// The first three blank-separated fields and whatever follows them. "2 9 1 3" gives f "2", a "9",
// b "1" and rest "3".
struct Fields {
    std::string f, a, b, rest;
};

Fields CutFields(const std::string& schedule, bool trimmed) {
    Fields fields;
    fields.rest = schedule;
    fields.f = FetchToken(fields.rest, " ");
    fields.a = FetchToken(fields.rest, " ");
    fields.b = FetchToken(fields.rest, " ");
    // The remainder is left untrimmed in either case, so a caller that converts it to a number
    // trims it first.
    if (trimmed) {
        fields.f = Trim(fields.f);
        fields.a = Trim(fields.a);
        fields.b = Trim(fields.b);
    }
    return fields;
}

} // namespace

TFShedule::TFShedule(TComponent* owner) : TForm(owner) {
    Name = "FShedule";
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    Position = poScreenCenter;
    SetClientWidth(450);
    SetClientHeight(348);

    Image1 = PlaceControl<TImage>(this, this, "Image1", 12, 12, 32, 32);
    Image1->SetPicture(spInformation);
    lbText = PlaceControl<TLabel>(this, this, "lbText", 60, 12, 378, 40);
    lbText->SetAutoSize(false);
    lbText->SetWordWrap(true);
    lbText->SetBounds(60, 12, 378, 40);
    lbSearchZone = PlaceControl<TLabel>(this, this, "lbSearchZone", 60, 60, 100, 16);
    lbSearchZoneName = PlaceControl<TLabel>(this, this, "lbSearchZoneName", 168, 60, 270, 16);
    lbSearchZoneName->Font()->SetStyle(fsBold);
    cbUpdate = PlaceControl<TCheckBox>(this, this, "cbUpdate", 60, 86, 378, 22);
    rbEvery = PlaceControl<TRadioButton>(this, this, "rbEvery", 60, 114, 180, 22);
    rbAdvanced = PlaceControl<TRadioButton>(this, this, "rbAdvanced", 248, 114, 190, 22);

    // pSimple and pAdvanced occupy the same rectangle; rbEveryClick shows one and hides the other.
    pSimple = PlaceControl<TPanel>(this, this, "pSimple", 60, 142, 378, 156);
    pSimple->SetBevelOuter(bvNone);
    lbSimple = PlaceControl<TLabel>(this, pSimple, "lbSimple", 4, 8, 300, 16);
    edNum = PlaceControl<TSpinEdit>(this, pSimple, "edNum", 4, 30, 56, 24);
    edNum->SetMaxLength(2);
    edNum->SetMinValue(1);
    edNum->SetMaxValue(23);
    edNum->SetValue(1);
    cbType = PlaceControl<TComboBox>(this, pSimple, "cbType", 68, 30, 130, 24);

    pAdvanced = PlaceControl<TPanel>(this, this, "pAdvanced", 60, 142, 378, 156);
    pAdvanced->SetBevelOuter(bvNone);
    lbAdvanced = PlaceControl<TLabel>(this, pAdvanced, "lbAdvanced", 4, 8, 300, 16);
    cbFreq = PlaceControl<TComboBox>(this, pAdvanced, "cbFreq", 4, 30, 170, 24);
    pHour = PlaceControl<TPanel>(this, pAdvanced, "pHour", 182, 28, 196, 28);
    pHour->SetBevelOuter(bvNone);
    lbStartAt = PlaceControl<TLabel>(this, pHour, "lbStartAt", 4, 6, 70, 16);
    edHour = PlaceControl<TSpinEdit>(this, pHour, "edHour", 80, 2, 50, 24);
    edHour->SetMaxLength(2);
    edHour->SetMinValue(0);
    edHour->SetMaxValue(23);
    lbStartAtH = PlaceControl<TLabel>(this, pHour, "lbStartAtH", 136, 6, 60, 16);
    gbWeekly = PlaceControl<TPanel>(this, pAdvanced, "gbWeekly", 4, 66, 370, 84);
    gbWeekly->SetBevelOuter(bvLowered);
    // Seven boxes in rows of three: index 4 lands in column 1, row 1, at x 128 and y 31. Index 0
    // stands for day 1 in a weekly schedule.
    for (int i = 0; i < 7; ++i) {
        const std::string name = "CheckBox" + std::to_string(i + 1);
        CheckBox[i] = PlaceControl<TCheckBox>(this, gbWeekly, name.c_str(), 8 + (i % 3) * 120,
                                              6 + (i / 3) * 25, 118, 22);
    }
    // Shares its rectangle with gbWeekly, so cbFreqChange hides both before showing either.
    gbMonthly = PlaceControl<TPanel>(this, pAdvanced, "gbMonthly", 4, 66, 370, 84);
    gbMonthly->SetBevelOuter(bvLowered);
    cbNumOfWeek = PlaceControl<TComboBox>(this, gbMonthly, "cbNumOfWeek", 8, 12, 110, 24);
    cbDayOfWeek = PlaceControl<TComboBox>(this, gbMonthly, "cbDayOfWeek", 124, 12, 120, 24);
    lbOfEveryMonth = PlaceControl<TLabel>(this, gbMonthly, "lbOfEveryMonth", 252, 16, 110, 16);

    bbOk = PlaceControl<TBitBtn>(this, this, "bbOk", 264, 312, 84, 26);
    bbOk->SetKind(bkOK);
    bbOk->SetDefault(true);
    bbCancel = PlaceControl<TBitBtn>(this, this, "bbCancel", 354, 312, 84, 26);
    bbCancel->SetKind(bkCancel);

    OnShow = [this](TObject* sender) { FormShow(sender); };
    cbUpdate->OnClick = [this](TObject* sender) { cbUpdateClick(sender); };
    rbEvery->OnClick = [this](TObject* sender) { rbEveryClick(sender); };
    rbAdvanced->OnClick = [this](TObject* sender) { rbEveryClick(sender); };
    cbFreq->OnChange = [this](TObject* sender) { cbFreqChange(sender); };
    cbType->OnChange = [this](TObject* sender) { cbTypeChange(sender); };
    bbOk->OnClick = [this](TObject* sender) { bbOkClick(sender); };
    bbCancel->OnClick = [this](TObject* sender) { bbCancelClick(sender); };
    // Has to come after all the controls exist, since it fills their captions and lists.
    FormCreate();
}

void TFShedule::FormCreate() {
    SetCaption(GetLangString("SHED_FCaption"));
    lbText->SetCaption(GetLangString("SHED_Ftext"));
    lbSearchZone->SetCaption(GetLangString("SHED_Fsearchzone"));
    cbUpdate->SetCaption(GetLangString("SHED_Fupdate"));
    rbEvery->SetCaption(GetLangString("SHED_Fsimple"));
    rbAdvanced->SetCaption(GetLangString("SHED_Fadvanced"));
    lbSimple->SetCaption(GetLangString("SHED_Fsimpletext"));
    // The position in this list is stored as the unit of an interval: 0 for days, 1 for hours.
    // ScheduleText tests for "0" in the same sense, so the order must not change.
    cbType->AddItem(GetLangString("SHED_TYPE_DAY"));
    cbType->AddItem(GetLangString("SHED_TYPE_HOUR"));
    cbType->SetItemIndex(1);
    lbAdvanced->SetCaption(GetLangString("SHED_Fadvancedtext"));
    // These positions are the first field of a stored schedule: 0 startup, 1 daily, 2 weekly, 3
    // monthly. Reordering them would change the meaning of schedules already saved.
    for (const std::string& item : {GetLangString("SHED_Startup"), GetLangString("SHED_Daily"),
                                    GetLangString("SHED_Weekly"), GetLangString("SHED_Monthly")})
        cbFreq->AddItem(item);
    const std::string days[] = {GetLangString("SHED_DAY_1"), GetLangString("SHED_DAY_2"),
                                GetLangString("SHED_DAY_3"), GetLangString("SHED_DAY_4"),
                                GetLangString("SHED_DAY_5"), GetLangString("SHED_DAY_6"),
                                GetLangString("SHED_DAY_7")};
    // The same seven names label the check boxes and the monthly day list, but the numbering
    // differs: a weekly schedule stores the index plus one, a monthly one the bare index.
    for (int i = 0; i < 7; ++i) {
        CheckBox[i]->SetCaption(days[i]);
        cbDayOfWeek->AddItem(days[i]);
    }
    for (const std::string& item : {GetLangString("SHED_WEEK_1"), GetLangString("SHED_WEEK_2"),
                                    GetLangString("SHED_WEEK_3"), GetLangString("SHED_WEEK_4")})
        cbNumOfWeek->AddItem(item);
    lbOfEveryMonth->SetCaption(GetLangString("SHED_OF_EVERY_MONTH"));
    lbStartAt->SetCaption(GetLangString("SHED_Fstartat"));
    lbStartAtH->SetCaption(GetLangString("SHED_Fstartathour"));
    bbOk->SetCaption(GetLangString("SHED_OK"));
    bbCancel->SetCaption(GetLangString("SHED_CANCEL"));
    ApplyCharsetToForm(this);
    cbFreq->SetItemIndex(2);
    cbNumOfWeek->SetItemIndex(0);
    cbDayOfWeek->SetItemIndex(0);
}

// The decision is made by IsScheduleDue; the form only adds the current clock and the program's
// start time.
bool TFShedule::IsUpdateDue(const std::string& schedule, TDateTime lastUpdate) const {
    return IsScheduleDue(schedule, lastUpdate, {Clock(), ProgramStartTime});
}

bool TFShedule::IsIntervalDue(const std::string& unit, const std::string& count,
                              TDateTime lastUpdate) const {
    return IsScheduleIntervalDue(unit, count, lastUpdate, Clock());
}

// Builds the text from the captions of the form's own controls, so it needs a constructed form
// though not a visible one.
std::string TFShedule::ScheduleText(const std::string& schedule) {
    if (schedule.empty() || schedule == "Never")
        return GetLangString("SHED_Fnone");
    const Fields fields = CutFields(schedule, true);
    const std::string at = GetLangString("SHED_At");
    // Prepared before the form of the schedule is known; the interval and startup branches do not
    // use it.
    const std::string hours = fields.a + " " + GetLangString("SHED_Fstartathour");
    if (fields.f == "Every")
        return GetLangString("SHED_Every") + " " + fields.a + " " +
               (fields.b == "0" ? GetLangString("SHED_TYPE_DAY") : GetLangString("SHED_TYPE_HOUR"));
    if (fields.f == "0")
        return GetLangString("SHED_Startup");
    if (fields.f == "1")
        return GetLangString("SHED_Daily") + " " + at + " " + hours;
    if (fields.f == "2") {
        std::string days;
        // The first day sits in b and the others in rest, so they are joined again before the
        // walk. For "2 9 1 3" the list is "1 3", giving the captions of CheckBox[0] and
        // CheckBox[2] with a comma between.
        ForEachEntry(fields.b + " " + fields.rest, [&](const std::string& entry) {
            const int day = NumberOr(entry, 0);
            // Guards the array index: entries that are not numbers become 0 and are dropped
            // together with numbers beyond 7.
            if (day < 1 || day > 7)
                return;
            days += (days.empty() ? "" : ",") + CheckBox[day - 1]->Caption();
        });
        return GetLangString("SHED_Weekly") + " " + at + " " + days + " " + at + " " + hours;
    }
    if (fields.f == "3") {
        // The combo boxes act as the lookup from index to name, so describing a monthly schedule
        // also moves their selection. In the string the day comes before the week: "3 9 2 1"
        // selects day index 2 and week index 1.
        cbNumOfWeek->SetItemIndex(NumberOr(Trim(fields.rest), 0));
        cbDayOfWeek->SetItemIndex(NumberOr(fields.b, 0));
        return GetLangString("SHED_Monthly") + " " + at + " " + cbNumOfWeek->Text() + " " +
               cbDayOfWeek->Text() + " " + at + " " + hours;
    }
    return "";
}

// Expects ZoneName and Schedule to be set before the form is shown.
void TFShedule::FormShow(TObject*) {
    lbSearchZoneName->SetCaption(ZoneName);
    cbUpdate->SetChecked(true);
    if (Schedule == "Never") {
        cbUpdate->SetChecked(false);
        return;
    }
    cbFreq->SetItemIndex(2);
    const Fields fields = CutFields(Schedule.empty() ? kDefaultSchedule : Schedule, true);
    const int n = NumberOr(fields.a, 1);
    // Text that is not a number, including "Every", becomes -1 and so stays outside the range 0 to
    // 3 tested below.
    const int form = NumberOr(fields.f, -1);
    if (fields.f == "Every") {
        rbEvery->SetChecked(true);
        cbType->SetItemIndex(NumberOr(fields.b, 0));
        // Must run between choosing the unit and setting the count: it sets the upper limit for
        // that unit and resets the count to 1. For "Every 25 0" the limit becomes 30 first, so 25
        // fits, and the value set afterwards is not overwritten.
        cbTypeChange(this);
        edNum->SetValue(n);
    } else if (form >= 0 && form <= 3) {
        rbAdvanced->SetChecked(true);
        cbFreq->SetItemIndex(form);
        // A startup schedule has no hour field, so the hour box keeps its value.
        if (form != 0)
            edHour->SetValue(n);
        if (form == 2) {
            // The form is reused, so ticks left by a previously shown schedule are removed before
            // this one's days are set.
            for (TCheckBox* box : CheckBox)
                box->SetChecked(false);
            ForEachEntry(fields.b + " " + fields.rest, [&](const std::string& entry) {
                const int day = NumberOr(entry, 0);
                if (day >= 1 && day <= 7)
                    CheckBox[day - 1]->SetChecked(true);
            });
        }
        if (form == 3) {
            cbNumOfWeek->SetItemIndex(NumberOr(Trim(fields.rest), 0));
            cbDayOfWeek->SetItemIndex(NumberOr(fields.b, 0));
        }
    } else {
        // "-1" (no frequency chosen), and the empty or unknown forms, show the interval form.
        rbEvery->SetChecked(true);
    }
    // Brings panels and enabled states in line with the radio buttons, whichever branch set them.
    rbEveryClick(this);
}

// Switching updates back on goes through rbEveryClick, so the panel that returns is the one
// belonging to the selected radio button.
void TFShedule::cbUpdateClick(TObject*) {
    if (cbUpdate->Checked()) {
        rbEvery->SetEnabled(true);
        rbAdvanced->SetEnabled(true);
        rbEveryClick(this);
    } else {
        rbEvery->SetEnabled(false);
        rbAdvanced->SetEnabled(false);
        pSimple->Hide();
        pAdvanced->Hide();
    }
}

// Handles both radio buttons and looks only at rbEvery, so any state other than rbEvery checked
// counts as the advanced form.
void TFShedule::rbEveryClick(TObject*) {
    if (rbEvery->Checked()) {
        rbAdvanced->SetChecked(false);
        cbFreq->SetEnabled(false);
        pSimple->Show();
        pAdvanced->Hide();
        gbMonthly->SetEnabled(false);
        gbWeekly->SetEnabled(false);
        pHour->SetEnabled(false);
        edNum->SetEnabled(true);
        cbType->SetEnabled(true);
    } else {
        pSimple->Hide();
        pAdvanced->Show();
        rbEvery->SetChecked(false);
        cbFreq->SetEnabled(true);
        // Showing pAdvanced does not settle which of its inner panels belong to the chosen
        // frequency; this call does.
        cbFreqChange(this);
        edNum->SetEnabled(false);
        cbType->SetEnabled(false);
    }
}

// Starts with both detail panels hidden and shows at most one. The choice is recognised by its
// caption rather than its index, so the frequency texts of a language must differ from one
// another.
void TFShedule::cbFreqChange(TObject*) {
    gbMonthly->Hide();
    gbWeekly->Hide();
    const std::string chosen = cbFreq->Text();
    if (chosen == GetLangString("SHED_Startup")) {
        pHour->Hide();
    } else {
        pHour->Show();
        pHour->SetEnabled(true);
    }
    if (chosen == GetLangString("SHED_Weekly")) {
        gbWeekly->Show();
        gbWeekly->SetEnabled(true);
    }
    if (chosen == GetLangString("SHED_Monthly")) {
        gbMonthly->Show();
        gbMonthly->SetEnabled(true);
    }
}

// The limit depends on the unit: up to 30 days or up to 23 hours. The count returns to 1, so a
// value entered for one unit is not carried over to the other.
void TFShedule::cbTypeChange(TObject*) {
    edNum->SetMaxValue(cbType->ItemIndex() == 0 ? 30 : 23);
    edNum->SetValue(1);
}

// Writes the string that FormShow and ScheduleText read back; Schedule stays untouched until the
// input is accepted.
void TFShedule::bbOkClick(TObject*) {
    if (!cbUpdate->Checked()) {
        Schedule = "Never";
    } else if (rbEvery->Checked()) {
        // A count of 6 with hours selected gives "Every 6 1".
        Schedule = "Every " + edNum->Text() + " " + IntToStr(cbType->ItemIndex());
    } else {
        const int f = cbFreq->ItemIndex();
        // The hour stays blank for a startup schedule, but its separator is still written below.
        const std::string hour = f == 0 ? "" : IntToStr(edHour->Value());
        std::string days, week;
        if (f == 2) {
            // Each day is followed by a blank, so days 1 and 3 give "1 3 ". With hour 9 the
            // schedule starts "2 9 1 3" and ends in spare blanks, which ForEachEntry ignores.
            for (int i = 0; i < 7; ++i)
                if (CheckBox[i]->Checked())
                    days += IntToStr(i + 1) + " ";
            // A weekly schedule with no day would never fire.
            if (days.empty()) {
                // The OK button's own result would close the dialog all the same.
                SetModalResult(mrNone);
                ShowWarningForm(this, GetLangString("MSG_SHED_NODAY"));
                return;
            }
        }
        // Both values are zero-based list positions, unlike the weekly day numbers.
        if (f == 3) {
            days = IntToStr(cbDayOfWeek->ItemIndex());
            week = IntToStr(cbNumOfWeek->ItemIndex());
        }
        // The fields are frequency, hour, day or days, then week. Monthly at hour 9 with the third
        // day and the second week in the lists gives "3 9 2 1".
        Schedule = IntToStr(f) + " " + hour + " " + days + " " + week;
    }
    SetModalResult(mrOk);
}

void TFShedule::bbCancelClick(TObject*) {
    SetModalResult(mrCancel);
}

// The form is created without an owner, so this object has to delete it; if it was never created,
// deleting null does nothing.
KyScheduleDialog::~KyScheduleDialog() {
    delete form_;
}

// Creates the form on the first request, whether for editing or just for a text, and hands out the
// same one afterwards.
TFShedule& KyScheduleDialog::Form() {
    if (!form_)
        form_ = new TFShedule(nullptr);
    return *form_;
}

bool KyScheduleDialog::Edit(KyUIForm*, const std::string& zone, std::string& schedule) {
    TFShedule& form = Form();
    // Both members are filled before ShowModal because FormShow reads them while the dialog opens.
    form.ZoneName = zone;
    form.Schedule = schedule;
    if (form.ShowModal() != mrOk)
        return false;
    // The caller's string is replaced only after OK; on any other result it keeps its old value
    // and false is returned.
    schedule = form.Schedule;
    return true;
}

std::string KyScheduleDialog::ScheduleText(const std::string& schedule) {
    return Form().ScheduleText(schedule);
}
