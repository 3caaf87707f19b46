// The update schedule of a zone: the dialog that edits the schedule text, its description
// as a person reads it, and the due test the schedule timer runs (on a clock a test can set).
// One dialog serves the whole process; each showing starts from the controls as the last
// one left them, and the schedule text resets what it determines.
#pragma once

#include "core/KyUIDialogs.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"

#include <functional>
#include <string>

class TFShedule : public TForm {
public:
    explicit TFShedule(TComponent* owner);
    std::string ClassName() const override { return "TFShedule"; }

    TImage* Image1;
    TLabel* lbText;
    TLabel* lbSearchZone;
    TLabel* lbSearchZoneName;
    TCheckBox* cbUpdate;
    TRadioButton* rbEvery;
    TRadioButton* rbAdvanced;
    TPanel* pSimple;
    TLabel* lbSimple;
    TSpinEdit* edNum;
    TComboBox* cbType;
    TPanel* pAdvanced;
    TLabel* lbAdvanced;
    TComboBox* cbFreq;
    TPanel* gbWeekly;
    TCheckBox* CheckBox[7]; // CheckBox1 (Sunday) to CheckBox7 (Saturday)
    TPanel* gbMonthly;
    TComboBox* cbNumOfWeek;
    TComboBox* cbDayOfWeek;
    TLabel* lbOfEveryMonth;
    TPanel* pHour;
    TLabel* lbStartAt;
    TSpinEdit* edHour;
    TLabel* lbStartAtH;
    TBitBtn* bbOk;
    TBitBtn* bbCancel;

    std::string ZoneName;
    // In before showing; out after OK only.
    std::string Schedule;
    // The clock of the due test; the system's by default.
    std::function<TDateTime()> Clock = Now;

    // Whether a zone with this schedule, last updated then, is due now. Reads no control.
    bool IsUpdateDue(const std::string& schedule, TDateTime lastUpdate) const;
    bool IsIntervalDue(const std::string& unit, const std::string& count,
                       TDateTime lastUpdate) const;
    // Empty for a schedule it does not know. Leaves the monthly lists on the schedule's week
    // and day.
    std::string ScheduleText(const std::string& schedule);

    void FormShow(TObject* sender);
    void cbUpdateClick(TObject* sender);
    void rbEveryClick(TObject* sender);
    void cbFreqChange(TObject* sender);
    void cbTypeChange(TObject* sender);
    void bbOkClick(TObject* sender);
    void bbCancelClick(TObject* sender);

private:
    void FormCreate();
};

// The schedule dialog behind the application interface's calls: made on first use and kept.
class KyScheduleDialog : public IKyScheduleDialog {
public:
    ~KyScheduleDialog() override;
    bool Edit(KyUIForm* owner, const std::string& zone, std::string& schedule) override;
    std::string ScheduleText(const std::string& schedule) override;
    TFShedule& Form();

private:
    TFShedule* form_ = nullptr;
};
