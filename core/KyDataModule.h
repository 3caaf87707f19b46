// The data module: the one object through which the application core drives the kernel. It
// makes and owns the kernel, creates, drops and scopes zones, runs previews and indexing, and
// hands progress to the main window and the wizard. Everything but GetDocChain, RunCommand and
// the copies taken under the kernel lock runs on the main thread.
#pragma once

#include "core/KyKnownDocuments.h"
#include "core/KyZonePositions.h"
#include "kernel/KyDbStat.h"
#include "kernel/KyKernel.h"
#include "kernel/KyRecBlock.h"
#include "kernel/TIDList.h"
#include "platform/vcl/TStringList.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class KyDataSources;
class KyDBLog;
class KyInsertedTraces;
class KyQueryProxy;
class KyQueryWord;
class KySearchBudget;

// What a command kind gives back: its set (kinds that select) and the connection's status.
struct KyCommandResult {
    KyDataSet* Set = nullptr;
    int Status = 0;
};

// Process states of the data module.
inline constexpr int PRC_STATE_NOTHING = 0;
inline constexpr int PRC_STATE_PREVIEW = 1;
inline constexpr int PRC_STATE_INDEX = 2;
inline constexpr int PRC_STATE_UPDATE = 3;
inline constexpr int PRC_STATE_EXTEND = 6;

// Answers of CheckPathAvailable.
inline constexpr int PATH_AVAILABLE = 0x100001;
inline constexpr int PATH_NET_NOT_AVAILABLE = 0x100002;
inline constexpr int PATH_OTHER_ERROR = 0x100003;

class KyDataModule {
public:
    using EventHandler = std::function<void(int code, const KyDbStat& stat)>;

    explicit KyDataModule(const std::string& initText);
    ~KyDataModule();
    KyDataModule(const KyDataModule&) = delete;
    KyDataModule& operator=(const KyDataModule&) = delete;

    // Command kinds. A handle of 0 or an unknown kind runs nothing and gives no set.
    KyCommandResult RunCommand(int kind, int connection, const std::string& first = {},
                               const std::string& second = {}, const std::string& third = {});
    // A kind whose one place is an ID list, handed to the kernel whole instead of as text.
    KyCommandResult RunCommand(int kind, int connection, const TIDList& listed);
    void FreeResult(KyDataSet* set);
    // Last first.
    void FreeResults(std::vector<KyDataSet*>& sets);

    // Zones. A name is one plain folder name without "," or "$"; values holding '"' or a line
    // break are refused, since the command language cannot carry them.
    bool CreateBase(const std::string& name, const std::string& parent, const std::string& title,
                    const std::string& server, const std::string& subjectArea);
    bool DropBase(const std::string& name);
    int AttachBase(const std::string& folder);
    int DetachBase(const std::string& name);
    // A copy of the zone's statistics, taken under the kernel lock.
    std::optional<KyDbStat> FindBase(const std::string& name);
    void SaveStatistics(const std::string& name, const KyDbStat& stat);
    int GetBaseScope(const std::string& name, KyRecBlock& include, KyRecBlock& exclude,
                     std::string& folder);
    int SetBaseScope(const std::string& name, const KyRecBlock& include, const KyRecBlock& exclude);
    // The format's "%s" places take the name, the folder lines and the last update's time.
    std::string FormatBaseInfo(const std::string& name, const std::string& format);
    void FireEvent(int code, const KyDbStat& stat);

    // Preview and indexing.
    bool Update(const std::string& name);
    int Preview(int mode, const std::string& name, const KyRecBlock& include,
                const KyRecBlock& exclude, KyDataSources& zoneTypes);
    // Raises the insert error after the connections and the log are closed.
    int Indexing(int mode, const std::string& name, const KyRecBlock& include,
                 const KyRecBlock& exclude, KyDataSources& zoneTypes);
    // The document's innermost descriptor (a file path), with the chain's sets left open in
    // sets for the caller to free; false for a document whose file the zone's folders do not
    // hold. folders, when given, gets those folders as full paths, against which the caller
    // checks the file it opens. Runs on connection threads.
    bool GetDocChain(const std::string& name, int id, std::string& descriptor,
                     std::vector<KyDataSet*>& sets, std::vector<std::string>* folders = nullptr);
    void ReloadTypes();
    // The program-wide types as they stand: a reader keeps its set until it lets it go.
    std::shared_ptr<KyDataSources> GetTypes() const;
    // Swaps in a changed set; readers holding the old one keep it.
    void SetTypes(std::shared_ptr<KyDataSources> types);
    void Throttle() const;

    // Search, on connection threads. Search gives 1 done, 148 no term known, 4103 the zone's
    // index server has no driver, 0 unknown zone or subject area, else the status of the first
    // lookup that failed: never a partial answer.
    int Search(KyQueryProxy& proxy);
    // Keeps the IDs whose record is active; 1, or the status of a failed lookup.
    int CheckActive(int zc, TIDList& ids);
    void RangeLookup(int zc, const std::string& zone, KyQueryWord& term);
    // Before the terms combine: each phrase term's IDs become those of its active documents
    // that hold the phrase, among the IDs that can decide a group holding it. 1, the status
    // of a failed active check, or kQueryTooComplex when the work would pass the budget.
    int CheckPhrases(int zc, const KySubjectArea& area, KyQueryProxy& proxy,
                     KySearchBudget& budget);
    // Makes the zone's Positions.KYP for its subject area's default field from the stored
    // texts, once the record store has stood still a moment; the phrase check then reads only
    // the texts whose traces may hold a phrase. False, logged, when none was made. The traces
    // an indexing run made of the documents it stored are taken as they are, where they hold
    // the documents that end the store.
    bool MakePhrasePositions(const std::string& zone, KyInsertedTraces* inserted = nullptr);
    // The traces an indexing run of the zone makes as it stores documents; null when the zone
    // has no field to trace.
    std::unique_ptr<KyInsertedTraces> TraceInserts(const std::string& zone) const;
    // The next phrase check of the zone looks at its Positions.KYP and record store at once.
    void ForgetPhrasePositions(const std::string& zone);
    // Reads every entry of the zone's record store: 1 when all pass their checks, else the
    // status of the first that failed (IsZoneDamage), or 0 when the zone cannot be opened.
    int CheckStore(const std::string& zone);
    // A field without a sort index leaves the order as it is.
    void SortResults(const std::string& zone, TIDList& ids, const std::string& field,
                     bool descending);
    // Closes the connection searches keep to the zone (to every zone for an empty name).
    void CloseSearchConnections(const std::string& zone);

    // The connection searches keep to a zone, with the search lock held while this lives, so
    // that a search's result page reads its records through the connection the search used.
    // Handle is 0 when the zone cannot be connected.
    class KeptConnection {
    public:
        KeptConnection(KeptConnection&&) = default;
        int Handle() const { return handle_; }
        // For a connection that met damage: the next search opens the zone afresh.
        void Close();

    private:
        friend class KyDataModule;
        KeptConnection(KyDataModule& module, std::mutex& lock) : module_(&module), lock_(lock) {}

        KyDataModule* module_;
        std::unique_lock<std::mutex> lock_;
        std::string key_;
        int handle_ = 0;
    };
    KeptConnection SearchConnection(const std::string& zone);

    std::unique_ptr<TStringList> DescList;
    std::unique_ptr<TIDList> IDList;
    int KeyLength = 0;
    std::string InitText;
    EventHandler WizardHandler;
    EventHandler MainHandler;
    std::unique_ptr<KyDbStat> Stat;
    int ProcessState = PRC_STATE_NOTHING;
    // A folder of the last preview could not be listed: the update that follows is partial.
    bool NetError = false;
    bool Throttled = false;
    std::unique_ptr<KyKernel> Kernel;
    KyDataBases* DataBases = nullptr;             // the kernel's
    KySubjectAreaAdapter* SubjectAreas = nullptr; // the kernel's
    // Documents inserted between two closes of the zone connection: a close makes them durable,
    // and only then do their "[+]" lines reach the zone log.
    int CheckpointDocuments = 1000;
    // And no close sooner than this after the last one: each close rewrites in place the chunks
    // of every word met since the last, so a fast run closes by time rather than by count. A
    // kill loses the last second or so of work, and a stored document waits as long to be found.
    int CheckpointSeconds = 1;

private:
    struct Walk;

    void WalkFolder(Walk& walk, int kc, int zc, const KyRecString& folder,
                    const KyRecBlock& exclude, KyDataSources& zoneTypes);
    KyDataSet* OpenDocument(int kc, const std::string& line, KyDataSources& zoneTypes);
    // With traces, the document is traced after it is stored and before its words are indexed.
    int InsertDocument(int zc, const std::string& line, KyDataSet* doc,
                       KyInsertedTraces* traces = nullptr);
    // The record kept for the line: the first whose date is the listing's. Every other active
    // record of the line goes to others (copies of the kept one, or records of the document
    // as it was before it changed). Answered from what the run read at its start (stored: the
    // line's first record there, KyListedLines::Insert), else asked of the zone.
    int VerifyDocExists(int zc, const std::string& line, uint32_t stored, const std::string& date,
                        std::vector<int>& others);
    // The records the index finds by the line's key whose stored line is the line, with their
    // dates when dated; false when the lookup failed.
    bool AskStoredRecords(int zc, const std::string& key, const std::string& line, bool dated,
                          std::vector<KyKnownDocuments::Record>& records);
    void DeleteDocument(int zc, int id);
    // A document moved to another folder keeps its name and date: the stored record of the same
    // name and date that no listed line keeps or replaces is replaced by the moved one's line,
    // so it goes in the close that makes the moved one durable, not after every checkpoint.
    void PairMoves();
    // Deletes the active records neither kept nor deleted yet, except those of documents under
    // a folder the preview could not list, which are counted into Stat as kept.
    void DeleteAbsent(int zc, const KyDBLog& log, std::unordered_set<int>& deleted);
    int RecordCount(int zc);
    // The stored line of an active record, empty for one without; false when the store
    // could not be read.
    bool StoredLine(int zc, int id, std::string& line);
    // Deletes the records above confirmed: documents a failed run did not make durable.
    void ForgetUnconfirmed(const std::string& name, int confirmed);
    bool ListingFailed(const std::string& source, const std::string& folder) const;
    void WriteDescList() const;

    // Searches keep one connection per zone, so that a query does not open the zone's
    // sources again; the lock is held through a whole search and its result page, inside the
    // server's query lock and outside the kernel lock.
    struct KeptZone {
        int Handle = 0;
        std::string IniPath;
        std::string IniToken; // database.ini's change token when the connection was opened
    };
    // The zone's kept connection, opened when there is none or when its database.ini is
    // another file or has changed since; 0 when it cannot be opened (searchLock_ held).
    int SearchConnectionTo(const KyDataBaseInfo& zone);
    // A search of this process ignored the zone's Positions.KYP at the path as it stands.
    bool PositionsIgnored(const std::string& zone, const std::string& path);
    void CloseSearchConnection(const std::string& key);

    std::mutex searchLock_;
    std::map<std::string, KeptZone> searchConnections_; // by upper-cased zone name
    std::map<std::string, KyZonePositions> positions_;  // by upper-cased zone name
    mutable std::mutex typesLock_;
    std::shared_ptr<KyDataSources> types_;
    // Found by the last preview: records of documents kept under another record, records of
    // documents listed again (by their line's place in DescList), and the folders (full paths)
    // that could not be listed, whose stored documents stay as they are.
    std::vector<int> copyIds_;
    std::vector<std::pair<int, int>> replacedIds_;
    // The listing's date of each line an update lists anew, by its place in DescList.
    std::vector<std::string> listedDates_;
    std::vector<std::string> unlistedFolders_;
    // The zone's stored documents as an update or extension found them at its start.
    KyKnownDocuments known_;
    // The zone's include and exclude folders as full paths, for the walk's comparisons.
    std::vector<std::string> walkIncludes_;
    std::vector<std::string> walkExcludes_;
    int throttleCount_ = 0;
};

// The process's data module, once its owner has made it.
extern KyDataModule* DataModule;

// The descriptor line's first name and descriptor are cut off chain.
bool CutDescriptorPair(std::string& chain, std::string& name, std::string& descriptor);
// The index of the field of block with that Name and Title, or -1.
int FindDescriptor(const KyRecBlock& block, const std::string& source, const std::string& path);
int CheckPathAvailable(const std::string& path);
void WriteFailedFilesLog(const std::string& text);
