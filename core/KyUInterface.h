// The application interface: the one object through which the control centre and the HTTP
// server reach the application core. It owns the data module (and with it the kernel), the
// options and the control centre's zone forms, and offers every zone operation behind one gate.
// Everything runs on the main thread except the reads listed for connection threads, which
// see the catalogue only through copies taken under the kernel lock.
#pragma once

#include "core/KyUIDialogs.h"
#include "kernel/KyDbStat.h"
#include "kernel/KyObject.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class KyDataModule;
class KyOptions;
class KyQueryProxy;
class KyRecBlock;
class KySubjectArea;
class KyUIForm;
class TControl;
class TIDList;
class TStringList;

// The version the settings key is named after when Language\English.lng gives none; the same
// as the shipped English.lng's VERSION.
inline constexpr const char* kBuiltInVersion = "4.5.0";

// Process-wide values the application interface sets at construction, beside the switches'
// flags of the program definition (DebugFailedFiles, DebugDescList, DebugRequests).
extern double ProgramStartTime; // TDateTime of construction, for the schedule's due test
extern IKyWizControl* WizControl;

class KyUInterface : public KyObject {
public:
    // mainForm none: the headless run, where no notification is bound and dialogs have no
    // owner. arguments: the program's command-line arguments after its own name, read for
    // the switches "/DEBUG_FAILED_FILES", "/DEBUG_DESCLIST", "/DEBUG_1" and "/Service" (any
    // letter case). parts none: the program's own stand-ins (MakeUnavailableParts).
    KyUInterface(KyUIForm* mainForm, int mode, const std::string& appName,
                 const std::vector<std::string>& arguments = {},
                 std::unique_ptr<IKyUIParts> parts = nullptr);
    // Saves the options; frees the forms, the data module and the kernel.
    ~KyUInterface();
    KyUInterface(const KyUInterface&) = delete;
    KyUInterface& operator=(const KyUInterface&) = delete;

    // Attachments made by the main window after construction.
    void SetTreeView(TControl* treeView);
    void SetListView(TControl* listView);

    // Zone operations of the control centre, on the main thread.
    // Refuses, with a warning, while the configuration failed, a process runs or an
    // operation is busy.
    bool CanPerform();
    void NewDataBaseWizard();
    void EditDataBaseWizard(const std::string& zone);
    void UpdateDataBase(const std::string& zone);
    void Stop();
    // Asks first; false when the zone is unknown, in use, the answer is No or the drop fails.
    bool DeleteDataBase(const std::string& zone);
    // The name the attached zone got; empty when it was not attached.
    std::string AttachDataBase(const std::string& folder);
    bool DetachDataBase(const std::string& zone);
    // The zone's schedule edited in the schedule dialog: the zone's record and its [DataBase]
    // section take the new text on OK.
    bool EditSchedule(const std::string& zone);
    // The zone's record and its [DataBase] section take the schedule; false for an unknown
    // zone.
    bool SetSchedule(const std::string& zone, const std::string& schedule);
    std::string GetScheduleText(const std::string& schedule);
    void ShowZoneFolders(const std::string& zone, int checkMode);
    void ShowDataSources(const std::string& zone, int sourcesMode);
    // True when the package was installed.
    bool InstallPack(const std::string& file);
    // True when the type was removed.
    bool UnplugDataSource(const std::string& type);

    // Zone information; GetDataBaseNames and GetDataBaseInfo also on connection threads.
    void GetDataBaseNames(TStringList& names) const;
    // A copy of the zone's statistics; none for an unknown zone.
    std::optional<KyDbStat> GetDataBaseInfo(const std::string& zone) const;
    // Whether the zone's record store fails its checks now (each one is logged).
    bool ZoneIsDamaged(const std::string& zone) const;
    int GetProcessState() const;
    // Left as it was for a state without a name.
    void GetProcessStateName(std::string& text) const;
    // "<percent>%" while a new zone is indexed, else empty.
    void GetProgressText(std::string& text) const;
    // The kernel's subject area named by the option CurrentSA, looked up at each call.
    KySubjectArea* GetSubjectArea() const;

    // The zone's redirect table, the list "RedirectTable" of its database.ini. RedirectPath
    // also runs on connection threads.
    void ReadRedirectTable(const std::string& zone, TStringList& table) const;
    void WriteRedirectTable(const std::string& zone, const TStringList& table) const;
    // Drops the lines "<folder>|file://<folder>" that earlier versions added for the include
    // folders (no browser opens a file:// link from a page) and adds none: a document whose
    // folder has no line is opened through the server.
    void UpdateRedirectTable(const std::string& zone);
    // A document's path through the redirect table: the address of the first line whose
    // folder is the path's folder or one above it (whole folders only), and the rest of the
    // path after that folder; none when no line applies.
    struct RedirectedPath {
        std::string Address;
        std::string Rest;
    };
    std::optional<RedirectedPath> RedirectPath(const std::string& zone,
                                               const std::string& path) const;
    // The same through a table read once for many paths, such as a result page's.
    static std::optional<RedirectedPath> RedirectPath(const TStringList& table,
                                                      const std::string& path);

    // Search, on connection threads.
    // The data module's search status (1 done, 148 no term known, 4103, 0 unknown zone ...).
    int ExecQuery(KyQueryProxy& query);
    // Ordered by the zone's sort index of that field, reversed when descending.
    void SortResults(const std::string& zone, TIDList& ids, bool descending,
                     const std::string& key);

    std::string InitText;
    int Mode = 0;
    std::unique_ptr<KyOptions> Settings;
    KySubjectArea* CurrentArea = nullptr; // the kernel's
    bool ConfigFailed = false;
    bool Busy = false;
    bool Scheduled = false;
    bool UnderService = false;
    KyUIForm* MainForm = nullptr;
    std::unique_ptr<IKyDirTreeView> FolderTree;
    std::unique_ptr<IKyDSManager> TypeManager;
    std::unique_ptr<KyRecBlock> ScopeInclude;
    std::unique_ptr<KyRecBlock> ScopeExclude;
    std::unique_ptr<KyRecBlock> WizardInclude;

private:
    void ReadSwitches(const std::vector<std::string>& arguments);
    void LocaliseFieldTitles();
    // The zone's database.ini, from a copy of its catalogue entry; empty for an unknown zone.
    std::string ZoneIniPath(const std::string& zone) const;
    void ShowPlainMessage(const std::string& key) const;
    IKyMessageForms& Forms() const { return parts_->MessageForms(); }

    std::unique_ptr<IKyUIParts> parts_;
    std::unique_ptr<KyDataModule> dataModule_;
    std::unique_ptr<IKyWizControl> wizard_;
    std::unique_ptr<IKyScheduleDialog> scheduleDialog_;
};
