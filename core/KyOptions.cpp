/*
 * Keeps the program's settings in memory and in the registry. Construction loads them from
 * AppRootKey, or from HKEY_LOCAL_MACHINE when the first hive has none, and Save, which the
 * destructor calls too, writes them back only while Saved is false. On/off settings are bits of
 * Options, and the values behind the locking get and set methods share lock_. The autostart switch
 * changes the system at once, while the service switch hands its command to a worker and takes the
 * result back on the main thread. InstallOptions fills in start values that are still empty.
 */
#include "core/KyOptions.h"

#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinCrypt.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinProcess.h"
#include "platform/win/WinStartup.h"

namespace {

std::string CommonKey() {
    return ProgramKey() + "\\Config\\Common";
}

std::string BrowserKey() {
    return ProgramKey() + "\\Config\\Browser";
}

// A key that exists but cannot be opened for reading counts as missing too.
bool KeyExists(HKEY hive, const std::string& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(hive, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

// A number above 0 replaces the value; anything else leaves it.
void TakePositive(int read, int& value) {
    if (read > 0)
        value = read;
}

// Unlike TakePositive, an empty read does not keep the old value but puts the start value in its
// place.
void TakeOrDefault(const std::string& read, std::string& value, const char* start) {
    value = read.empty() ? start : read;
}

// Gives back the state of the bit after the change, which the setters return as their result.
int SetBit(int& options, int bit, bool on) {
    options = on ? (options | bit) : (options & ~bit);
    return (options & bit) != 0;
}

// The log entry is written before the box is shown, so it does not depend on the user closing the
// box.
void ReportFailure(const std::string& text) {
    WriteAppLog(text);
    MessageBoxA(nullptr, text, AppName, MB_OK | MB_ICONERROR);
}

} // namespace

// Empty when the system gives no name; a longer name is cut to its first 299 characters.
std::string GetComputerNameText() {
    std::string name;
    if (!GetComputerNameA(name))
        return std::string();
    return name.substr(0, 299);
}

KyOptions::KyOptions(int) {
    // Load gives -1 when the hive has no Common key. The machine-wide settings then serve as the
    // start values, and with none there either the members keep the values they were built with.
    if (Load(AppRootKey) == -1) {
        NotFound = true;
        if (Load(HKEY_LOCAL_MACHINE) == -1)
            NoSettings = true;
        else if (HtmlTemplatesDir.empty())
            HtmlTemplatesDir = ProgramDir + "\\Html";
        // A Load that succeeded has set Saved, which would turn the Save below into a no-op.
        // Writing here gives AppRootKey its own settings, so the next start finds them there.
        Saved = false;
        Save();
    }
    // Done after the Save above, so that save writes Host as it was loaded and not the name put in
    // here. LOCALHOST in any letter case is replaced as well as an empty host.
    if (Host.empty() || AnsiSameText(Host, "LOCALHOST"))
        Host = GetHostIsComputerName() ? GetComputerNameText() : "localhost";
}

KyOptions::~KyOptions() {
    Save();
}

// The hive given does not decide every source: the templates folder, the account, the password and
// the current data server and subject area come from HKEY_LOCAL_MACHINE in both cases, and DBPath
// from AppRootKey.
int KyOptions::Load(HKEY hive) {
    const std::string pk = ProgramKey();
    const std::string common = CommonKey();
    const std::string browser = BrowserKey();
    // Checked before the first assignment, so a -1 leaves every member as it was and the
    // constructor can try the next hive.
    if (!KeyExists(hive, common))
        return -1;
    Options = RegReadInt(hive, common, "Options");
    Host = RegReadString(hive, pk, "Host");
    TakePositive(RegReadInt(hive, pk, "Port"), Port);
    TakePositive(RegReadInt(hive, pk, "MaxTimeout"), MaxTimeout);
    TakePositive(RegReadInt(hive, pk, "HeadTimeout"), HeadTimeout);
    TakePositive(RegReadInt(hive, pk, "CommandWait"), CommandWait);
    TakePositive(RegReadInt(hive, pk, "ConnectionsPerAddress"), ConnectionsPerAddress);
    TakePositive(RegReadInt(hive, pk, "WaitingPerAddress"), WaitingPerAddress);
    HtmlTemplatesDir = RegReadString(HKEY_LOCAL_MACHINE, pk, "HtmlTemplatesDir");
    Domain = RegReadString(HKEY_LOCAL_MACHINE, pk, "Domain");
    User = RegReadString(HKEY_LOCAL_MACHINE, pk, "User");
    // A value that is not sealed by this machine is the plain password an administrator
    // typed into the hive; it is sealed at the next save.
    const std::string stored = RegReadString(HKEY_LOCAL_MACHINE, pk, "Password");
    if (stored.empty() || !CryptUnprotectData(stored, Password, CRYPTPROTECT_LOCAL_MACHINE))
        Password = stored;
    {
        // lock_ is a plain mutex, so the get and set methods that take it must not be called
        // inside these blocks.
        std::lock_guard<std::mutex> guard(lock_);
        TakePositive(RegReadInt(hive, browser, "DocsOnPage"), docsOnPage_);
        TakePositive(RegReadInt(hive, browser, "PagesInList"), pagesInList_);
        TakePositive(RegReadInt(hive, browser, "TextStrings"), textStrings_);
    }
    DefaultDBPath = RegReadString(AppRootKey, pk, "DBPath");
    {
        std::lock_guard<std::mutex> guard(lock_);
        defaultSortOrder_ = RegReadInt(hive, browser, "DefaultSortOrder");
        defaultSortRec_ = RegReadString(hive, browser, "DefaultSortRec");
    }
    CurrentDataServer = RegReadString(HKEY_LOCAL_MACHINE, pk, "CurrentDataServer");
    {
        std::lock_guard<std::mutex> guard(lock_);
        currentSA_ = RegReadString(HKEY_LOCAL_MACHINE, pk, "CurrentSA");
        TakeOrDefault(RegReadString(hive, browser, "SelStart"), selStart_, "<font color='red'>");
        TakeOrDefault(RegReadString(hive, browser, "SelStop"), selStop_, "</font>");
        metaContentCharset_ = RegReadString(hive, browser, "MetaContentCharset");
    }
    TakeOrDefault(RegReadString(hive, common, "DefaultShedule"), DefaultShedule, "Never");
    TakeOrDefault(RegReadString(hive, common, "DefaultLanguage"), DefaultLanguage, "English");
    // Memory now matches what was read; a caller that wants it written to another hive must set
    // this back to false.
    Saved = true;
    return 0;
}

// Writes to AppRootKey even when the values were loaded from HKEY_LOCAL_MACHINE; the templates
// folder and the account go to the machine hive, where Load looks for them. DBPath,
// CurrentDataServer and CurrentSA are read by Load but not written here.
void KyOptions::Save() {
    if (Saved)
        return;
    const HKEY hive = AppRootKey;
    const std::string pk = ProgramKey();
    const std::string common = CommonKey();
    const std::string browser = BrowserKey();
    RegWriteInt(hive, common, "Options", Options);
    RegWriteString(hive, pk, "Host", Host);
    RegWriteInt(hive, pk, "Port", Port);
    RegWriteInt(hive, pk, "MaxTimeout", MaxTimeout);
    RegWriteInt(hive, pk, "HeadTimeout", HeadTimeout);
    RegWriteInt(hive, pk, "CommandWait", CommandWait);
    RegWriteInt(hive, pk, "ConnectionsPerAddress", ConnectionsPerAddress);
    RegWriteInt(hive, pk, "WaitingPerAddress", WaitingPerAddress);
    RegWriteString(HKEY_LOCAL_MACHINE, pk, "HtmlTemplatesDir", HtmlTemplatesDir);
    RegWriteString(HKEY_LOCAL_MACHINE, pk, "Domain", Domain);
    RegWriteString(HKEY_LOCAL_MACHINE, pk, "User", User);
    // An empty password is stored as empty, which Load takes as no password. When sealing fails,
    // the value already in the registry stays as it was and the other settings are still saved.
    std::string sealed;
    if (Password.empty())
        RegWriteString(HKEY_LOCAL_MACHINE, pk, "Password", "");
    else if (CryptProtectData(Password, sealed, CRYPTPROTECT_LOCAL_MACHINE))
        RegWriteString(HKEY_LOCAL_MACHINE, pk, "Password", sealed);
    else
        WriteAppLog("The service account's password cannot be sealed for this machine; it "
                    "was not saved");
    {
        std::lock_guard<std::mutex> guard(lock_);
        RegWriteInt(hive, browser, "DocsOnPage", docsOnPage_);
        RegWriteInt(hive, browser, "PagesInList", pagesInList_);
        RegWriteInt(hive, browser, "TextStrings", textStrings_);
        RegWriteInt(hive, browser, "DefaultSortOrder", defaultSortOrder_);
        RegWriteString(hive, browser, "DefaultSortRec", defaultSortRec_);
        RegWriteString(hive, browser, "SelStart", selStart_);
        RegWriteString(hive, browser, "SelStop", selStop_);
        RegWriteString(hive, browser, "MetaContentCharset", metaContentCharset_);
    }
    RegWriteString(hive, common, "DefaultShedule", DefaultShedule);
    RegWriteString(hive, common, "DefaultLanguage", DefaultLanguage);
    Saved = true;
}

// Clearing Saved only marks the change; the registry gets it at the next Save, at the latest from
// the destructor.
bool KyOptions::SetStartHidden(bool on) {
    Saved = false;
    return SetBit(Options, OPT_START_HIDDEN, on);
}

bool KyOptions::SetMinimizeToTray(bool on) {
    Saved = false;
    return SetBit(Options, OPT_MINIMIZE_TO_TRAY, on);
}

bool KyOptions::SetNeedLogin(bool on) {
    return SetBit(Options, OPT_NEED_LOGIN, on);
}

bool KyOptions::SetHostIsComputerName(bool on) {
    return SetBit(Options, OPT_HOST_IS_COMPUTER_NAME, on);
}

// The startup item is changed first and the bit follows only on success, so after a failure the
// bit still tells the old state and the caller gets that state back.
bool KyOptions::SetAutoStart(bool on) {
    if (on == GetAutoStart())
        return on;
    const bool done =
        on ? AddStartupItem(AppName, GetModuleFileNameA(), "/s") : DeleteStartupItem(AppName);
    if (done)
        SetBit(Options, OPT_AUTOSTART, on);
    else
        ReportFailure("Cannot " + std::string(on ? "write " : "remove ") +
                      StartupItemPath(AppName));
    return GetAutoStart();
}

// Returns before the command has run, so the result tells the state asked for; the outcome comes
// later through OnServiceCommandEnd.
bool KyOptions::SetRunAsService(bool on) {
    if (on == GetRunAsService())
        return on;
    // With no run pending, the current state is the one the system has. During a run the bit may
    // already be ahead of the system, so it must not be taken then.
    if (serviceRuns_->pending == 0)
        serviceRuns_->installed = GetRunAsService();
    ++serviceRuns_->pending;
    SetBit(Options, OPT_RUN_AS_SERVICE, on);
    const std::string program = ProgramDir + "\\QkyService";
    const std::string action = on ? "/INSTALL" : "/UNINSTALL";
    // The queued result may arrive after these options are gone. The weak pointer then cannot be
    // locked, and the result is dropped before it touches this object.
    std::weak_ptr<ServiceRuns> runs = serviceRuns_;
    EnsureMessageLoop();
    // Runs overlapping would finish in either order and leave the system unlike the bit.
    serviceWorker_.Post([this, runs, on, program, action] {
        // The worker only runs the command; the options and the run count are changed on the main
        // thread, so they need no lock here.
        DWORD exitCode = 0;
        const bool ran = RunProcessAndWait(program, {action, "/SILENT"}, exitCode);
        QueueOnMainThread([this, runs, on, program, action, ran, exitCode] {
            const auto alive = runs.lock();
            if (!alive)
                return;
            std::string failure;
            // The program must both have started and have ended with 0; otherwise installed keeps
            // the state of the last run that succeeded.
            if (ran && exitCode == 0) {
                alive->installed = on;
            } else {
                const std::string command = QuotePath(program) + " " + action + " /SILENT";
                failure = ran ? "The command " + command + " failed with exit code " +
                                    std::to_string(exitCode)
                              : "The command " + command + " could not be started";
                ReportFailure(failure);
            }
            // The bit follows the last request at once; after its run it tells what the
            // system got.
            if (--alive->pending == 0 && GetRunAsService() != alive->installed) {
                SetBit(Options, OPT_RUN_AS_SERVICE, alive->installed);
                // Without this, Save would return at once and the corrected bit would stay in
                // memory only.
                Saved = false;
                Save();
            }
            // Called for each finished run, after the bit is settled, so the handler sees the
            // final state; the text is empty on success.
            if (OnServiceCommandEnd)
                OnServiceCommandEnd(failure.empty(), failure);
        });
    });
    return GetRunAsService();
}

int KyOptions::DocsOnPage() const {
    std::lock_guard<std::mutex> guard(lock_);
    return docsOnPage_;
}

// Changes the value in memory only; it reaches the registry with the next Save that finds Saved
// false.
void KyOptions::SetDocsOnPage(int value) {
    std::lock_guard<std::mutex> guard(lock_);
    docsOnPage_ = value;
}

int KyOptions::PagesInList() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pagesInList_;
}

void KyOptions::SetPagesInList(int value) {
    std::lock_guard<std::mutex> guard(lock_);
    pagesInList_ = value;
}

int KyOptions::TextStrings() const {
    std::lock_guard<std::mutex> guard(lock_);
    return textStrings_;
}

void KyOptions::SetTextStrings(int value) {
    std::lock_guard<std::mutex> guard(lock_);
    textStrings_ = value;
}

// Returned as a copy made under the lock, so the caller's text stays whole when another thread
// sets a new one.
std::string KyOptions::SelStart() const {
    std::lock_guard<std::mutex> guard(lock_);
    return selStart_;
}

void KyOptions::SetSelStart(const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    selStart_ = value;
}

std::string KyOptions::SelStop() const {
    std::lock_guard<std::mutex> guard(lock_);
    return selStop_;
}

void KyOptions::SetSelStop(const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    selStop_ = value;
}

std::string KyOptions::DefaultSortRec() const {
    std::lock_guard<std::mutex> guard(lock_);
    return defaultSortRec_;
}

void KyOptions::SetDefaultSortRec(const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    defaultSortRec_ = value;
}

int KyOptions::DefaultSortOrder() const {
    std::lock_guard<std::mutex> guard(lock_);
    return defaultSortOrder_;
}

void KyOptions::SetDefaultSortOrder(int value) {
    std::lock_guard<std::mutex> guard(lock_);
    defaultSortOrder_ = value;
}

std::string KyOptions::MetaContentCharset() const {
    std::lock_guard<std::mutex> guard(lock_);
    return metaContentCharset_;
}

void KyOptions::SetMetaContentCharset(const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    metaContentCharset_ = value;
}

std::string KyOptions::CurrentSA() const {
    std::lock_guard<std::mutex> guard(lock_);
    return currentSA_;
}

void KyOptions::SetCurrentSA(const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    currentSA_ = value;
}

void InstallOptions() {
    // The constructor does the work here: it loads what it can and saves it, and the object is
    // dropped at once.
    if (!KeyExists(AppRootKey, CommonKey())) {
        // With no settings anywhere the options write their start values to every place.
        KyOptions options(0);
    }
    const std::string pk = ProgramKey();
    // Each value is written only when it is still empty, so a repeated install keeps what was
    // chosen. The constructor gives this folder its default only when the machine hive had
    // settings, so the other case is met here.
    if (RegReadString(HKEY_LOCAL_MACHINE, pk, "HtmlTemplatesDir").empty())
        RegWriteString(HKEY_LOCAL_MACHINE, pk, "HtmlTemplatesDir", ProgramDir + "\\Html");
    if (RegReadString(AppRootKey, BrowserKey(), "MetaContentCharset").empty())
        RegWriteString(AppRootKey, BrowserKey(), "MetaContentCharset", "windows-1251");
    // Never chosen (the Results page stores SORT_None's text for no sorting): the result
    // pages sort newest first.
    if (RegReadString(AppRootKey, BrowserKey(), "DefaultSortRec").empty()) {
        // The order is written together with the field, so a sort field chosen earlier keeps its
        // own order.
        RegWriteString(AppRootKey, BrowserKey(), "DefaultSortRec", kStartSortRec);
        RegWriteInt(AppRootKey, BrowserKey(), "DefaultSortOrder", 1);
    }
}
