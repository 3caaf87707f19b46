// The kernel command language: CREATE BASE, DROP BASE, SELECT, INSERT, DELETE, UPDATE and
// KILL, run on a connection.
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyCommandText.h"
#include "kernel/KyFlags.h"
#include "kernel/KyKernel.h"
#include "kernel/KyPathCompare.h"
#include "kernel/KyTextParsing.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WinPaths.h"

#include <charconv>
#include <mutex>
#include <stdexcept>

namespace {

// ExecSQL leaves these in the connection's Status and itself gives 0; GetLastResult reads them
// back. A Status of 1 means success.
constexpr int kException = 112;
constexpr int kSyntaxError = 147;
constexpr int kBadParameters = 4096;
constexpr int kNoSuchDataSet = 4097;
constexpr int kNoDataBase = 4099;
constexpr int kNoSubjectArea = 4100;
constexpr int kSourcesClosed = 4102;
constexpr int kNoSource = 4103;
constexpr int kConnectionOpen = 262;

std::string Clause(const TStringList& clauses, const std::string& keyword) {
    // A clause that is not in the command reads as an empty text, so the callers' checks for empty
    // also catch a missing one.
    return clauses.Values(keyword);
}

std::string ConditionValue(const KyRecBlock& where, const std::string& name) {
    const KyRecString* field = where.Find(name);
    return field ? field->Value : std::string();
}

bool IsVerb(const std::string& verb) {
    // The comparison is exact, so "select" in small letters is refused with 147.
    for (const char* known : {"KILL", "SELECT", "INSERT", "DELETE", "UPDATE", "CREATE", "DROP"})
        if (verb == known)
            return true;
    return false;
}

// The whole text as a decimal number; throws, as the class library's conversion does, so the
// command fails with 112.
int StrictNumber(const std::string& text) {
    const std::string trimmed = Trim(text);
    int value = 0;
    const auto [ptr, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be reached as well: "
    // 12 " gives 12 after trimming, while "12x", "+5", an empty text and a number too large for an
    // int all throw.
    if (ec != std::errc() || ptr != trimmed.data() + trimmed.size() || trimmed.empty())
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    return value;
}

// The text from position up to the next ',' (the rest when none), unquoted; position moves
// past it. The text itself is left as it is, so a long list is read in linear time.
std::string NextPlainValue(const std::string& values, size_t& position) {
    // For "a,b" the first call gives "a" and moves position to 2, the second gives "b" and moves
    // it to 3, the end. Further calls give an empty text. The comma is looked for before
    // unquoting, so one between quotes ends the value too.
    const size_t comma = values.find(',', position);
    std::string value =
        Unquote(values.substr(position, comma == std::string::npos ? comma : comma - position));
    position = comma == std::string::npos ? values.size() : comma + 1;
    return value;
}

// Gives borrowed records back to their own set whatever way a command ends.
class BorrowedRecords {
public:
    explicit BorrowedRecords(KyDataSet& set) : set_(set) {}
    // Records may point at another set's block or at this set's own Fields. Clearing it here, on
    // an early return or an exception too, keeps the set from holding a block that is not its own
    // to free.
    ~BorrowedRecords() { set_.Records = nullptr; }
    BorrowedRecords(const BorrowedRecords&) = delete;
    BorrowedRecords& operator=(const BorrowedRecords&) = delete;

private:
    KyDataSet& set_;
};

} // namespace

int KyKernel::ExecSQL(int handle, const std::string& text) {
    return ExecSQL(handle, text, nullptr);
}

int KyKernel::ExecSQL(int handle, const std::string& text, const TIDList& listed) {
    return ExecSQL(handle, text, &listed);
}

int KyKernel::ExecSQL(int handle, const std::string& text, const TIDList* listed) {
    KyConnect* connection = FindConnection(handle);
    if (!connection)
        return 0;
    const std::string command = Trim(text);
    // Clears the error of the previous command, so Status describes this one alone.
    connection->Status = 1;
    KySubjectArea* area = nullptr;
    // A "Kernel" connection without a zone skips these checks and runs with no subject area.
    if (connection->Name != "Kernel" || connection->DataBase) {
        KyDataBase* database = connection->DataBase.get();
        // The tests must stay in this order, because the later ones read through database. The
        // third also stores the area it finds, which the set needs below.
        const int unusable = !database                                          ? kNoDataBase
                             : !database->SourcesOpen                           ? kSourcesClosed
                             : !(area = FindSubjectArea(database->SubjectArea)) ? kNoSubjectArea
                                                                                : 0;
        if (unusable) {
            connection->Status = unusable;
            return 0;
        }
    }
    // Without a blank, find gives npos and the whole command is taken as the verb.
    const std::string verb = command.substr(0, command.find(' '));
    if (!IsReadableCommand(command) || !IsVerb(verb)) {
        connection->Status = kSyntaxError;
        return 0;
    }
    auto set = std::make_unique<KyDataSet>(connection->Name);
    {
        // The lock covers just the numbering, so ExecSQL does not hold the kernel lock for the
        // whole command. A number is used up by failed commands and by those that are no SELECT,
        // so set handles can have gaps.
        std::lock_guard<TCriticalSection> guard(Lock);
        set->Id = ++LastHandle;
    }
    set->ConnectionHandle = handle;
    set->SubjectArea = area;
    set->Listed = listed;
    bool connectionFreed = false;
    int status;
    try {
        status = RunCommand(*connection, verb, command, *set, connectionFreed);
    } catch (...) {
        // An exception from any command ends here as status 112, such as the one StrictNumber
        // throws for "KILL x".
        status = kException;
    }
    // The list belongs to the caller and is lent for this command, while a SELECT's set lives on
    // in Handles.
    set->Listed = nullptr;
    if (connectionFreed)
        return 1; // the issuing connection was killed: nothing of it is touched again
    connection->Status = status;
    if (status != 1)
        return 0;
    // Only a SELECT's set is kept; any other is freed on return. The number is read first because
    // release() empties the pointer.
    if (set->Command == CMD_SELECT) {
        std::lock_guard<TCriticalSection> guard(Lock);
        const int id = set->Id;
        Handles->Add(set.release());
        return id;
    }
    // The outcome of a command without a result set is kept on the connection, where
    // GetResultValue finds it.
    connection->Flags = set->ResultValue;
    return 1;
}

int KyKernel::RunCommand(KyConnect& connection, const std::string& verb, const std::string& command,
                         KyDataSet& set, bool& connectionFreed) {
    KyDataBase* database = connection.DataBase.get();
    if (verb == "KILL") {
        // A connection ends only itself: another connection's handle closes nothing.
        const std::string argument = command.substr(verb.size());
        // Anything after a comma is ignored, so "KILL 5,x" means connection 5.
        const int target = StrictNumber(argument.substr(0, argument.find(',')));
        if (target != connection.Id)
            return kBadParameters;
        Kill(target);
        // The reference to the connection is dead once Kill returns, and this flag tells ExecSQL
        // not to write a status to it.
        connectionFreed = true;
        return 1;
    }
    if (verb == "SELECT")
        return Select(command, database, set);
    if (verb == "INSERT")
        return Insert(command, database, set);
    if (verb == "DELETE")
        return Delete(command, database, set);
    if (verb == "UPDATE")
        return Update(command, database, set);
    if (verb == "CREATE")
        return CreateBase(command, set);
    // ExecSQL lets only the verbs known to IsVerb through, so DROP is the one left here.
    return DropBase(command, connection.Id);
}

// Works in three stages: the name, the area, the folder and the catalogue are checked under the
// lock, the zone's files are made without it, and the zone is entered under the lock again. A
// failure in the last stage undoes the second.
int KyKernel::CreateBase(const std::string& command, KyDataSet& set) {
    TStringList clauses;
    if (SplitClauses(command, "CREATE,BASE,ON,WHERE", clauses) != 1)
        return kBadParameters;
    // The name and the folder may stand between double quotes, so that " ON " or " WHERE "
    // inside them cannot split the command.
    const std::string name = Unquote(Clause(clauses, "BASE"));
    const std::string parent = Unquote(Clause(clauses, "ON"));
    ParseWhere(Clause(clauses, "WHERE"), *set.Where, " AND ");
    set.Command = CMD_CREATE;
    set.RowWidth = 1;
    const std::string title = ConditionValue(*set.Where, "TITLE");
    const std::string server = ConditionValue(*set.Where, "SERVER");
    const std::string area = ConditionValue(*set.Where, "SA");
    {
        std::lock_guard<TCriticalSection> guard(Lock);
        // An empty name, an unknown subject area and a name already in the catalogue all end with
        // status 0.
        if (name.empty() || !FindSubjectArea(area) || DataBases->Find(name))
            return 0;
        // Another catalogued zone may live in that folder (attached or moved zones keep their
        // folder's name): it is never emptied for a new one.
        const std::string folder = GetFullPathNameA(KyDataBase::FolderFor(name, parent));
        for (int i = 0; i < DataBases->Count(); ++i)
            if (SamePath(GetFullPathNameA(DataBases->Get(i)->Folder), folder))
                return 258;
        // A catalogue that cannot be written would leave a zone on disk that no catalogue
        // names: it is tried before the folder is touched.
        if (!DataBases->SaveToRegistry(AppRootKey)) {
            WriteAppLog("CREATE BASE " + name + ": the catalogue cannot be saved; nothing made");
            return 0;
        }
    }
    auto database = std::make_unique<KyDataBase>("");
    if (database->Create(name, parent, title, server, area) != 1) {
        const int status = database->Status;
        // Only these three statuses are passed on and others become 0, so a status of 1 left by a
        // failed Create cannot be taken for success.
        return status == 258 || status == 259 || status == kBadParameters ? status : 0;
    }
    {
        std::lock_guard<TCriticalSection> guard(Lock);
        // release() empties the owning pointer, so this plain one is kept to take the zone back if
        // the save fails.
        KyDataBase* made = database.get();
        DataBases->Add(database.release());
        if (DataBases->SaveToRegistry(AppRootKey))
            return 1;
        DataBases->Remove(made);
        // Owned here again and off the list, the zone can have its files removed after the lock is
        // released.
        database.reset(made);
    }
    WriteAppLog("CREATE BASE " + name +
                ": the catalogue cannot be saved; the new zone's files "
                "are removed again");
    database->RemoveFiles(database->FolderMade);
    return 0;
}

int KyKernel::DropBase(const std::string& command, int issuer) {
    TStringList clauses;
    if (SplitClauses(command, "DROP,BASE", clauses) != 1)
        return kBadParameters;
    const std::string name = Clause(clauses, "BASE");
    if (name.empty())
        return kBadParameters;
    std::unique_ptr<KyDataBase> database;
    {
        std::lock_guard<TCriticalSection> guard(Lock);
        KyDataBase* found = DataBases->Find(name);
        if (!found)
            return 0;
        // Files are never deleted under another connection's open sources. Every connection
        // is checked before any is touched, so a refused DROP leaves them all as they were.
        for (int i = 0; i < Connections->Count(); ++i) {
            const KyConnect* connection = Connections->Get(i);
            // The issuer's own connection to the zone is no obstacle; any other connection to it
            // refuses the command with 262.
            if (connection->Name == name && connection->Id != issuer)
                return kConnectionOpen;
        }
        // The catalogue goes first: while it cannot be written, the zone and its files stay.
        if (!DataBases->SaveToRegistry(AppRootKey, found)) {
            WriteAppLog("DROP BASE " + name + ": the catalogue cannot be saved; nothing deleted");
            return 0;
        }
        // The issuing connection's own sources close first, so its later commands fail
        // cleanly (4102).
        for (int i = 0; i < Connections->Count(); ++i) {
            KyConnect* connection = Connections->Get(i);
            if (connection->Name == name && connection->DataBase)
                connection->DataBase->CloseSources();
        }
        // The zone changes hands under the lock, but its files are deleted after it is released,
        // so other threads need not wait for the disk.
        DataBases->Remove(found);
        database.reset(found);
    }
    database->Drop();
    return 1;
}

int KyKernel::Select(const std::string& command, KyDataBase* database, KyDataSet& set) {
    TStringList clauses;
    if (SplitClauses(command, "SELECT,FROM,WHERE", clauses) != 1)
        return kSyntaxError;
    SplitSourceName(Clause(clauses, "FROM"), set.SourceName, set.TableName);
    const std::string fields = Clause(clauses, "SELECT");
    if (fields.empty())
        return 0;
    ParseFieldList(fields, *set.Fields);
    ParseWhere(Clause(clauses, "WHERE"), *set.Where, " AND ");
    // The first field decides: "Info" and "Count" may stand without a condition, while any other
    // SELECT without one ends with 0.
    const std::string first = set.Fields->Count() > 0 ? set.Fields->Get(0)->Name : "";
    if (set.Where->Count() == 0 && first != "Info" && first != "Count")
        return 0;
    // A connection without a zone first tries the kernel's own lists. When the name is none of
    // them, the command goes on to a source of that name. Command is set beforehand because
    // ExecSQL keeps only a set marked as a SELECT.
    if (!database && first == "Info") {
        set.Command = CMD_SELECT;
        if (SelectSystemTable(set) == 1)
            return 1;
    }
    // The source is looked up before PrepareDataSet, which may replace SourceName.
    KyDataSource* source = GetDataSource(database, &set);
    if (!source || !source->Opened)
        return kNoSource;
    PrepareDataSet(set, CMD_SELECT);
    return source->Execute(&set);
}

int KyKernel::Insert(const std::string& command, KyDataBase* database, KyDataSet& set) {
    TStringList clauses;
    if (SplitClauses(command, "INSERT,VALUES", clauses) != 1)
        return 0;
    const std::string target = Clause(clauses, "INSERT");
    const size_t blank = target.find(' ');
    SplitSourceName(target.substr(0, blank), set.SourceName, set.TableName);
    // INSERT works only on a zone's source; a connection without a zone gets 4103, and no
    // kernel-level source is made for it.
    KyDataSource* source = database ? database->GetSource(set.SourceName) : nullptr;
    if (!source || !source->Opened)
        return kNoSource;
    KyRecBlock names;
    ParseFieldList(blank == std::string::npos ? "" : target.substr(blank + 1), names);
    std::string values = ExtractBetween(Clause(clauses, "VALUES"), '(', ')');
    size_t position = 0; // what is read of values
    BorrowedRecords borrowed(set);
    // Names and values are paired by their order: names A,B with values 1,2 give A=1 and B=2. With
    // too few plain values the last names get empty texts.
    for (int i = 0; i < names.Count(); ++i) {
        const std::string& name = names.Get(i)->Name;
        if (name == "DATASET") {
            const std::string value = NextPlainValue(values, position);
            KyDataSet* other = nullptr;
            const int handle = StrToIntDef(value, 0);
            // A value that is no number reads as 0, so it ends with 4097 just like a handle that
            // is not open.
            if (handle == 0 || !Fetch(handle, other))
                return kNoSuchDataSet;
            // The records stay with the other set and are only lent to this command.
            set.Records = other->Records;
        } else if (name == "RData") {
            // The record's text is cut from what is left.
            values.erase(0, position);
            position = 0;
            set.Fields->AddFieldFromText(values);
        } else {
            set.Fields->AddValue(name, NextPlainValue(values, position));
        }
        set.Fields->AppendName(name);
    }
    PrepareDataSet(set, CMD_INSERT);
    return source->Execute(&set);
}

int KyKernel::Delete(const std::string& command, KyDataBase* database, KyDataSet& set) {
    TStringList clauses;
    if (SplitClauses(command, "DELETE,FROM,WHERE", clauses) != 1)
        return kSyntaxError;
    SplitSourceName(Clause(clauses, "FROM"), set.SourceName, set.TableName);
    ParseWhere(Clause(clauses, "WHERE"), *set.Where, " AND ");
    // A DELETE without a condition is refused with 0, so leaving out WHERE cannot empty a table.
    if (set.Where->Count() == 0)
        return 0;
    KyDataSource* source = GetDataSource(database, &set);
    if (!source || !source->Opened)
        return kNoSource;
    PrepareDataSet(set, CMD_DELETE);
    return source->Execute(&set);
}

int KyKernel::Update(const std::string& command, KyDataBase* database, KyDataSet& set) {
    TStringList clauses;
    if (SplitClauses(command, "UPDATE,SET,WHERE", clauses) != 1)
        return kSyntaxError;
    SplitSourceName(Clause(clauses, "UPDATE"), set.SourceName, set.TableName);
    const std::string fields = Clause(clauses, "SET");
    const std::string where = Clause(clauses, "WHERE");
    // Both clauses are required, so an UPDATE without a condition changes nothing and ends with 0.
    if (fields.empty() || where.empty())
        return 0;
    ParseFieldList(fields, *set.Fields);
    ParseWhere(where, *set.Where, " AND ");
    KyDataSource* source = GetDataSource(database, &set);
    if (!source || !source->Opened)
        return kNoSource;
    PrepareDataSet(set, CMD_UPDATE);
    BorrowedRecords borrowed(set);
    // The new values are handed over as the records too. This comes after PrepareDataSet, which
    // would otherwise map the same block twice, once as Fields and once as Records.
    set.Records = set.Fields.get();
    return source->Execute(&set);
}

void KyKernel::PrepareDataSet(KyDataSet& set, int command) {
    // For the source name "DataSources" the table name is split once more: its first part becomes
    // the source and the rest the table.
    if (set.SourceName == "DataSources" && !set.TableName.empty()) {
        const std::string rest = set.TableName;
        SplitSourceName(rest, set.SourceName, set.TableName);
        set.Name = set.SourceName;
    }
    set.Command = command;
    // Without a subject area, as on a zoneless "Kernel" connection, the field names stay as they
    // were given.
    if (!set.SubjectArea)
        return;
    set.SubjectArea->MapFieldsByName(set.Where.get());
    if (command == CMD_INSERT || command == CMD_UPDATE) {
        set.SubjectArea->MapFieldsByName(set.Fields.get());
        if (set.Records)
            set.SubjectArea->MapFieldsByName(set.Records);
    }
}

// Answers from the kernel's lists, copying names and numbers under the lock so the rows do not
// change with the lists. A 0 tells Select that no list or area fits, and it then tries a source.
int KyKernel::SelectSystemTable(KyDataSet& set) {
    std::lock_guard<TCriticalSection> guard(Lock);
    KyObject* list = Catalogue->Find(set.SourceName);
    if (!list)
        return 0;
    if (set.TableName.empty()) {
        auto* rows = new KyRecBlock(set.SourceName);
        set.Records = rows;
        if (list == DataBases.get()) {
            // Rows are stored flat, one value after another, and RowWidth tells how many make a
            // row: two zones give ten values here.
            rows->Name = "Name,Path,Title,ServerName,SubjectAreaName";
            set.RowWidth = 5;
            for (int i = 0; i < DataBases->Count(); ++i) {
                const KyDataBase* database = DataBases->Get(i);
                rows->AddValue("Name", database->Name);
                rows->AddValue("Path", database->Folder);
                rows->AddValue("Title", database->Title);
                rows->AddValue("ServerName", database->Server);
                rows->AddValue("SubjectAreaName", database->SubjectArea);
            }
        } else if (list == Connections.get() || list == Handles.get()) {
            rows->Name = "Handle,DBName";
            set.RowWidth = 2;
            // The cast holds because the constructor enters nothing but KyObjAdapter lists in the
            // catalogue.
            const KyObjAdapter& items = *static_cast<KyObjAdapter*>(list);
            for (int i = 0; i < items.Count(); ++i) {
                rows->AddValue("Handle", std::to_string(items.Get(i)->Id));
                rows->AddValue("Name", items.Get(i)->Name);
            }
        } else {
            rows->Name = "Name,Title";
            set.RowWidth = 2;
            const KyObjAdapter& items = *static_cast<KyObjAdapter*>(list);
            for (int i = 0; i < items.Count(); ++i) {
                rows->AddValue("Name", items.Get(i)->Name);
                rows->AddValue("Title", items.Get(i)->Title);
            }
        }
        set.Flags |= DS_COMPLETE;
        return 1;
    }
    // Subject areas are the only list with a second level, where the table name gives an area and
    // one of its parts.
    if (list != SubjectAreas.get())
        return 0;
    std::string areaName, part;
    SplitSourceName(set.TableName, areaName, part);
    const KySubjectArea* area = SubjectAreas->Find(areaName);
    if (!area)
        return 0;
    auto* records = new KyRecBlock("SubjectArea");
    set.Records = records;
    set.RowWidth = 1;
    // Each part is filled into the set's own block, so renaming, mapping and adding leave the area
    // alone. A part with another name gives an empty set and still succeeds.
    if (part == "Indexes") {
        records->Assign(*area->Indexes);
        records->Name = "RData";
    } else if (part == "Recs") {
        records->Assign(*area->Recs);
        records->Name = "RData";
        area->MapFieldsByName(records);
    } else if (part == "ExtraInfo") {
        // The index fields come first, followed by the extra names, each with an empty value.
        records->Assign(*area->Indexes);
        records->Name = "Data";
        for (int i = 0; i < area->ExtraInfo.Count(); ++i)
            records->AddValue(area->ExtraInfo.Strings(i), "");
    }
    set.Flags |= DS_COMPLETE;
    return 1;
}
