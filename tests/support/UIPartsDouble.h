// A test double of the control centre's forms for the application interface's tests: every
// call is recorded in a UIPartsRecord that the test keeps, and the test sets the answers
// (the confirmation, the schedule dialog's OK and text, the installer's outcome).
#pragma once

#include "core/KyUIDialogs.h"
#include "core/KyUIForm.h"
#include "kernel/KyRecBlock.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The test keeps this record because the doubles themselves are handed over to the interface. They
// hold references to it, so it must outlive them, and a reset has to assign to the same object
// instead of making a new one. Answers start as false, so a test that sets nothing gets refusals.
struct UIPartsRecord {
    // The owner is a plain pointer kept for comparison; the record does not keep the form alive.
    struct Shown {
        KyUIForm* owner;
        std::string text;
    };
    // Holds the titles copied out of the two blocks, so a test can read them after the caller's
    // blocks are gone.
    struct Fill {
        std::string root;
        std::vector<std::string> include, exclude;
        bool networkOnly;
        int checkMode;
    };

    std::vector<Shown> warnings;
    std::vector<Shown> questions;
    bool confirmAnswer = false;

    std::vector<std::string> wizardStarts; // zone names
    // Keeps the last value set, unlike the lists, which grow with each call.
    bool networkOnly = false;
    std::string dataServer, subjectArea;

    // Entries have the form "zone=schedule", with the schedule as it was before the dialog changed
    // it.
    std::vector<std::string> scheduleZones;
    bool scheduleOk = false;
    std::string scheduleAnswer;

    std::vector<Fill> fills;
    int clears = 0;
    // One list for the managers' creation and calls, in order, such as "made on 'C:\zones'", "mode
    // 1", "locked". Two managers alive together are not told apart.
    std::vector<std::string> managerCalls;

    std::vector<std::string> installed;
    bool installAnswer = false;
    // Run inside Install, to look at the interface while the installer runs.
    std::function<void()> duringInstall;

    // Keeps the block's order and any duplicates; an empty block gives an empty list.
    static std::vector<std::string> Titles(const KyRecBlock& block) {
        std::vector<std::string> titles;
        for (int i = 0; i < block.Count(); ++i)
            titles.push_back(block.Get(i)->Title);
        return titles;
    }
};

// The Make methods build a new part on each call and pass its ownership to the caller, while what
// the parts record meets in the one shared record.
class UIPartsDouble : public IKyUIParts {
public:
    explicit UIPartsDouble(UIPartsRecord& record) : record_(record), forms_(record) {}

    std::unique_ptr<IKyWizControl> MakeWizard() override {
        return std::make_unique<Wizard>(record_);
    }
    std::unique_ptr<IKyScheduleDialog> MakeScheduleDialog() override {
        return std::make_unique<Schedule>(record_);
    }
    // The control and the data module are ignored, so a test can check the calls without anything
    // being drawn.
    std::unique_ptr<IKyDirTreeView> MakeFolderTree(TControl*, KyDataModule&) override {
        return std::make_unique<Tree>(record_);
    }
    std::unique_ptr<IKyDSManager> MakeTypeManager(TControl*, const std::string& path) override {
        // Recorded here because the manager is not given the path; the creation thus stands in the
        // list before that manager's own calls.
        record_.managerCalls.push_back("made on '" + path + "'");
        return std::make_unique<Manager>(record_);
    }
    std::unique_ptr<IKyFilePack> MakePackageInstaller() override {
        return std::make_unique<Installer>(record_);
    }
    // Lent, not handed over: the reference is valid as long as this object lives.
    IKyMessageForms& MessageForms() override { return forms_; }

private:
    struct Wizard : IKyWizControl {
        explicit Wizard(UIPartsRecord& r) : record(r) {}
        // Returns at once without showing pages, and leaves the block of folders unrecorded.
        void Start(const std::string& zone, KyRecBlock&) override {
            record.wizardStarts.push_back(zone);
        }
        void SetNetworkOnly(bool on) override { record.networkOnly = on; }
        void SetDefaults(const std::string& server, const std::string& area) override {
            record.dataServer = server;
            record.subjectArea = area;
        }
        UIPartsRecord& record;
    };
    struct Schedule : IKyScheduleDialog {
        explicit Schedule(UIPartsRecord& r) : record(r) {}
        bool Edit(KyUIForm*, const std::string& zone, std::string& schedule) override {
            // Must come before the assignment below, which overwrites the schedule that was passed
            // in.
            record.scheduleZones.push_back(zone + "=" + schedule);
            // With scheduleOk false the caller's schedule stays as it was, as after a cancelled
            // dialog.
            if (record.scheduleOk)
                schedule = record.scheduleAnswer;
            return record.scheduleOk;
        }
        std::string ScheduleText(const std::string& schedule) override {
            // The prefix lets a test tell converted text from the raw schedule: "daily" becomes
            // "readable daily".
            return "readable " + schedule;
        }
        UIPartsRecord& record;
    };
    struct Tree : IKyDirTreeView {
        explicit Tree(UIPartsRecord& r) : record(r) {}
        void Clear() override { ++record.clears; }
        void Fill(const std::string& root, KyRecBlock& include, bool networkOnly, int checkMode,
                  KyRecBlock& exclude) override {
            // The values follow the field order of the record's Fill, which differs from the
            // parameter order here: exclude comes before networkOnly and checkMode.
            record.fills.push_back({root, UIPartsRecord::Titles(include),
                                    UIPartsRecord::Titles(exclude), networkOnly, checkMode});
        }
        UIPartsRecord& record;
    };
    struct Manager : IKyDSManager {
        explicit Manager(UIPartsRecord& r) : record(r) {}
        void SetBasePath(const std::string& path) override {
            record.managerCalls.push_back("path '" + path + "'");
        }
        void SetSourcesMode(int mode) override {
            record.managerCalls.push_back("mode " + std::to_string(mode));
        }
        void SetLocked(bool locked) override {
            record.managerCalls.push_back(locked ? "locked" : "unlocked");
        }
        UIPartsRecord& record;
    };
    struct Installer : IKyFilePack {
        explicit Installer(UIPartsRecord& r) : record(r) {}
        bool Install(const std::string& file, KyDataSources&, KySubjectArea*) override {
            record.installed.push_back(file);
            // Calling an empty std::function would throw, hence the test. The file is already
            // recorded and the answer not yet read, so the function can see the one and still set
            // the other.
            if (record.duringInstall)
                record.duringInstall();
            return record.installAnswer;
        }
        UIPartsRecord& record;
    };
    struct Forms : IKyMessageForms {
        explicit Forms(UIPartsRecord& r) : record(r) {}
        void ShowWarningForm(KyUIForm* owner, const std::string& text) override {
            record.warnings.push_back({owner, text});
        }
        bool ConfirmBox(KyUIForm* owner, const std::string& text) override {
            // The question is recorded whatever the answer, so a test can check that it was asked
            // even when it is refused.
            record.questions.push_back({owner, text});
            return record.confirmAnswer;
        }
        UIPartsRecord& record;
    };

    UIPartsRecord& record_;
    Forms forms_;
};

// The main window as far as the application interface sees it: it records the events, and
// may act on one while it arrives.
class MainFormDouble : public KyUIForm {
public:
    MainFormDouble() : KyUIForm(nullptr) { Name = "FMain"; }
    void OnUINotify(int code, KyDbStat* record) override {
        // Recorded before onEvent runs, so an event raised from inside onEvent lands after the one
        // that caused it. The record is not touched unless onEvent is set.
        codes.push_back(code);
        if (onEvent)
            onEvent(code, *record);
    }
    std::vector<int> codes;
    std::function<void(int code, KyDbStat& record)> onEvent;
};
