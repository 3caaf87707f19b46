#include "core/KyUIDialogs.h"

#include "platform/vcl/Dialogs.h"

namespace {

void SayUnavailable(const std::string& what) {
    ShowMessage(what + " is not available in this version of the program.");
}

class UnavailableWizard : public IKyWizControl {
public:
    void Start(const std::string&, KyRecBlock&) override {
        SayUnavailable("The search-zone wizard");
    }
    // Silent on purpose: the application interface calls both setters while it is being
    // constructed, so a message here would appear at every start. SetGate is inherited and drops
    // the gate, as nothing here runs a preview.
    void SetNetworkOnly(bool) override {}
    void SetDefaults(const std::string&, const std::string&) override {}
};

class UnavailableScheduleDialog : public IKyScheduleDialog {
public:
    bool Edit(KyUIForm*, const std::string&, std::string&) override {
        SayUnavailable("The update schedule dialog");
        // Reads to the caller like a cancelled dialog; schedule has not been touched.
        return false;
    }
    // The stored form is the only one there is.
    std::string ScheduleText(const std::string& schedule) override { return schedule; }
};

class UnavailableFolderTree : public IKyDirTreeView {
public:
    void Clear() override {}
    void Fill(const std::string&, KyRecBlock&, bool, int, KyRecBlock&) override {
        SayUnavailable("The folder tree");
    }
};

class UnavailableTypeManager : public IKyDSManager {
public:
    // The one setter of the three that speaks, so a caller that sets path, mode and lock gets one
    // message.
    void SetBasePath(const std::string&) override { SayUnavailable("The document-type manager"); }
    void SetSourcesMode(int) override {}
    void SetLocked(bool) override {}
};

class UnavailablePackageInstaller : public IKyFilePack {
public:
    bool Install(const std::string&, KyDataSources&, KySubjectArea*) override {
        SayUnavailable("The package installer");
        return false;
    }
};

class PlainMessageForms : public IKyMessageForms {
public:
    void ShowWarningForm(KyUIForm*, const std::string& text) override { ShowMessage(text); }
    bool ConfirmBox(KyUIForm*, const std::string& text) override {
        // The plain box offers no choice, so the text itself has to tell the user which answer is
        // taken.
        ShowMessage(text + "\nThe confirmation form is not available in this version of the "
                           "program: the answer is No.");
        return false;
    }
};

class UnavailableParts : public IKyUIParts {
public:
    std::unique_ptr<IKyWizControl> MakeWizard() override {
        // Making a part shows nothing; the message waits until the part is used.
        return std::make_unique<UnavailableWizard>();
    }
    std::unique_ptr<IKyScheduleDialog> MakeScheduleDialog() override {
        return std::make_unique<UnavailableScheduleDialog>();
    }
    std::unique_ptr<IKyDirTreeView> MakeFolderTree(TControl*, KyDataModule&) override {
        return std::make_unique<UnavailableFolderTree>();
    }
    std::unique_ptr<IKyDSManager> MakeTypeManager(TControl*, const std::string&) override {
        return std::make_unique<UnavailableTypeManager>();
    }
    std::unique_ptr<IKyFilePack> MakePackageInstaller() override {
        return std::make_unique<UnavailablePackageInstaller>();
    }
    IKyMessageForms& MessageForms() override { return forms_; }

private:
    PlainMessageForms forms_;
};

} // namespace

std::unique_ptr<IKyUIParts> MakeUnavailableParts() {
    return std::make_unique<UnavailableParts>();
}
