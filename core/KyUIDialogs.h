// The control centre's forms that the application interface opens: the search-zone wizard, the
// update schedule, the folder tree, the document-type manager, the package installer and the
// warning and confirmation forms. The application interface reaches each through one of these
// small interfaces; the control centre supplies the real forms through IKyUIParts.
#pragma once

#include <functional>
#include <memory>
#include <string>

class KyDataModule;
class KyDataSources;
class KyObject;
class KyRecBlock;
class KySubjectArea;
class KyUIForm;
class TControl;

// The search-zone wizard controller.
class IKyWizControl {
public:
    virtual ~IKyWizControl() = default;
    // An empty zone name starts a new zone; include is the list the wizard's folder page edits.
    virtual void Start(const std::string& zone, KyRecBlock& include) = 0;
    // The folder page then offers only the network source's root.
    virtual void SetNetworkOnly(bool networkOnly) = 0;
    // The index server and subject area a new zone gets.
    virtual void SetDefaults(const std::string& dataServer, const std::string& subjectArea) = 0;
    // The application interface's gate: the wizard's preview and run start only when it
    // passes, so that neither nests inside another process.
    virtual void SetGate(const std::function<bool()>& /*canPerform*/) {}
};

// The update schedule dialog.
class IKyScheduleDialog {
public:
    virtual ~IKyScheduleDialog() = default;
    // Shown modally on owner (none: centred on the screen); true on OK, with schedule
    // replaced by the dialog's.
    virtual bool Edit(KyUIForm* owner, const std::string& zone, std::string& schedule) = 0;
    // The schedule string as a person reads it.
    virtual std::string ScheduleText(const std::string& schedule) = 0;
};

// The folder tree of the Directories page.
class IKyDirTreeView {
public:
    virtual ~IKyDirTreeView() = default;
    virtual void Clear() = 0;
    // Loops test ProcessStopFlag between steps. A tick-box click edits the lists in place.
    virtual void Fill(const std::string& rootCaption, KyRecBlock& include, bool networkOnly,
                      int checkMode, KyRecBlock& exclude) = 0;
};

// The manager of the document-type list.
class IKyDSManager {
public:
    virtual ~IKyDSManager() = default;
    // A zone folder, or empty for the program-wide document types.
    virtual void SetBasePath(const std::string& path) = 0;
    virtual void SetSourcesMode(int mode) = 0;
    virtual void SetLocked(bool locked) = 0;
    // Fills the list again from the set, keeping its marks.
    virtual void RefreshList() {}
    // The item of the list's selected row, or none.
    virtual KyObject* SelectedItem() const { return nullptr; }
};

// The plug-in package installer.
class IKyFilePack {
public:
    virtual ~IKyFilePack() = default;
    // True when the package was installed into types.
    virtual bool Install(const std::string& file, KyDataSources& types, KySubjectArea* area) = 0;
};

// Every warning goes through one message form, every yes-or-no question through one
// confirmation form. An owner of none centres the form on the screen.
class IKyMessageForms {
public:
    virtual ~IKyMessageForms() = default;
    virtual void ShowWarningForm(KyUIForm* owner, const std::string& text) = 0;
    // True on OK.
    virtual bool ConfirmBox(KyUIForm* owner, const std::string& text) = 0;
};

// What makes the forms above.
class IKyUIParts {
public:
    virtual ~IKyUIParts() = default;
    virtual std::unique_ptr<IKyWizControl> MakeWizard() = 0;
    virtual std::unique_ptr<IKyScheduleDialog> MakeScheduleDialog() = 0;
    virtual std::unique_ptr<IKyDirTreeView> MakeFolderTree(TControl* treeView,
                                                           KyDataModule& module) = 0;
    virtual std::unique_ptr<IKyDSManager> MakeTypeManager(TControl* listView,
                                                          const std::string& zonePath) = 0;
    virtual std::unique_ptr<IKyFilePack> MakePackageInstaller() = 0;
    // Lives as long as the parts.
    virtual IKyMessageForms& MessageForms() = 0;
};

// The program's own parts while the control centre's forms do not exist yet: an operation
// whose form is missing says so in a plain message box and does nothing; a warning shows its
// text there; a question is answered No, so nothing is deleted or unplugged without a yes.
std::unique_ptr<IKyUIParts> MakeUnavailableParts();
