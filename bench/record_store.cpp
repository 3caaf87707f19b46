// The record store "Storage" against SQLite on the same generated documents: inserts, then
// random reads of whole documents by ID. Each engine runs in a child process of its own, so
// the peak memory printed is that engine's. Usage: record_store [documents [selects]].
#include "bench/BenchHarness.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyDrivers.h"
#include "kernel/KyFlags.h"
#include "kernel/KyStorage.h"
#include "kernel/KySubjectArea.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace bench;

// Another seed gives other documents, and so another checksum at the end of the output.
constexpr uint64_t kSeed = 20240615;
constexpr long kDefaultDocuments = 100000;
constexpr long kDefaultSelects = 100000;
constexpr int kSqliteBatch = 1000;
constexpr size_t kShortestText = 1792;
constexpr size_t kTextSpread = 513; // texts run 1792..2304 bytes, 2048 on average
// Must stay well above the longest text of 2304 bytes, since MakeCorpus subtracts a text's length
// from the soup's size to find where its window may start.
constexpr size_t kSoupSize = 1 << 20;
// Document IDs are kept as uint32_t in the lookups, which hold this bound with room to spare.
constexpr long kLargestCount = 10000000;

// The stored fields of the subject area Documents that a converted file brings, in the order
// they are inserted and read back.
constexpr std::array<const char*, 6> kFieldNames = {"DD", "NAME", "FOLDER", "DATE", "SIZE", "TXT"};
// The order of these names is relied on throughout: Document::Short, the columns of the SQLite
// table and the checks in Reader follow it.
constexpr size_t kFieldCount = kFieldNames.size();

struct Document {
    std::array<std::string, kFieldCount - 1> Short; // DD NAME FOLDER DATE SIZE
    std::string_view Text;                          // a window into the corpus' word soup

    // Indexes 0 to 4 come from Short and 5 is the text. A larger index would give the text as
    // well, so callers keep to kFieldCount; Reader tests that first.
    std::string_view Field(size_t i) const { return i + 1 < kFieldCount ? Short[i] : Text; }
};

struct Corpus {
    // The documents' texts point into this string, so it must not change or go away while they are
    // in use. Moving the corpus keeps them valid, as a string this long hands over its heap
    // buffer; a copy's texts would still point into the original.
    std::string Soup;
    std::vector<Document> Documents;
    // Drawn with repeats, so a document may be read several times and there may be more lookups
    // than documents.
    std::vector<uint32_t> Lookups; // IDs from 1
    uint64_t Checksum = 0;
};

// Builds 4000 words of one to four syllables each. The number of syllables is drawn once per word,
// in the loop's first clause. The same word may come up twice.
std::vector<std::string> MakeVocabulary(Random& random) {
    static const char* const syllables[] = {"ka",  "ro", "mi",  "de", "lu",  "sta", "ve",  "no",
                                            "pri", "zo", "tel", "an", "gor", "is",  "bra", "chu"};
    std::vector<std::string> words(4000);
    for (std::string& word : words)
        for (uint64_t n = 1 + random.Below(4); n > 0; --n)
            word += syllables[random.Below(std::size(syllables))];
    return words;
}

// Deterministic from the seed, so both children build the very same documents.
Corpus MakeCorpus(long documents, long selects) {
    static const char* const departments[] = {"Sales",   "Legal",    "Finance", "Research",
                                              "Support", "Planning", "Archive", "Personnel"};
    static const char* const types[][2] = {
        {"doc", "Word"}, {"rtf", "RTF"}, {"txt", "Text"}, {"htm", "HTML"}, {"xls", "Excel"}};
    // One generator feeds the vocabulary, the soup, the documents and the lookups in turn, so a
    // draw added or removed anywhere shifts everything drawn after it.
    Random random(kSeed);
    const std::vector<std::string> words = MakeVocabulary(random);
    const auto word = [&]() -> const std::string& { return words[random.Below(words.size())]; };
    Corpus corpus;
    // The spare 64 bytes take the last append: a word has at most 12 letters and its separator 3
    // characters, so the soup ends less than 15 bytes past its target and is not reallocated.
    corpus.Soup.reserve(kSoupSize + 64);
    while (corpus.Soup.size() < kSoupSize) {
        corpus.Soup += word();
        corpus.Soup += random.Below(12) == 0 ? ".\r\n" : " ";
    }
    corpus.Documents.resize(static_cast<size_t>(documents));
    // Each draw is a statement of its own: the order of operands is not fixed, and the
    // documents must not depend on the compiler.
    for (Document& document : corpus.Documents) {
        const auto& type = types[random.Below(std::size(types))];
        std::string folder = "C:\\Docs\\";
        folder.append(departments[random.Below(std::size(departments))]).append("\\");
        folder.append(word()).append("\\");
        folder.append(word());
        std::string name = word();
        name.append("_").append(word());
        name.append(std::to_string(random.Below(1000))).append(".").append(type[0]);
        std::string date = RandomDate(random);
        std::string descriptor = type[1];
        // Built before name and folder are moved away below. An example:
        // "Word|C:\Docs\Sales\kami\rozo\kami_de512.doc|".
        descriptor.append("|").append(folder).append("\\").append(name).append("|");
        // A number of its own, from 1000 to 5000999, with no tie to the length of the generated
        // text.
        std::string size = std::to_string(1000 + random.Below(5000000));
        document.Short = {std::move(descriptor), std::move(name), std::move(folder),
                          std::move(date), std::move(size)};
        // The length is drawn first because the window's start depends on it: the start stays
        // below the soup's size less the length, so substr never cuts a text short.
        const size_t length = kShortestText + random.Below(kTextSpread);
        document.Text =
            std::string_view(corpus.Soup).substr(random.Below(corpus.Soup.size() - length), length);
    }
    // IDs run from 1 to the number of documents, and ID n stands for Documents[n - 1] in both
    // engines.
    corpus.Lookups.resize(static_cast<size_t>(selects));
    for (uint32_t& id : corpus.Lookups)
        id = static_cast<uint32_t>(1 + random.Below(static_cast<uint64_t>(documents)));
    // Covers the fields of the documents in order and then the lookups, so main can tell whether
    // both children worked on the same data and the same reads.
    uint64_t hash = kFnvStart;
    for (const Document& document : corpus.Documents)
        for (size_t i = 0; i < kFieldCount; ++i)
            hash = Fnv1a(hash, document.Field(i));
    for (const uint32_t id : corpus.Lookups)
        hash = Fnv1a(hash, std::to_string(id));
    corpus.Checksum = hash;
    return corpus;
}

// What a child measured; it lives in memory shared with the parent.
struct Measurement {
    // Keep plain numbers in this struct: the child fills it in shared memory, and a string or
    // pointer set there would refer to the child's own heap. Insert.Count also serves as the last
    // ID given out while the store is being filled.
    Phase Insert;
    Phase Select;
    long FieldsRead = 0;
    // Counts wrong fields and wrong field counts, so one document can add several.
    long Mismatches = 0;
    uint64_t BytesRead = 0;
    uint64_t DiskBytes = 0;
    uint64_t CorpusChecksum = 0;
    // Taken once the corpus is built and before the engine starts, as the base to hold the peak
    // against.
    long CorpusRssKb = 0;
    long PeakRssKb = 0;
};

// Counts what a select gave back against the document it should be.
class Reader {
public:
    // Keeps references only; one Reader serves a single select and ends with it.
    Reader(const Document& expected, Measurement& measurement)
        : expected_(expected), measurement_(measurement) {}
    // Position counts as well as content: the right value under the right name but in another
    // place is a mismatch. The range test comes first, so that neither array is read past its end.
    void Field(size_t i, std::string_view name, std::string_view value) {
        ++measurement_.FieldsRead;
        measurement_.BytesRead += value.size();
        if (i >= kFieldCount || name != kFieldNames[i] || value != expected_.Field(i))
            ++measurement_.Mismatches;
    }
    // Catches what Field cannot see, a field that did not come. Five correct fields give one
    // mismatch here; a seventh field gives one in Field and one more here.
    void End(size_t fields) {
        ++measurement_.Select.Count;
        if (fields != kFieldCount)
            ++measurement_.Mismatches;
    }

private:
    const Document& expected_;
    Measurement& measurement_;
};

// Passes on what Fail returns, so callers can report and leave in one statement, or write a test
// followed by || Failed(...).
bool Failed(const std::string& why) {
    return Fail("record_store", why);
}

// --- the record store, driven through IKyDataSource as the kernel drives it ---

struct StoreFree {
    // The driver goes back under the name it was created with in OpenStore; a plain delete would
    // bypass FreeDriver.
    void operator()(IKyDataSource* driver) const { FreeDriver("Storage", driver); }
};
using Store = std::unique_ptr<IKyDataSource, StoreFree>;

Store OpenStore(const std::string& settings) {
    return OpenSource("record_store", Store(CreateDriver("Storage")), settings,
                      "the source \"Storage\"");
}

// Makes a new set for each command, so nothing of one insert or select carries over to the next.
std::unique_ptr<KyDataSet> StoreCommand(KySubjectArea& area, int command) {
    return SourceCommand(area, "Storage", "tbStorage", command);
}

// Inserts the documents in corpus order and stops at the first one that fails. Each goes in as a
// record block attached to a command set, and the status and the ID that come back are both
// checked.
bool InsertIntoStore(IKyDataSource& store, KySubjectArea& area, const Corpus& corpus,
                     Measurement& measurement) {
    for (const Document& document : corpus.Documents) {
        // INSERT Storage.tbStorage DATASET VALUES( n ): the converter's record block, borrowed.
        // The store takes nothing else, so building the block is part of every insert.
        KyRecBlock records("RData");
        // The order of these calls is the order Reader expects the fields back in.
        for (size_t i = 0; i < kFieldCount; ++i)
            records.AddValue(kFieldNames[i], std::string(document.Field(i)));
        area.MapFieldsByName(&records);
        auto set = StoreCommand(area, CMD_INSERT);
        set->Fields->AddValue("DATASET", "1");
        area.MapFieldsByName(set->Fields.get());
        set->Records = &records;
        const int status = store.Execute(set.get());
        // The block lives on this stack frame and the set merely borrows it. The pointer is
        // cleared before the status is looked at, so the set has let go of it on the failing path
        // too.
        set->Records = nullptr;
        // The IDs must run 1, 2, 3 without a gap, because the lookups take document n to be the
        // nth one inserted.
        if (status != 1 || set->ResultValue != measurement.Insert.Count + 1)
            return Failed("INSERT " + std::to_string(measurement.Insert.Count + 1) +
                          " gave status " + std::to_string(status) + ", ID " +
                          std::to_string(set->ResultValue));
        ++measurement.Insert.Count;
    }
    return true;
}

// Reads one whole document per lookup and compares it field by field. A wrong value is counted and
// the run goes on; a failed command ends it.
bool SelectFromStore(IKyDataSource& store, KySubjectArea& area, const Corpus& corpus,
                     Measurement& measurement) {
    for (const uint32_t id : corpus.Lookups) {
        // SELECT RData FROM Storage.tbStorage WHERE IDD=id
        auto set = StoreCommand(area, CMD_SELECT);
        // Fields names what to bring back and so has no value; the condition goes into Where and
        // is mapped to the area's fields before the call.
        set->Fields->AddValue("RData", "");
        set->Where->AddValue("IDD", std::to_string(id));
        area.MapFieldsByName(set->Where.get());
        const int status = store.Execute(set.get());
        // A status of 1 without a record block is a failure too, as there would be nothing to
        // compare.
        if (status != 1 || !set->Records)
            return Failed("SELECT of document " + std::to_string(id) + " gave status " +
                          std::to_string(status));
        Reader reader(corpus.Documents[id - 1], measurement);
        const KyRecBlock& records = *set->Records;
        for (int i = 0; i < records.Count(); ++i)
            reader.Field(static_cast<size_t>(i), records.Get(i)->Name, records.Get(i)->Value);
        reader.End(static_cast<size_t>(records.Count()));
        // Comes after the reading, since records refers to the block held by the set.
        store.ReleaseDataSet(set.get());
    }
    return true;
}

// Fills the store, closes it, opens it again and reads from it. The insert time runs from the
// first open to the end of the first close; the select time leaves out opening and closing.
bool RunStore(const Corpus& corpus, const fs::path& folder, Measurement& measurement) {
    std::string settings;
    if (!MakeZone("record_store", folder / "zone", settings))
        return false;
    InstallStorageDriver();
    KySubjectArea area("Documents");
    // The area must know TXT, the field that carries nearly all the bytes of a document.
    if (area.Status != 1 || !area.Recs->Find("TXT"))
        return Failed("the subject area Documents did not load from " + ProgramDir);

    const PhaseClock insertClock;
    {
        // The inner block destroys this store before the clock stops, so freeing the driver counts
        // as insert time as well.
        Store store = OpenStore(settings);
        if (!store || !InsertIntoStore(*store, area, corpus, measurement))
            return false;
        // Closing saves the sort indexes: part of getting the documents onto the disk.
        if (store->Close() != 1)
            return Failed("the store did not close");
    }
    insertClock.Stop(measurement.Insert);

    // The selects get a store object of their own, with nothing kept in memory from the inserts.
    // The system's file cache is not emptied.
    Store store = OpenStore(settings);
    if (!store)
        return false;
    const PhaseClock selectClock;
    if (!SelectFromStore(*store, area, corpus, measurement))
        return false;
    selectClock.Stop(measurement.Select);
    return store->Close() == 1 || Failed("the store did not close");
}

// --- SQLite ---

struct DatabaseClose {
    // Serves the paths that leave early; the normal path goes through CloseDatabase, which looks
    // at the result. Closing a null connection does nothing.
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseClose>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// Must be called while the connection is still open, since the message is read from it. The
// pointer is null when SQLite could not even allocate a connection.
bool SqliteFailed(sqlite3* db, const std::string& what) {
    return Failed("SQLite " + what + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

Database OpenDatabase(const fs::path& path) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes ownership before the result is tested: SQLite usually hands back a connection even
    // when opening fails, and that one has to be closed too.
    Database database(db);
    if (rc != SQLITE_OK) {
        SqliteFailed(db, "open " + path.string());
        return nullptr;
    }
    // WAL is kept in the file; synchronous belongs to the connection.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        SqliteFailed(db, "pragmas");
        return nullptr;
    }
    return database;
}

// The statement stays null when SQL does not compile, so callers test the result before using it.
Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        SqliteFailed(db, std::string("prepare ") + sql);
    return Statement(statement);
}

// For statements that return no rows. The reset comes whatever the outcome, so the same prepared
// statement can run again in the next round.
bool StepDone(sqlite3* db, sqlite3_stmt* statement, const char* what) {
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    return done || SqliteFailed(db, what);
}

// Writes the documents in transactions of kSqliteBatch rows. The three statements are prepared
// once and finalized on return, which must come before the close: sqlite3_close refuses while a
// statement is still open.
bool InsertIntoSqlite(sqlite3* db, const Corpus& corpus, Measurement& measurement) {
    if (sqlite3_exec(db,
                     "CREATE TABLE docs(id INTEGER PRIMARY KEY, dd TEXT, name TEXT, folder TEXT, "
                     "date TEXT, size TEXT, txt TEXT)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return SqliteFailed(db, "CREATE TABLE");
    const Statement begin = Prepare(db, "BEGIN");
    const Statement commit = Prepare(db, "COMMIT");
    const Statement insert = Prepare(db, "INSERT INTO docs VALUES(?, ?, ?, ?, ?, ?, ?)");
    if (!begin || !commit || !insert)
        return false;
    const long count = static_cast<long>(corpus.Documents.size());
    for (long n = 0; n < count; ++n) {
        // With 2500 documents, BEGIN runs at n = 0, 1000 and 2000, and COMMIT after rows 1000,
        // 2000 and 2500.
        if (n % kSqliteBatch == 0 && !StepDone(db, begin.get(), "BEGIN"))
            return false;
        const Document& document = corpus.Documents[static_cast<size_t>(n)];
        // The ID is given explicitly and starts at 1, to match the IDs of the record store and the
        // lookups.
        sqlite3_bind_int64(insert.get(), 1, n + 1);
        // Parameter 1 is the ID, so field 0 goes to parameter 2 and field 5 to parameter 7.
        // SQLITE_STATIC makes SQLite use the corpus' bytes without a copy, which holds because the
        // corpus outlives the statement.
        for (size_t i = 0; i < kFieldCount; ++i)
            sqlite3_bind_text(insert.get(), static_cast<int>(i + 2), document.Field(i).data(),
                              static_cast<int>(document.Field(i).size()), SQLITE_STATIC);
        if (!StepDone(db, insert.get(), "INSERT"))
            return false;
        ++measurement.Insert.Count;
        // The second test commits a last batch that is shorter than the others.
        if ((n + 1) % kSqliteBatch == 0 || n + 1 == count)
            if (!StepDone(db, commit.get(), "COMMIT"))
                return false;
    }
    return true;
}

// The counterpart of SelectFromStore: the same lookups and the same Reader, so both engines are
// held to the same checks.
bool SelectFromSqlite(sqlite3* db, const Corpus& corpus, Measurement& measurement) {
    const Statement select =
        Prepare(db, "SELECT dd, name, folder, date, size, txt FROM docs WHERE id = ?");
    if (!select)
        return false;
    for (const uint32_t id : corpus.Lookups) {
        sqlite3_bind_int64(select.get(), 1, id);
        // A missing row ends the run, unlike a wrong value, which is counted as a mismatch.
        if (sqlite3_step(select.get()) != SQLITE_ROW)
            return SqliteFailed(db, "SELECT of document " + std::to_string(id));
        Reader reader(corpus.Documents[id - 1], measurement);
        for (size_t i = 0; i < kFieldCount; ++i) {
            const int column = static_cast<int>(i);
            // The text is asked for before its length, the order SQLite wants: the byte count then
            // belongs to the form just returned.
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(select.get(), column));
            const auto bytes = static_cast<size_t>(sqlite3_column_bytes(select.get(), column));
            reader.Field(i, kFieldNames[i],
                         text ? std::string_view(text, bytes) : std::string_view());
        }
        reader.End(static_cast<size_t>(sqlite3_column_count(select.get())));
        // The pointers from sqlite3_column_text end with this reset, so the comparisons are done
        // by now. One step is enough, as the primary key allows a single row per ID.
        sqlite3_reset(select.get());
    }
    return true;
}

// Gives up ownership first, so the deleter does not close the connection a second time. When
// sqlite3_close refuses, the connection remains open and its message can still be read.
bool CloseDatabase(Database& database) {
    sqlite3* db = database.release();
    return sqlite3_close(db) == SQLITE_OK || SqliteFailed(db, "close");
}

// Follows the same course as RunStore, with the clocks started and stopped at the same points, so
// that the two engines' times can be compared.
bool RunSqlite(const Corpus& corpus, const fs::path& folder, Measurement& measurement) {
    fs::create_directories(folder);
    const fs::path path = folder / "docs.db";
    const PhaseClock insertClock;
    {
        Database database = OpenDatabase(path);
        if (!database || !InsertIntoSqlite(database.get(), corpus, measurement))
            return false;
        // Closing checkpoints the WAL into the database file.
        if (!CloseDatabase(database))
            return false;
    }
    insertClock.Stop(measurement.Insert);

    // Opens the file again for the selects, outside their time, as RunStore does.
    Database database = OpenDatabase(path);
    if (!database)
        return false;
    const PhaseClock selectClock;
    if (!SelectFromSqlite(database.get(), corpus, measurement))
        return false;
    selectClock.Stop(measurement.Select);
    return CloseDatabase(database);
}

// --- running each engine in a child of its own ---

using Engine = bool (*)(const Corpus&, const fs::path&, Measurement&);

// Runs one engine in a child and brings its figures back. The result is filled in only when the
// child succeeded; otherwise it stays as the caller passed it.
bool RunEngine(Engine engine, long documents, long selects, const fs::path& folder,
               Measurement& result) {
    // Must exist before the child is started, so that parent and child see the same memory.
    SharedArray<Measurement> shared(1);
    if (!shared.Usable())
        return Failed("no shared memory for the measurement");
    const bool ran = RunInChild("record_store", [&] {
        // Built inside the child, so the parent's memory stays small and the first engine's run
        // leaves nothing behind for the second.
        const Corpus corpus = MakeCorpus(documents, selects);
        shared[0].CorpusChecksum = corpus.Checksum;
        shared[0].CorpusRssKb = StatusKb("VmRSS");
        const bool done = engine(corpus, folder, shared[0]);
        // VmHWM is the high-water mark of the whole process, corpus included; PrintEngine
        // therefore shows the base beside it.
        shared[0].PeakRssKb = StatusKb("VmHWM");
        // Measured after the engine has returned, so on success the files are in the state that
        // closing left them in.
        shared[0].DiskBytes = FolderBytes(folder);
        return done;
    });
    if (ran)
        result = shared[0];
    return ran;
}

// Prints one engine's phase and returns its rate, from which PrintRatio forms the quotient.
double PrintPhase(const char* phase, const char* engine, const Phase& measured) {
    const double rate = measured.Rate();
    std::printf("%s %-9s %ld documents in %.3f s = %.0f documents/s (processor: %.3f s user, "
                "%.3f s system)\n",
                phase, engine, measured.Count, measured.Seconds, rate, measured.UserSeconds,
                measured.SystemSeconds);
    return rate;
}

void PrintRatio(const char* phase, const Phase& ours, const Phase& sqlite) {
    const double oursRate = PrintPhase(phase, "Kestrova:", ours);
    const double sqliteRate = PrintPhase(phase, "SQLite:", sqlite);
    // Above 1 means the record store was faster: 50000 against 40000 documents/s gives 1.25. A
    // SQLite rate of zero prints 0 and avoids the division.
    std::printf("%s ratio ours/SQLite: %.2f\n", phase, sqliteRate > 0 ? oursRate / sqliteRate : 0);
}

void PrintEngine(const char* name, const Measurement& m) {
    std::printf("%s: peak RSS %.1f MB (%.1f MB before the engine started: program and "
                "generated documents), files %.1f MB; read %ld fields, %.1f MB, %ld mismatches\n",
                name, m.PeakRssKb / 1024.0, m.CorpusRssKb / 1024.0, Megabytes(m.DiskBytes),
                m.FieldsRead, Megabytes(m.BytesRead), m.Mismatches);
}

} // namespace

int main(int argc, char** argv) {
    long documents = kDefaultDocuments;
    long selects = kDefaultSelects;
    // Each argument is parsed only if it is there; one left out keeps its default.
    if (argc > 3 || (argc > 1 && !ParseCount(argv[1], 1, kLargestCount, documents)) ||
        (argc > 2 && !ParseCount(argv[2], 1, kLargestCount, selects))) {
        std::fprintf(stderr, "usage: record_store [documents [selects]] (each 1..10000000)\n");
        return 2;
    }
    const TempFolder temp;
    if (!temp.UseAsRegistry()) {
        std::fprintf(stderr, "record_store: cannot make a temporary folder\n");
        return 1;
    }

    std::printf("record_store: Kestrova %s record store (Storage) against SQLite %s\n",
                KESTRO_VERSION, sqlite3_libversion());
    std::printf("parameters: %ld documents (DD NAME FOLDER DATE SIZE, TXT %zu..%zu bytes), %ld "
                "random selects by ID reading every field, seed %llu\n",
                documents, kShortestText, kShortestText + kTextSpread - 1, selects,
                static_cast<unsigned long long>(kSeed));
    std::printf("SQLite: table docs(id INTEGER PRIMARY KEY, 6 TEXT columns), prepared "
                "statements, %d inserts per transaction, journal_mode=WAL, synchronous=NORMAL\n",
                kSqliteBatch);
    std::printf("syncs: Kestrova writes with pwrite and never fsyncs a record or index entry "
                "(fsync only for database.ini and the sort index files, when they are "
                "replaced); SQLite fsyncs no commit, only the WAL and database file at each "
                "checkpoint (every 1000 WAL pages, and at close)\n");
    std::printf("folder: %s (both engines, same disk); each engine in its own child process; "
                "insert time includes the close\n",
                temp.Path().c_str());
    // Must come before the children start: text still in the buffer would be copied into each
    // child and could be printed again.
    std::fflush(stdout);

    Measurement ours;
    Measurement sqlite;
    // The engines run one after the other, so they do not compete for the disk or the processor.
    // If the first fails, the second is not started.
    if (!RunEngine(RunStore, documents, selects, temp.Path() / "kestrova", ours) ||
        !RunEngine(RunSqlite, documents, selects, temp.Path() / "sqlite", sqlite))
        return 1;
    // Figures from different documents could not be compared, so nothing is printed in that case.
    if (ours.CorpusChecksum != sqlite.CorpusChecksum) {
        std::fprintf(stderr, "record_store: the children generated different documents\n");
        return 1;
    }
    PrintRatio("insert", ours.Insert, sqlite.Insert);
    PrintRatio("select", ours.Select, sqlite.Select);
    PrintEngine("Kestrova", ours);
    PrintEngine("SQLite", sqlite);
    std::printf("documents checksum %016llx\n",
                static_cast<unsigned long long>(ours.CorpusChecksum));
    // Mismatches make the exit code 1, though the figures have been printed by then.
    return ours.Mismatches == 0 && sqlite.Mismatches == 0 ? 0 : 1;
}
