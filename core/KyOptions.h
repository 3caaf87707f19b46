// The program's settings: the HTTP server's address, port and templates folder, the service
// account, the look of result pages, the defaults for new zones, the language and the
// control centre's on/off options, all under the program key. The values the HTTP server's
// connection threads read while serving are kept under the options' own lock; every other
// field belongs to the main thread.
#pragma once

#include "core/InOrderWorker.h"
#include "platform/win/WinRegistry.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

inline constexpr int OPT_AUTOSTART = 0x02;
inline constexpr int OPT_START_HIDDEN = 0x08;
inline constexpr int OPT_MINIMIZE_TO_TRAY = 0x10;
inline constexpr int OPT_HOST_IS_COMPUTER_NAME = 0x20;
inline constexpr int OPT_RUN_AS_SERVICE = 0x40;
inline constexpr int OPT_NEED_LOGIN = 0x80;

// The result pages' sort field until one is chosen (with order 1: newest first).
inline constexpr const char* kStartSortRec = "DATE";

class KyOptions {
public:
    // Start values, the load (the program's hive, else HKEY_LOCAL_MACHINE, then written to
    // the save places) and the host rule. The mode is always 0 in this system.
    explicit KyOptions(int mode);
    // Saves, when anything changed.
    ~KyOptions();
    KyOptions(const KyOptions&) = delete;
    KyOptions& operator=(const KyOptions&) = delete;

    // -1 when the hive has no key Common (nothing read then), else 0.
    int Load(HKEY hive);
    // Writes every stored value while Saved is clear, then sets it.
    void Save();

    bool GetAutoStart() const { return (Options & OPT_AUTOSTART) != 0; }
    bool GetStartHidden() const { return (Options & OPT_START_HIDDEN) != 0; }
    bool GetMinimizeToTray() const { return (Options & OPT_MINIMIZE_TO_TRAY) != 0; }
    bool GetHostIsComputerName() const { return (Options & OPT_HOST_IS_COMPUTER_NAME) != 0; }
    bool GetRunAsService() const { return (Options & OPT_RUN_AS_SERVICE) != 0; }
    bool GetNeedLogin() const { return (Options & OPT_NEED_LOGIN) != 0; }
    // Each gives the bit's new state.
    bool SetStartHidden(bool on);
    bool SetMinimizeToTray(bool on);
    bool SetNeedLogin(bool on);
    bool SetHostIsComputerName(bool on);
    // The bit changes only when the autostart entry was written or removed.
    bool SetAutoStart(bool on);
    // Starts QkyService of the program folder with /INSTALL /SILENT or /UNINSTALL /SILENT
    // and returns at once with the bit set as asked: the install runs systemctl, which must
    // not hold the window. Runs go one after another in the order asked. A run that could not
    // start or ended with a status other than 0 goes to the program log; once the last run
    // is over, the bit is what the runs left on the system, saved if it went back. After each
    // run OnServiceCommandEnd runs on the main thread.
    bool SetRunAsService(bool on);
    std::function<void(bool done, const std::string& failure)> OnServiceCommandEnd;

    // Read by connection threads: each call takes the lock, texts are copies.
    int DocsOnPage() const;
    int PagesInList() const;
    int TextStrings() const;
    std::string SelStart() const;
    std::string SelStop() const;
    std::string DefaultSortRec() const;
    int DefaultSortOrder() const;
    std::string MetaContentCharset() const;
    std::string CurrentSA() const;
    void SetDocsOnPage(int value);
    void SetPagesInList(int value);
    void SetTextStrings(int value);
    void SetSelStart(const std::string& value);
    void SetSelStop(const std::string& value);
    void SetDefaultSortRec(const std::string& value);
    void SetDefaultSortOrder(int value);
    void SetMetaContentCharset(const std::string& value);
    void SetCurrentSA(const std::string& value);

    // Linux stands in for the NT family: the service host, logons and impersonation exist.
    bool IsNT = true;
    bool NotFound = false;
    bool NoSettings = false;
    bool Saved = true;

    int Options = 0;
    std::string Host;
    std::string HtmlTemplatesDir;
    int Port = 1010;
    int MaxTimeout = 120;
    // Seconds the server gives a connection to send its request head, and a command to wait
    // for its turn when every place is taken.
    int HeadTimeout = 10;
    int CommandWait = 5;
    // What one client address may hold at once: connections, and commands waiting for a place.
    int ConnectionsPerAddress = 64;
    int WaitingPerAddress = 8;
    std::string Domain;
    std::string User;
    // Clear in memory only; stored sealed for this machine.
    std::string Password;
    std::string CurrentDataServer;
    std::string DefaultShedule = "Never";
    std::string DefaultLanguage = "English";

private:
    mutable std::mutex lock_;
    int docsOnPage_ = 10;
    int pagesInList_ = 5;
    int textStrings_ = 4;
    std::string selStart_ = "<font color='red'>";
    std::string selStop_ = "</font>";
    std::string defaultSortRec_ = kStartSortRec;
    int defaultSortOrder_ = 1;
    std::string metaContentCharset_;
    std::string currentSA_;
    // Outcomes of service runs that end after the options are gone are dropped.
    struct ServiceRuns {
        int pending = 0;
        bool installed = false; // as the completed runs left the system
    };
    std::shared_ptr<ServiceRuns> serviceRuns_ = std::make_shared<ServiceRuns>();
    InOrderWorker serviceWorker_;
};

// The computer's name (at most 299 characters).
std::string GetComputerNameText();

// What the product's installer writes for the options, never over a value already set: the
// start values at their places when Config\Common is missing, the templates folder
// <program folder>\Html and the pages' charset windows-1251.
void InstallOptions();
