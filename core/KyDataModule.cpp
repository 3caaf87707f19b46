/*
 * Turns requests about zones into command texts for the kernel and hands back their sets and
 * statuses. A command kind picks a format, its places are filled with the arguments, and the
 * kernel runs the text on a connection the caller opened; a set it gives stays open until
 * FreeResult. Creating and dropping a zone go through a short-lived connection to "Kernel" and
 * then tell MainHandler, while a zone's folders are read and changed directly in the kernel's
 * DataBases under its lock. Connections kept by searches are closed before a zone is dropped or
 * detached and before the kernel itself goes.
 */
#include "core/KyDataModule.h"

#include "core/KyDataSources.h"
#include "kernel/Appdef.h"
#include "kernel/KyLog.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/ProcessHeap.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"

#include <chrono>
#include <cmath>
#include <thread>

KyDataModule* DataModule = nullptr;

namespace {

// With selects false the handle is never fetched, so such a kind reports through its status alone.
struct CommandKind {
    int kind;
    const char* format;
    bool selects;
};

// The places of a kind are "%s", filled in order; a path or descriptor always stands between
// double quotes so that blanks and keywords inside it stay part of the value.
const CommandKind kCommandKinds[] = {
    {2, "SELECT Desc,Type,Data1,Data2 FROM %s WHERE Type=%s AND Name=\"%s\"", true},
    {3, "SELECT RData FROM %s.tbDoc WHERE Desc=\"%s\"", true},
    {4, "SELECT Name,Desc,Type,Data1,Data2 FROM %s.tbDescs WHERE Type=%s AND Name=\"%s\"", true},
    {7, "DROP BASE %s", false},
    {8, "SELECT IDD FROM Server WHERE RData=%s", true},
    {9, "SELECT RData FROM Storage.tbStorage  WHERE IDD=%s AND Name=DD", true},
    {10, "SELECT RData FROM Storage.tbStorage WHERE IDD=%s", true},
    {11, "SELECT RData FROM Storage.tbStorage WHERE IDD=%s AND Name=%s", true},
    {12, "SELECT RData FROM Storage.tbStorage WHERE Name=%s", true},
    {13, "SELECT Count FROM Storage.tbStorage", true},
    {16, "DELETE * FROM Storage.tbStorage WHERE IDD=%s", false},
    {141, "SELECT IDD   FROM Storage.tbStorage WHERE IDD=%s AND Flags=DF_ACTIVE", true},
};

// Each "%s" in turn takes the next argument (empty once they run out); nothing else in the
// format is read, so a translated text with stray "%" signs cannot do harm.
std::string FillPlaces(const std::string& format, const std::vector<std::string>& arguments) {
    std::string text;
    text.reserve(format.size() + 64);
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            // Arguments are copied without being scanned again, so a "%s" inside a path stays as
            // it is. Kind 3 with "Z" and "C:\a" gives SELECT RData FROM Z.tbDoc WHERE Desc="C:\a";
            // arguments beyond the last place are ignored.
            if (next < arguments.size())
                text += arguments[next];
            ++next;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

// A kind's command with its places filled, run on the connection; a listed kind hands its ID
// list to the kernel whole.
KyCommandResult RunKind(KyKernel& kernel, int kind, int connection,
                        const std::vector<std::string>& places, const TIDList* listed) {
    KyCommandResult result;
    if (connection == 0)
        return result;
    for (const CommandKind& entry : kCommandKinds) {
        if (entry.kind != kind)
            continue;
        const std::string text = FillPlaces(entry.format, places);
        const int handle =
            listed ? kernel.ExecSQL(connection, text, *listed) : kernel.ExecSQL(connection, text);
        // Taken before Fetch, so this is the status right after the command; a fetch that fails
        // shows only as a null set.
        result.Status = kernel.GetLastResult(connection);
        if (entry.selects && handle != 0 && !kernel.Fetch(handle, result.Set))
            result.Set = nullptr;
        return result;
    }
    return result;
}

// A date and time as the information texts show it: the date alone for a value without a
// time of day, the time alone for a value below one day.
std::string DateTimeText(double value) {
    // For example, 45000.5 keeps date and time, 45000 only the date and 0.25 only the time. The
    // test for a value below 1 comes before the one for a whole number, so 0 counts as a time. A
    // text without a blank has only one part and is returned as it is.
    const std::string text = DateTimeToStr(value);
    const size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return text;
    if (value < 1)
        return text.substr(blank + 1);
    if (value == std::floor(value))
        return text.substr(0, blank);
    return text;
}

// A double quote inside a value would end its quoted place early, and the rest would be read as
// part of the command.
bool CarriesInCommand(const std::string& value) {
    return value.find_first_of("\"\r\n") == std::string::npos;
}

} // namespace

// DataBases and SubjectAreas are borrowed from the kernel, so they are valid only as long as
// Kernel is. The failed files log is deleted here because WriteFailedFilesLog only appends: it
// holds the entries since the last data module was made.
KyDataModule::KyDataModule(const std::string& initText)
    : DescList(std::make_unique<TStringList>()), IDList(std::make_unique<TIDList>()),
      InitText(initText), Stat(std::make_unique<KyDbStat>()),
      Kernel(std::make_unique<KyKernel>(initText)) {
    DataBases = Kernel->DataBases.get();
    SubjectAreas = Kernel->SubjectAreas.get();
    types_ = std::make_shared<KyDataSources>(std::string());
    // Indexing frees buffers of tens of megabytes (block caches, blocks read whole for the
    // posting file): they must not stay resident for the rest of the process.
    ReturnLargeBlocksWhenFreed();
    DeleteFileA(ProgramDir + "\\FailedFiles.log");
    // The first module made becomes the global one; a further one leaves it in place, and the
    // destructor clears the pointer only if it is its own.
    if (!DataModule)
        DataModule = this;
}

KyDataModule::~KyDataModule() {
    // Must happen in the body, while Kernel still exists: members are destroyed after it. The
    // empty name means the connections to all zones.
    CloseSearchConnections(std::string());
    if (DataModule == this)
        DataModule = nullptr;
}

KyCommandResult KyDataModule::RunCommand(int kind, int connection, const std::string& first,
                                         const std::string& second, const std::string& third) {
    // Three places are passed whatever the kind needs; unused ones are empty and FillPlaces drops
    // them.
    return RunKind(*Kernel, kind, connection, {first, second, third}, nullptr);
}

KyCommandResult KyDataModule::RunCommand(int kind, int connection, const TIDList& listed) {
    // With no places given, "WHERE IDD=%s" is sent as "WHERE IDD=" and the IDs travel beside the
    // text.
    return RunKind(*Kernel, kind, connection, {}, &listed);
}

void KyDataModule::FreeResult(KyDataSet* set) {
    if (set)
        Kernel->CloseHandle(set->Id);
}

void KyDataModule::FreeResults(std::vector<KyDataSet*>& sets) {
    // Null entries are allowed, since FreeResult skips them. The vector is emptied afterwards so
    // that no pointer to a closed set stays behind.
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
        FreeResult(*it);
    sets.clear();
}

bool KyDataModule::CreateBase(const std::string& name, const std::string& parent,
                              const std::string& title, const std::string& server,
                              const std::string& subjectArea) {
    // The accounts file and the protocol separate items with "," and "$".
    if (!IsPlainZoneName(name) || name.find_first_of(",$") != std::string::npos)
        return false;
    const std::string folder = parent.empty() ? DefaultDBPath : parent;
    for (const std::string* value : {&folder, &title, &server, &subjectArea})
        if (!CarriesInCommand(*value))
            return false;
    // The subject area must be known and have its words, because KeyLength is taken from them
    // before the zone is made.
    KySubjectArea* area = Kernel->FindSubjectArea(subjectArea);
    if (!area || !area->Words())
        return false;
    KeyLength = area->Words()->MaxWordLen;
    const int kc = Kernel->Connect("Kernel");
    if (kc == 0)
        return false;
    const std::string command = FillPlaces(
        "CREATE BASE \"%s\" ON \"%s\" WHERE TITLE=\"%s\" AND SERVER=\"%s\" AND SA=\"%s\"",
        {name, folder, title, server, subjectArea});
    // Success is read from the return value of ExecSQL here, whereas DropBase reads the
    // connection's status.
    const bool created = Kernel->ExecSQL(kc, command) == 1;
    if (created) {
        if (MainHandler) {
            KyDbStat stat;
            stat.Name = name;
            MainHandler(1, stat);
        }
        // A log already kept under this name is removed, so the new zone does not continue it.
        KyDBLog log(Kernel.get(), name);
        log.DeleteFile();
    }
    Kernel->Disconnect(kc);
    return created;
}

bool KyDataModule::DropBase(const std::string& name) {
    // A zone with a connection open is never dropped: the one searches keep goes first.
    CloseSearchConnections(name);
    // The command runs on "Kernel" and not on the zone, as a connection to the zone would itself
    // prevent the drop.
    const int kc = Kernel->Connect("Kernel");
    if (kc == 0)
        return false;
    const bool dropped = RunCommand(7, kc, name).Status == 1;
    if (dropped && MainHandler) {
        KyDbStat stat;
        stat.Name = name;
        MainHandler(2, stat);
    }
    Kernel->Disconnect(kc);
    return dropped;
}

int KyDataModule::AttachBase(const std::string& folder) {
    return Kernel->AttachDataBase(folder);
}

int KyDataModule::DetachBase(const std::string& name) {
    // As in DropBase, the connection kept by searches is given up before the kernel is asked to
    // let go of the zone.
    CloseSearchConnections(name);
    return Kernel->DetachDataBase(name);
}

std::optional<KyDbStat> KyDataModule::FindBase(const std::string& name) {
    KyDataBaseInfo info;
    if (!Kernel->GetDataBaseInfo(name, info))
        return std::nullopt;
    return info.Stat;
}

void KyDataModule::SaveStatistics(const std::string& name, const KyDbStat& stat) {
    Kernel->SetStatistics(name, stat);
}

int KyDataModule::GetBaseScope(const std::string& name, KyRecBlock& include, KyRecBlock& exclude,
                               std::string& folder) {
    std::lock_guard<TCriticalSection> guard(Kernel->Lock);
    const KyDataBase* database = DataBases->Find(name);
    // For an unknown zone the result is 0 and the caller's blocks and folder are left untouched.
    if (!database)
        return 0;
    include.Assign(*database->DescInclude);
    exclude.Assign(*database->DescExclude);
    folder = database->Folder;
    return 1;
}

int KyDataModule::SetBaseScope(const std::string& name, const KyRecBlock& include,
                               const KyRecBlock& exclude) {
    std::lock_guard<TCriticalSection> guard(Kernel->Lock);
    KyDataBase* database = DataBases->Find(name);
    if (!database)
        return 0;
    database->DescInclude->Assign(include);
    database->DescExclude->Assign(exclude);
    // Saved under the same lock as the two assignments, so no other holder of the lock sees new
    // folders that are not yet written.
    database->SaveIni();
    return 1;
}

std::string KyDataModule::FormatBaseInfo(const std::string& name, const std::string& format) {
    std::string folders;
    double lastUpdate = 0;
    {
        // The lock covers only the gathering of folders and time; the text is put together after
        // it is released. An unknown zone gives just its name, without the format.
        std::lock_guard<TCriticalSection> guard(Kernel->Lock);
        const KyDataBase* database = DataBases->Find(name);
        if (!database)
            return name;
        for (int i = 0; i < database->DescInclude->Count(); ++i)
            folders += "  " + database->DescInclude->Get(i)->Title + "\r\n";
        lastUpdate = database->Stat.TimeLastUpdate;
    }
    return FillPlaces(format, {name, folders, DateTimeText(lastUpdate)});
}

void KyDataModule::FireEvent(int code, const KyDbStat& stat) {
    // The wizard hears of an event before the main window; either handler may be unset.
    if (WizardHandler)
        WizardHandler(code, stat);
    if (MainHandler)
        MainHandler(code, stat);
}

void KyDataModule::Throttle() const {
    if (Throttled)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WriteFailedFilesLog(const std::string& text) {
    if (!DebugFailedFiles)
        return;
    std::string linuxPath;
    if (!WinPathToLinux(ProgramDir + "\\FailedFiles.log", linuxPath))
        return;
    // One whole line per entry, written in one append.
    std::string line = DateTimeToStr(Now()) + "  " + text;
    // A break inside the text would split the entry, so "a\r\nb" is written as "a  b" with two
    // blanks.
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    // The error is not looked at: an entry that cannot be written is dropped and the caller goes
    // on.
    DWORD error = 0;
    AppendToFile(linuxPath, line + "\r\n", error);
}
