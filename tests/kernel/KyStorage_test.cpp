// The record store on real zone folders, reached as the kernel reaches it: a KyDataSource
// "Storage" on the zone's database.ini, and result sets with names mapped by a subject area.
#include "kernel/Appdef.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyDataSource.h"
#include "kernel/KyFlags.h"
#include "kernel/KyStorage.h"
#include "kernel/KyStorageIndex.h"
#include "kernel/KySubjectArea.h"
#include "platform/win/LittleEndian.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestAnswers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Drives the record store through a KyDataSource on zone folders in a temporary program folder,
// and checks both its answers and the bytes it leaves in index, the Stor_n.CNK chunks and
// database.ini. The fixture's helpers build command sets, execute them and flatten the results
// into texts, so a test compares a whole answer at once. Many tests close their sources, patch
// file bytes by hand and open the zone again, which relies on 256-byte file headers, 8-byte index
// entries and 22-byte record headers. Other tests let several connections, forked writers or a
// killed process work on one zone.
constexpr const char* kSubjectArea = "[SubjectArea]\r\n"
                                     "Title=Test area\r\n"
                                     "[Recs]\r\n"
                                     "Count=6\r\n"
                                     "Data0=1,1,3,NAME,Name\r\n"
                                     "Data1=2,2,2,FOLDER,Folder\r\n"
                                     "Data2=3,3,3,TXT,Text\r\n"
                                     "Data3=4,4,2,DD,Document data\r\n"
                                     "Data4=5,5,1,KEY,Key\r\n"
                                     "Data5=6,6,2,BIN,Binary\r\n"
                                     "DefaultRec=TXT\r\n"
                                     "[ExtraInfo]\r\n"
                                     "SortRecs=NAME\r\n";

using Fields = std::vector<std::pair<std::string, std::string>>;
using Texts = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

// Reads without a bounds check: the caller must know that two bytes from at lie within the string.
uint16_t LE16At(const std::string& bytes, size_t at) {
    return GetLE16(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}
uint32_t LE32At(const std::string& bytes, size_t at) {
    return GetLE32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}
// Overwrites two bytes in place and does not grow the string, so at must lie within it. A file
// patched this way keeps its length, and only the patched value can be the cause of a failure.
void PutLE16At(std::string& bytes, size_t at, uint16_t value) {
    PutLE16(reinterpret_cast<uint8_t*>(bytes.data() + at), value);
}
void PutLE32At(std::string& bytes, size_t at, uint32_t value) {
    PutLE32(reinterpret_cast<uint8_t*>(bytes.data() + at), value);
}

// The record offsets of a chunk file, read record after record.
std::vector<uint32_t> RecordOffsets(const std::string& chunk) {
    // A step is the 22-byte record header plus the text length at +14 and the data length at +18.
    // The text length counts the closing NUL: a record holding "two" at offset 256 takes 22 + 4
    // bytes, so the next one starts at 282.
    std::vector<uint32_t> offsets;
    // The condition asks for a whole record header, so the two lengths are not read past the end
    // of the string. A chunk of just its 256-byte header gives an empty list.
    for (size_t at = 256; at + 22 <= chunk.size();
         at += 22 + LE32At(chunk, at + 14) + LE32At(chunk, at + 18))
        offsets.push_back(static_cast<uint32_t>(at));
    return offsets;
}

// Every file below a folder with its bytes.
Files Snapshot(const std::string& folder) {
    // The map sorts by relative path, so two snapshots are equal exactly when the same files hold
    // the same bytes, in whatever order the folder iterator finds them. Empty folders leave no
    // trace here.
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[fs::relative(entry.path(), folder).string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    return files;
}

std::string Document(int id) {
    return "doc" + std::to_string(id);
}

// Each test gets a fresh program folder with one zone and one subject area. The zone has no store
// yet: the first Source() on it creates index and the [Storage] section. Tests that check files
// after a save destroy or close the source first, since sort keys reach the disk at close.
class KyStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallStorageDriver();
        // The limit belongs to the process and not to a store, so it is set here and again in
        // TearDown. A test that lowers it to force new chunks would otherwise pass its small
        // chunks on to the tests after it.
        SetChunkSizeLimit(0x0FFFFFFF);
        KernelInitText = "Vendor=Ombrelux\nName=Test\nVersion=1\nUserRegKey=HKLM";
        // The order matters from here on: ProgramDir has to point to the temporary folder and
        // Test.ini has to lie in it before the subject area is built, because KySubjectArea gets
        // only the name "Test".
        ProgramDir = folder.WinPath();
        folder.WriteFile("SubjectAreas/Test.ini", kSubjectArea);
        area = std::make_unique<KySubjectArea>("Test");
        NewZone("zone");
    }
    void TearDown() override { SetChunkSizeLimit(0x0FFFFFFF); }

    // A zone as CREATE BASE leaves it before its sources open: database.ini without [Storage].
    void NewZone(const std::string& zone) const {
        // Opening a zone in this state counts as creating it, which also deletes numbered chunk
        // files found in the folder. A test that wants to place such files by hand therefore opens
        // and closes a source once before it does so.
        folder.WriteFile(zone + "/database.ini",
                         "[DataBase]\r\nName=" + zone + "\r\nSubjectArea=Test\r\n");
    }
    std::string Ini(const std::string& zone = "zone") const {
        return folder.WinPath(zone + "/database.ini");
    }
    // Each call is a connection of its own with its own store on the zone; tests hold two at once
    // to let one see what the other wrote. A failed open still gives an object, whose Status is
    // then not 1 and whose Driver is null.
    std::unique_ptr<KyDataSource> Source(const std::string& zone = "zone") const {
        return std::make_unique<KyDataSource>("Storage", Ini(zone));
    }

    // A command as the kernel prepares it: names mapped through the subject area.
    std::unique_ptr<KyDataSet> Command(int command, const Fields& fields, const Fields& where,
                                       const std::string& table = "tbStorage") const {
        auto set = std::make_unique<KyDataSet>("zone");
        set->SourceName = "Storage";
        set->TableName = table;
        // The set gets a plain pointer to the fixture's subject area, which therefore has to live
        // as long as the set is used.
        set->SubjectArea = area.get();
        set->Command = command;
        for (const auto& [name, value] : fields)
            set->Fields->AddValue(name, value);
        for (const auto& [name, value] : where)
            set->Where->AddValue(name, value);
        // Conditions are mapped for every command, field names here for INSERT alone: in a SELECT
        // or DELETE the field is a word such as IDD, RData, Count or *, which is no record of the
        // subject area.
        area->MapFieldsByName(set->Where.get());
        if (command == CMD_INSERT)
            area->MapFieldsByName(set->Fields.get());
        return set;
    }

    // INSERT Storage.tbStorage DATASET: gives the new ID, or minus the status.
    int Insert(KyDataSource& source, const Fields& fields) const {
        KyRecBlock records;
        for (const auto& [name, value] : fields) {
            // BIN is passed by pointer and length, because its bytes may hold a NUL that would end
            // a text. Its Value stays empty, so Select later shows it as "BIN=+" followed by the
            // bytes.
            if (name == "BIN")
                records.Add(
                    new KyRecString(name, "", value.data(), static_cast<int>(value.size())));
            else
                records.AddValue(name, value);
        }
        area->MapFieldsByName(&records);
        auto set = Command(CMD_INSERT, {{"DATASET", "1"}}, {});
        set->Records = &records;
        const int status = source.Execute(set.get());
        // The block is a local of this method and not the set's to keep, so it is taken back
        // before the set is destroyed.
        set->Records = nullptr;
        // A status other than 1 comes back negated, so an error code cannot pass for an ID. Status
        // 0 gives 0, which is no document's ID either.
        return status == 1 ? set->ResultValue : -status;
    }

    // INSERT Storage.tbStorage IDD,RData VALUES( id,name:"value" ).
    int Append(KyDataSource& source, const std::string& id, const std::string& name,
               const std::string& value) const {
        auto set = Command(CMD_INSERT, {{"IDD", id}, {name, value}}, {});
        // Field 0 is IDD, so field 1 is the value to store. The flag marks it as a record to
        // append to that document's chain, which is what the RData column stands for in the
        // command's text form.
        set->Fields->Get(1)->Flags |= FIELD_RDATA;
        return source.Execute(set.get());
    }

    // The answer of a SELECT as texts: "#id" per ID, "NAME=value" per record.
    int Select(KyDataSource& source, const std::string& fields, const Fields& where,
               Texts& answer) const {
        // The selected column goes in as a field name with an empty value; for a SELECT only the
        // name carries meaning.
        auto set = Command(CMD_SELECT, {{fields, ""}}, where);
        answer.clear();
        const int status = source.Execute(set.get());
        // A count arrives in ResultValue and not in a list, so it becomes the first text of the
        // answer.
        if (fields == "Count")
            answer.push_back(std::to_string(set->ResultValue));
        // IDs come before records, each kind in the order the store gave it, so a comparison also
        // tests the order. Either list may be null when the answer has nothing of that kind.
        for (int i = 0; set->IDs && i < set->IDs->Count(); ++i)
            answer.push_back("#" + std::to_string(set->IDs->Get(i)));
        for (int i = 0; set->Records && i < set->Records->Count(); ++i) {
            const KyRecString* field = set->Records->Get(i);
            // Data is added by its length behind a "+", so bytes after a NUL are compared too. A
            // field without data gets no "+": TXT with "second" gives "TXT=second", BIN with "ab"
            // gives "BIN=+ab".
            answer.push_back(
                field->Name + "=" + field->Value +
                (field->DataLen ? "+" + std::string(field->Data.get(), field->DataLen) : ""));
        }
        return status;
    }
    // A store of entries without stored records, every third document deleted; gives the
    // index's bytes.
    std::string EveryThirdDeleted(uint32_t documents) const {
        // Opening and closing the fresh zone writes a valid 256-byte index header. It is kept and
        // the entries behind it are made by hand, so no document has to be inserted.
        Source().reset();
        std::string index = Bytes("index").substr(0, 256);
        for (uint32_t id = 1; id <= documents; ++id) {
            // An entry is 2 bytes of flags, 2 of chunk number and 4 of record offset. Chunk and
            // offset stay 0, which the store accepts as a document without stored records. IDs 3,
            // 6, 9 and so on become deleted.
            std::string entry(8, '\0');
            PutLE16At(entry, 0, id % 3 == 0 ? DF_DELETED : DF_ACTIVE);
            index += entry;
        }
        SetBytes("index", index);
        return index;
    }
    // The same of DF_ACTIVE for a list handed over whole instead of as the IDD condition.
    int SelectListed(KyDataSource& source, const TIDList& listed, Texts& answer) const {
        auto set = Command(CMD_SELECT, {{"IDD", ""}}, {{"IDD", ""}, {"Flags", "DF_ACTIVE"}});
        // IDD has an empty text here and the IDs come from Listed. The set only points to the
        // caller's list, which has to outlive Execute.
        set->Listed = &listed;
        answer.clear();
        const int status = source.Execute(set.get());
        for (int i = 0; set->IDs && i < set->IDs->Count(); ++i)
            answer.push_back("#" + std::to_string(set->IDs->Get(i)));
        return status;
    }
    Texts Read(KyDataSource& source, int id) const {
        Texts answer;
        // A status other than 1 is added as a text of its own, so comparing with the expected
        // records also fails when the store reports an error after giving some of them.
        const int status = Select(source, "RData", {{"IDD", std::to_string(id)}}, answer);
        if (status != 1)
            answer.push_back("status " + std::to_string(status));
        return answer;
    }

    std::string Bytes(const std::string& file, const std::string& zone = "zone") const {
        return folder.ReadFile(zone + "/" + file);
    }
    void SetBytes(const std::string& file, const std::string& bytes,
                  const std::string& zone = "zone") const {
        folder.WriteFile(zone + "/" + file, bytes);
    }

    // The zone as it was copied to pristine, with a case's damage and the log cleared; gives
    // the zone's files as the damage left them.
    Files DamagedZone(const std::string& pristine, const std::function<void()>& damage) {
        // Starting from the pristine copy keeps one case's damage out of the next. The snapshot is
        // taken after the damage and before any store opens, which makes it the reference for
        // "nothing was written". The log is cleared last, so later counts cover only what the test
        // does after this call.
        fs::remove_all(folder.Path("zone"));
        fs::copy(pristine, folder.Path("zone"), fs::copy_options::recursive);
        damage();
        Files files = Snapshot(folder.Path("zone"));
        log.lines.clear();
        return files;
    }

    // Members are destroyed in reverse order, so the folder is the last to go. The sources are
    // locals of the test bodies and end before all three.
    TempProgramFolder folder;
    LogCapture log;
    std::unique_ptr<KySubjectArea> area;
};

// Follows one store from an empty zone through inserts, a delete and its close, looking at the
// files between the steps to see when each of them is written.
TEST_F(KyStorageTest, NewStoreGivesIdsInOrderAndListsItsChunkAtOnce) {
    auto source = Source();
    ASSERT_EQ(source->Status, 1);
    const std::string index = Bytes("index");
    // The index exists with its header as soon as the store is open, before any document.
    ASSERT_EQ(index.size(), 256u);
    EXPECT_EQ(index.substr(0, 2), "HZ");
    const std::string ini = Bytes("database.ini");
    EXPECT_NE(ini.find("[Storage]\r\nAlias=Storage\r\nDefault=" + folder.WinPath("zone")),
              std::string::npos)
        << ini;
    EXPECT_EQ(ini.find("[StorageChunks]"), std::string::npos) << "no chunk yet";

    EXPECT_EQ(Insert(*source, {{"NAME", "a.doc"}, {"KEY", "k"}, {"TXT", "one"}}), 1);
    EXPECT_NE(Bytes("database.ini")
                  .find("[StorageChunks]\r\nCount=1\r\nData0=" + folder.WinPath("zone/Stor_0.CNK")),
              std::string::npos)
        << "listed while the store is still open";
    EXPECT_EQ(Insert(*source, {{"NAME", "b.doc"}}), 2);
    // A delete marks the index entry and does not remove it. That is why Count still gives 2
    // afterwards and the next insert gets ID 3, not 1.
    auto remove = Command(CMD_DELETE, {{"*", ""}}, {{"IDD", "1"}});
    EXPECT_EQ(source->Execute(remove.get()), 1);
    Texts answer;
    EXPECT_EQ(Select(*source, "Count", {}, answer), 1);
    EXPECT_EQ(answer, Texts{"2"}) << "deleted entries count";
    // The length is given because the middle byte is a NUL, at which a plain literal would end. It
    // proves that data is stored and read by length.
    const std::string binary("\x01\x00\x02", 3);
    EXPECT_EQ(Insert(*source, {{"NAME", "c.doc"}, {"FOLDER", "C:\\docs"}, {"BIN", binary}}), 3)
        << "IDs are never reused";
    EXPECT_EQ(Read(*source, 3), (Texts{"NAME=c.doc", "FOLDER=C:\\docs", "BIN=+" + binary}))
        << "fields without RF_STORE are not kept";
    // The header and one 8-byte entry for each of the three documents, deleted or not: 256 + 24 =
    // 280 bytes.
    EXPECT_EQ(Bytes("index").size(), 256u + 3 * 8);

    const KyRecBlock* table = source->Find("tbStorage");
    ASSERT_NE(table, nullptr);
    // The table announces in its flags which commands it knows, UPDATE included, although
    // executing an UPDATE gives status 0 in the refusals tested below.
    EXPECT_EQ(table->Flags, CMD_SELECT | CMD_INSERT | CMD_UPDATE | CMD_DELETE);
    Texts names;
    // The table holds two records for each column and the first of a pair carries the column's
    // name, hence the step of 2.
    for (int i = 0; i < table->Count(); i += 2)
        names.push_back(table->Get(i)->Value);
    EXPECT_EQ(names, (Texts{"IDD", "RID", "IID", "Flags", "Name", "Value", "Buffer", "RData"}));
    // The store has to be closed before NAME.srec is read, because the sort keys are saved at that
    // point.
    source.reset();
    EXPECT_NE(Bytes("NAME.srec").find("c.doc"), std::string::npos) << "sort keys saved at close";
}

// Three documents with the second one deleted are enough for every case: each condition has to
// find documents 1 and 3, leave out or pick document 2, and stay within the end of the index.
TEST_F(KyStorageTest, SelectsAnswerFromTheirConditions) {
    auto source = Source();
    ASSERT_EQ(Insert(*source, {{"NAME", "one"}, {"TXT", "first text"}, {"BIN", "ab"}}), 1);
    ASSERT_EQ(Insert(*source, {{"NAME", "two"}, {"TXT", "second"}}), 2);
    ASSERT_EQ(Insert(*source, {{"NAME", "three"}, {"TXT", "third"}}), 3);
    auto remove = Command(CMD_DELETE, {{"*", ""}}, {{"IDD", "2"}});
    ASSERT_EQ(source->Execute(remove.get()), 1);

    // RData gives IDs in front of its records when it covers a range: "1-1" answers with "#1"
    // first, while IDD "1" gives the records alone. Several names work as a set, so "BIN,NAME"
    // still gives NAME before BIN, in the order of the document's chain.
    struct Case {
        const char* name;
        std::string fields;
        Fields where;
        Texts answer;
    };
    // A list answers in the order of first mention and without repeats. From "3, 1,2,9,0,-4,x,,3,"
    // only 3 and 1 remain: 2 is deleted, 9 is past the end, 0, -4 and x name no document, and the
    // last 3 is a repeat. A range needs two numbers from 1 upwards in rising order, so "3-1",
    // "0-3" and "1-x" select nothing.
    const Case cases[] = {
        {"count", "Count", {}, {"3"}},
        {"active documents", "IDD", {{"Flags", "DF_ACTIVE"}}, {"#1", "#3"}},
        {"deleted documents", "IDD", {{"Flags", "DF_DELETED"}}, {"#2"}},
        {"one active document", "IDD", {{"IDD", "3"}, {"Flags", "DF_ACTIVE"}}, {"#3"}},
        {"a deleted document", "IDD", {{"IDD", "2"}, {"Flags", "DF_ACTIVE"}}, {}},
        {"all records", "RData", {{"IDD", "1"}}, {"NAME=one", "TXT=first text", "BIN=+ab"}},
        {"one field by name", "RData", {{"IDD", "1"}, {"Name", "TXT"}}, {"TXT=first text"}},
        {"one field by RID", "RData", {{"IDD", "3"}, {"RID", "1"}}, {"NAME=three"}},
        {"by value", "RData", {{"IDD", "1"}, {"Value", "one"}}, {"NAME=one"}},
        {"past the last document", "RData", {{"IDD", "7"}}, {}},
        {"IDD 0 selects nothing", "RData", {{"IDD", "0"}}, {}},
        {"IDD 0 gives no ID", "IDD", {{"IDD", "0"}}, {}},
        {"IDD not a number", "RData", {{"IDD", "abc"}}, {}},
        {"IDD below 0", "IDD", {{"IDD", "-1"}, {"Flags", "DF_ACTIVE"}}, {}},
        {"deleted document by IDD", "RData", {{"IDD", "2"}}, {}},
        {"a list of documents",
         "IDD",
         {{"IDD", "3, 1,2,9,0,-4,x,,3,"}, {"Flags", "DF_ACTIVE"}},
         {"#3", "#1"}},
        {"a list of one document", "IDD", {{"IDD", "3,"}, {"Flags", "DF_ACTIVE"}}, {"#3"}},
        {"a list of deleted documents", "IDD", {{"IDD", "1,2,3"}, {"Flags", "DF_DELETED"}}, {"#2"}},
        {"a list of no document", "IDD", {{"IDD", ",x,"}, {"Flags", "DF_ACTIVE"}}, {}},
        {"deleted document asked for",
         "RData",
         {{"IDD", "2"}, {"Flags", "DF_DELETED"}},
         {"NAME=two", "TXT=second"}},
        {"one field of every document",
         "RData",
         {{"Name", "NAME"}},
         {"#1", "#3", "NAME=one", "NAME=three"}},
        {"one field of every document by value",
         "RData",
         {{"Name", "TXT"}, {"Value", "third"}},
         {"#1", "#3", "TXT=third"}},
        {"the data of every document's field", "RData", {{"Name", "BIN"}}, {"#1", "#3", "BIN=+ab"}},
        {"a window of documents",
         "RData",
         {{"IDD", "1-3"}, {"Name", "NAME"}},
         {"#1", "#3", "NAME=one", "NAME=three"}},
        {"a window past the last document",
         "RData",
         {{"IDD", "3-9"}, {"Name", "NAME"}},
         {"#3", "NAME=three"}},
        {"a window of one document",
         "RData",
         {{"IDD", "1-1"}},
         {"#1", "NAME=one", "TXT=first text", "BIN=+ab"}},
        {"a window turned round", "RData", {{"IDD", "3-1"}, {"Name", "NAME"}}, {}},
        {"a window from 0 is no window", "RData", {{"IDD", "0-3"}, {"Name", "NAME"}}, {}},
        {"a window of no numbers", "RData", {{"IDD", "1-x"}, {"Name", "NAME"}}, {}},
        {"the flags of a window", "IDD", {{"IDD", "1-2"}, {"Flags", "DF_ACTIVE"}}, {"#1"}},
        {"the deleted of a window", "IDD", {{"IDD", "1-3"}, {"Flags", "DF_DELETED"}}, {"#2"}},
        {"several fields of one document",
         "RData",
         {{"IDD", "1"}, {"Name", "BIN,NAME"}},
         {"NAME=one", "BIN=+ab"}},
        {"several fields of a window",
         "RData",
         {{"IDD", "1-3"}, {"Name", "TXT, NAME"}},
         {"#1", "#3", "NAME=one", "TXT=first text", "NAME=three", "TXT=third"}},
        {"several fields with empty items",
         "RData",
         {{"IDD", "1"}, {"Name", ",TXT, ,"}},
         {"TXT=first text"}},
        {"several fields of every document by value",
         "RData",
         {{"Name", "NAME,TXT"}, {"Value", "third"}},
         {"#1", "#3", "TXT=third"}},
    };
    for (const Case& c : cases) {
        Texts answer;
        // Status 1 is expected throughout: a condition that no document meets, or that is no
        // number at all, is an empty answer and not an error.
        EXPECT_EQ(Select(*source, c.fields, c.where, answer), 1) << c.name;
        EXPECT_EQ(answer, c.answer) << c.name;
    }

    struct Refusal {
        const char* name;
        int command;
        std::string table;
        Fields where;
        int status;
    };
    // A DELETE needs an IDD that can name a document. Without one, or with 0, the status is
    // STORAGE_ERR_NO_CONDITION, so a delete cannot run over the whole store; a number past the
    // last document gives 0.
    const Refusal refusals[] = {
        {"update", CMD_UPDATE, "tbStorage", {{"IDD", "1"}}, 0},
        {"delete without IDD",
         CMD_DELETE,
         "tbStorage",
         {{"Name", "TXT"}},
         STORAGE_ERR_NO_CONDITION},
        {"delete of IDD 0", CMD_DELETE, "tbStorage", {{"IDD", "0"}}, STORAGE_ERR_NO_CONDITION},
        {"delete of no document", CMD_DELETE, "tbStorage", {{"IDD", "9"}}, 0},
        {"unannounced table", CMD_DELETE, "tbRecStorage", {{"IDD", "1"}}, 0x100006},
    };
    for (const Refusal& r : refusals) {
        auto set = Command(r.command, {{"*", ""}}, r.where, r.table);
        EXPECT_EQ(source->Execute(set.get()), r.status) << r.name;
    }
    Texts answer;
    Select(*source, "IDD", {{"Flags", "DF_ACTIVE"}}, answer);
    EXPECT_EQ(answer, (Texts{"#1", "#3"})) << "no refusal changed anything";
}

// The walk of an update reads one field of every document at once and needs to know whose
// each record is.
TEST_F(KyStorageTest, ASelectOverEveryDocumentTellsWhoseEachRecordIs) {
    auto source = Source();
    ASSERT_EQ(Insert(*source, {{"NAME", "one"}, {"DD", "first"}}), 1);
    ASSERT_EQ(Insert(*source, {{"NAME", "two"}}), 2);
    ASSERT_EQ(Insert(*source, {{"NAME", "three"}, {"DD", "third"}}), 3);
    ASSERT_EQ(Append(*source, "3", "DD", "appended"), 1);
    // Document 4 is deleted and document 2 is active but has no DD record. Neither may appear
    // among the owners, for different reasons.
    ASSERT_EQ(Insert(*source, {{"DD", "deleted"}}), 4);
    auto remove = Command(CMD_DELETE, {{"*", ""}}, {{"IDD", "4"}});
    ASSERT_EQ(source->Execute(remove.get()), 1);
    // The empty text stands for no IDD condition, which means the whole store. The other two try a
    // single document and a range, where the records must carry their document's ID as well.
    for (const std::string where : {"", "1", "2-4"}) {
        Fields conditions = {{"Name", "DD"}};
        if (!where.empty())
            conditions.emplace_back("IDD", where);
        auto set = Command(CMD_SELECT, {{"RData", ""}}, conditions);
        ASSERT_EQ(source->Execute(set.get()), 1) << where;
        Texts owners;
        for (int i = 0; set->Records && i < set->Records->Count(); ++i)
            owners.push_back(std::to_string(set->Records->Get(i)->Id) + "=" +
                             set->Records->Get(i)->Value);
        const std::map<std::string, Texts> expected = {{"", {"1=first", "3=third", "3=appended"}},
                                                       {"1", {"1=first"}},
                                                       {"2-4", {"3=third", "3=appended"}}};
        EXPECT_EQ(owners, expected.at(where)) << where;
    }
}

// Over every document the index is read in pieces and the chunks in wide windows: the answer
// is the one each document gives alone, across chunks, with a document changed
// between two such selects seen by the second.
TEST_F(KyStorageTest, ASelectOverEveryDocumentReadsWhatEachDocumentGives) {
    // Small chunks spread the 1200 documents over several files, so the select has to go from
    // chunk to chunk; the check on Stor_3.CNK makes sure that this happened.
    SetChunkSizeLimit(16 * 1024);
    auto source = Source();
    const int documents = 1200; // chains across many chunks, more than a window's worth
    Texts alone;
    for (int id = 1; id <= documents; ++id) {
        // Lengths run from 20 to 319 and the letter changes with each ID, so neighbouring
        // documents differ in size and content. A record read from the wrong place would not
        // match.
        const std::string text(20 + id % 300, static_cast<char>('a' + id % 26));
        const Fields fields = {
            {"NAME", Document(id)}, {"TXT", text}, {"DD", "line" + Document(id)}};
        ASSERT_EQ(Insert(*source, fields), id);
        alone.push_back(std::to_string(id) + "=line" + Document(id));
    }
    ASSERT_TRUE(fs::exists(folder.Path("zone/Stor_3.CNK"))) << "the documents crossed chunks";
    // Over the whole store at once, or a window of documents at a time.
    const auto every = [&](int window) {
        Texts owners;
        // The last range may reach past the last document: with 500 the third one asks for
        // 1001-1500, and with 7 the last one is 1198-1204. When the window equals the number of
        // documents no IDD is given at all, which takes the select over the whole store instead of
        // a range.
        for (int first = 1; first <= documents; first += window) {
            Fields where = {{"Name", "DD"}};
            if (window < documents)
                where.emplace_back("IDD", std::to_string(first) + "-" +
                                              std::to_string(first + window - 1));
            auto set = Command(CMD_SELECT, {{"RData", ""}}, where);
            EXPECT_EQ(source->Execute(set.get()), 1) << window;
            for (int i = 0; set->Records && i < set->Records->Count(); ++i)
                owners.push_back(std::to_string(set->Records->Get(i)->Id) + "=" +
                                 set->Records->Get(i)->Value);
        }
        return owners;
    };
    for (const int window : {documents, 500, 7}) {
        EXPECT_EQ(every(window), alone) << window;
    }
    ASSERT_EQ(Append(*source, "5", "DD", "later"), 1);
    // Document 5 stands at position 4 of the list, so position 5 puts its appended record right
    // behind its first DD and before document 6. Records of one document stay together although
    // the new one lies at the end of the store's data.
    alone.insert(alone.begin() + 5, "5=later");
    for (const int window : {documents, 500}) {
        EXPECT_EQ(every(window), alone) << window;
    }
    EXPECT_EQ(Read(*source, 5), (Texts{"NAME=" + Document(5), "TXT=" + std::string(25, 'f'),
                                       "DD=line" + Document(5), "DD=later"}))
        << "a single walk after a select over every document reads afresh";
}

// A select over every document copies out the records of its field alone: the others are read
// past, whatever their size against the read window, and each record it takes comes whole.
TEST_F(KyStorageTest, ASelectOverEveryDocumentTakesItsFieldWholeAndReadsPastTheRest) {
    auto source = Source();
    // The sizes lie around 4 KB and 256 KB, where a read in pieces is most likely to go wrong at
    // an edge. A text of 256 * 1024 - 23 makes a record of exactly 256 KB, with its 22-byte header
    // and the closing NUL; the last one is larger than that by itself.
    const size_t sizes[] = {1, 4095, 4096, 4097, 256 * 1024 - 23, 256 * 1024, 300 * 1024};
    Texts names;
    Texts texts;
    int id = 0;
    for (const size_t size : sizes) {
        ++id;
        const std::string text(size, static_cast<char>('a' + id));
        // TXT is stored before NAME, so a select for NAME has to get past the long text of the
        // same document first.
        ASSERT_EQ(Insert(*source, {{"TXT", text}, {"NAME", Document(id)}}), id) << size;
        names.push_back(std::to_string(id) + "=" + Document(id));
        texts.push_back(std::to_string(id) + "=" + text);
    }
    // Run once for NAME, where the long texts are passed over, and once for TXT, where each of
    // them has to come back whole. The owner in front of each value shows that no record was
    // credited to its neighbour.
    const auto every = [&](const std::string& field) {
        auto set = Command(CMD_SELECT, {{"RData", ""}}, {{"Name", field}});
        EXPECT_EQ(source->Execute(set.get()), 1) << field;
        Texts owners;
        for (int i = 0; set->Records && i < set->Records->Count(); ++i)
            owners.push_back(std::to_string(set->Records->Get(i)->Id) + "=" +
                             set->Records->Get(i)->Value);
        return owners;
    };
    EXPECT_EQ(every("NAME"), names);
    EXPECT_EQ(every("TXT"), texts);
    for (id = 1; id <= static_cast<int>(std::size(sizes)); ++id)
        EXPECT_EQ(Read(*source, id),
                  (Texts{"TXT=" + std::string(sizes[id - 1], static_cast<char>('a' + id)),
                         "NAME=" + Document(id)}))
            << sizes[id - 1];
}

// Each way an insert can fail has to give its own status, leave ResultValue at 0 and change
// nothing in the store, which the last two checks confirm on document 1 and on the count.
TEST_F(KyStorageTest, FailedInsertsGiveTheirStatusAndNoId) {
    auto source = Source();
    ASSERT_EQ(Insert(*source, {{"NAME", "one"}}), 1);
    struct Case {
        const char* name;
        Fields fields;
        int status;
    };
    // The cases with an IDD are appends, so an ID that names no document is a write error and does
    // not create one. DATASET without Records and an IDD without a further field have nothing to
    // store and give STORAGE_ERR_NOTHING_TO_INSERT.
    const Case cases[] = {
        {"IDD of no document", {{"IDD", "99"}, {"DD", "x"}}, STORAGE_ERR_WRITE},
        {"IDD 0", {{"IDD", "0"}, {"DD", "x"}}, STORAGE_ERR_WRITE},
        {"IDD not a number", {{"IDD", "one"}, {"DD", "x"}}, STORAGE_ERR_WRITE},
        {"IDD without a field", {{"IDD", "1"}}, STORAGE_ERR_NOTHING_TO_INSERT},
        {"no records", {{"DATASET", "5"}}, STORAGE_ERR_NOTHING_TO_INSERT},
    };
    for (const Case& c : cases) {
        auto set = Command(CMD_INSERT, c.fields, {});
        EXPECT_EQ(source->Execute(set.get()), c.status) << c.name;
        EXPECT_EQ(set->ResultValue, 0) << c.name;
    }
    // A block that is present but holds no field is tested apart from the case above where no
    // block is attached; both have to give the same status.
    KyRecBlock empty;
    auto set = Command(CMD_INSERT, {{"DATASET", "1"}}, {});
    set->Records = &empty;
    EXPECT_EQ(source->Execute(set.get()), STORAGE_ERR_NOTHING_TO_INSERT) << "an empty record";
    // The set must let go of the block, which is a local of this test.
    set->Records = nullptr;
    EXPECT_EQ(Read(*source, 1), Texts{"NAME=one"}) << "nothing was appended";
    Texts answer;
    Select(*source, "Count", {}, answer);
    EXPECT_EQ(answer, Texts{"1"});
}

// The only chunk number left is taken by a chunk that the second record does not fit.
TEST_F(KyStorageTest, ADocumentThatCannotBeWrittenIsMarkedDeleted) {
    // The store's error is shown in a message box, which a person closes.
    AnswerMessageBoxes(IDOK);
    // The store is created and closed first, because opening a zone without [Storage] and index
    // would delete the chunk file made next.
    Source().reset();
    TChunk last(folder.WinPath("zone/Stor_65534.CNK"), true);
    folder.WriteFile("zone/database.ini", Bytes("database.ini") +
                                              "[StorageChunks]\r\nCount=1\r\nData0=" +
                                              folder.WinPath("zone/Stor_65534.CNK") + "\r\n");
    // The limit leaves room for NAME and not for TXT. NAME "fits" takes 22 + 5 bytes and ends at
    // 283; TXT would add 22 + 401 and end at 706, past 600. As 65534 is the last chunk number, no
    // other chunk can take the record.
    SetChunkSizeLimit(600);
    auto source = Source();
    EXPECT_EQ(Insert(*source, {{"NAME", "fits"}, {"TXT", std::string(400, 't')}}),
              -STORAGE_ERR_WRITE);
    const std::string index = Bytes("index");
    ASSERT_EQ(index.size(), 256u + 8);
    // Entry 1 starts at 256 with its flags, followed by the chunk number at 258 and the record
    // offset at 260. The document is marked deleted, yet it still leads to the one record that was
    // written, so that record can be read by asking for DF_DELETED.
    EXPECT_EQ(LE16At(index, 256), DF_DELETED);
    EXPECT_EQ(LE16At(index, 258), 65534) << "the entry names the record that was written";
    EXPECT_EQ(LE32At(index, 260), 256u);
    // The link to the next record is the chunk number at +4 and the offset at +6 of the record
    // header; an offset of 0 ends the chain. The failed TXT record has left no link behind.
    EXPECT_EQ(LE32At(Bytes("Stor_65534.CNK"), 256 + 6), 0u) << "its chain ends there";
    EXPECT_EQ(Read(*source, 1), Texts{});
    Texts answer;
    EXPECT_EQ(Select(*source, "RData", {{"IDD", "1"}, {"Flags", "DF_DELETED"}}, answer), 1);
    EXPECT_EQ(answer, Texts{"NAME=fits"});
    EXPECT_EQ(Insert(*source, {{"NAME", "small"}}), -STORAGE_ERR_WRITE) << "the chunk is full now";
    // The second failure adds an entry too, so the index grows to 272 bytes and neither ID can go
    // to a later document.
    EXPECT_EQ(Bytes("index").size(), 256u + 16) << "each failed document keeps its ID";
}

// Chains are tested where they are hardest to follow: documents that begin in one chunk and go on
// in another, appends to chains that ended long before, and a reader whose store was opened before
// a chunk existed.
TEST_F(KyStorageTest, DocumentsCrossChunksAndEntriesNameTheirOwnFirstRecord) {
    SetChunkSizeLimit(900);
    auto source = Source();
    std::map<int, Texts> expected;
    for (int id = 1; id <= 6; ++id) {
        // Texts grow from 160 to 460 characters, so under a limit of 900 the documents do not
        // divide evenly among the chunks and chains break at different places.
        const std::string text(100 + 60 * id, static_cast<char>('a' + id));
        ASSERT_EQ(Insert(*source, {{"NAME", Document(id)}, {"TXT", text}, {"FOLDER", "f"}}), id);
        expected[id] = {"NAME=" + Document(id), "TXT=" + text, "FOLDER=f"};
    }
    ASSERT_TRUE(fs::exists(folder.Path("zone/Stor_3.CNK"))) << "the documents crossed chunks";
    const std::string index = Bytes("index");
    for (int id = 1; id <= 6; ++id) {
        EXPECT_EQ(Read(*source, id), expected[id]) << Document(id);
        // Entry id starts at 248 + 8 * id, so its chunk number is at 250 + 8 * id and its offset
        // at 252 + 8 * id: 258 and 260 for document 1, 298 and 300 for document 6.
        const std::string chunk =
            Bytes("Stor_" + std::to_string(LE16At(index, 250 + 8 * id)) + ".CNK");
        // The text of a record starts 22 bytes behind its offset. Four characters, "doc1" to
        // "doc6", are enough to tell the documents apart and show that an entry names its own
        // document and not the record written before it.
        EXPECT_EQ(chunk.substr(LE32At(index, 252 + 8 * id) + 22, 4), Document(id).substr(0, 4))
            << Document(id) << ": its entry names its own NAME record";
    }
    // Appends go to the end of each chain, wherever it ends; no other chain changes.
    ASSERT_EQ(Append(*source, "1", "DD", std::string(300, 'd')), 1);
    ASSERT_EQ(Append(*source, "4", "DD", "four"), 1);
    ASSERT_EQ(Append(*source, "1", "DD", "again"), 1);
    expected[1].push_back("DD=" + std::string(300, 'd'));
    expected[1].push_back("DD=again");
    expected[4].push_back("DD=four");
    for (int id = 1; id <= 6; ++id)
        EXPECT_EQ(Read(*source, id), expected[id]) << Document(id) << " after the appends";

    // Another store on the zone (a search connection) reads what this one wrote, also a
    // chain that went on into a chunk started after it opened.
    auto reader = Source();
    EXPECT_EQ(Read(*reader, 6), expected[6]);
    SetChunkSizeLimit(300);
    ASSERT_EQ(Append(*source, "2", "DD", "in a new chunk"), 1);
    expected[2].push_back("DD=in a new chunk");
    EXPECT_EQ(Read(*reader, 2), expected[2]);
    // Both stores are closed first, so the reopened one has only the files to go by and nothing
    // that a living store still holds.
    source.reset();
    reader.reset();
    auto reopened = Source();
    for (int id = 1; id <= 6; ++id)
        EXPECT_EQ(Read(*reopened, id), expected[id]) << Document(id) << " reopened";
}

// The reader opens between the writer's first and second insert, when the index holds a single
// entry. Its count, a single ID, a list and a record read must all reflect the two later inserts
// and the delete.
TEST_F(KyStorageTest, AStoreKeptOpenSeesDocumentsAddedSince) {
    auto writer = Source();
    ASSERT_EQ(Insert(*writer, {{"NAME", "one"}}), 1);
    auto reader = Source();
    ASSERT_EQ(Insert(*writer, {{"NAME", "two"}}), 2);
    ASSERT_EQ(Insert(*writer, {{"NAME", "three"}}), 3);
    auto remove = Command(CMD_DELETE, {{"*", ""}}, {{"IDD", "1"}});
    ASSERT_EQ(writer->Execute(remove.get()), 1);
    Texts answer;
    EXPECT_EQ(Select(*reader, "Count", {}, answer), 1);
    EXPECT_EQ(answer, (Texts{"3"}));
    EXPECT_EQ(Select(*reader, "IDD", {{"IDD", "3"}, {"Flags", "DF_ACTIVE"}}, answer), 1);
    EXPECT_EQ(answer, (Texts{"#3"}));
    EXPECT_EQ(Select(*reader, "IDD", {{"IDD", "1,2,3"}, {"Flags", "DF_ACTIVE"}}, answer), 1);
    EXPECT_EQ(answer, (Texts{"#2", "#3"}));
    EXPECT_EQ(Read(*reader, 2), (Texts{"NAME=two"}));
}

// Uses an index of 30000 entries, about 240 KB, with lists that jump through it, so a list cannot
// be answered from one small stretch of the file.
TEST_F(KyStorageTest, ListsOfDocumentsFarApartAreTestedFromTheirOwnEntries) {
    constexpr uint32_t kDocuments = 30000;
    std::string index = EveryThirdDeleted(kDocuments);
    auto source = Source();
    // The IDs lie at the start, in the middle, around 8192 and past the end, and not in rising
    // order. Divisible by 3 and so deleted are 3, 8193 and 30000, and 30001 does not exist; the
    // expected answer is 29999, 1, 8191, 8192, 16400, 2 in the order of the list.
    const Texts ids = {"29999", "1", "3", "8191", "8192", "8193", "16400", "30000", "30001", "2"};
    std::string list;
    Texts active;
    for (const std::string& id : ids) {
        list += id + ",";
        const int n = std::stoi(id);
        if (n <= static_cast<int>(kDocuments) && n % 3 != 0)
            active.push_back("#" + id);
    }
    Texts answer;
    EXPECT_EQ(Select(*source, "IDD", {{"IDD", list}, {"Flags", "DF_ACTIVE"}}, answer), 1);
    EXPECT_EQ(answer, active);

    // An entry that names no document is damage: the list's test fails with it, and says so,
    // where leaving it out would give an answer that only looks whole.
    PutLE16At(index, 256 + 8 * (8192 - 1), 0);
    // The file changes while the source stays open, and the next select has to notice it: the
    // store may not answer from what it read for the list before.
    SetBytes("index", index);
    EXPECT_EQ(Select(*source, "IDD", {{"IDD", "8192,8193,8194"}, {"Flags", "DF_ACTIVE"}}, answer),
              CHUNK_ERR_READ);
    EXPECT_TRUE(answer.empty());
    EXPECT_EQ(log.Count("is damaged: entry 8192 holds the flags 0x0000, which no document has"), 1u)
        << log.All();
    // The same store and the same damaged file, with a list that does not name entry 8192: the
    // search answers normally. 8193 is deleted, so 8194 alone is left.
    EXPECT_EQ(Select(*source, "IDD", {{"IDD", "8193,8194"}, {"Flags", "DF_ACTIVE"}}, answer), 1);
    EXPECT_EQ(answer, (Texts{"#8194"}));
}

// A list handed over whole answers as its text does, whatever its shape: rising as a word's
// lookup gives it, runs one after another as a prefix's words give them (read over its span
// without sorting), or scattered far apart (sorted and read in neighbourhoods).
TEST_F(KyStorageTest, ListsHandedOverWholeAnswerAsTheirTexts) {
    constexpr int kDocuments = 30000;
    std::string index = EveryThirdDeleted(kDocuments);
    auto source = Source();
    // Both ends are included when the step meets them: from(100, 2000, 2) ends with 2000.
    const auto from = [](int first, int last, int step) {
        std::vector<int> ids;
        for (int id = first; id <= last; id += step)
            ids.push_back(id);
        return ids;
    };
    const auto joined = [](std::vector<std::vector<int>> parts) {
        std::vector<int> ids;
        for (const auto& part : parts)
            ids.insert(ids.end(), part.begin(), part.end());
        return ids;
    };
    struct Case {
        const char* name;
        std::vector<int> ids;
    };
    // The shapes differ in order, density and repeats. The prefix case overlaps itself, since 150
    // to 160 already occur in the even and the odd run, and two cases go past the last document
    // with 30001.
    const Case cases[] = {
        {"rising", from(1, 3000, 1)},
        {"a prefix's runs, with repeats",
         joined({from(100, 2000, 2), from(101, 2001, 2), from(150, 160, 1)})},
        {"runs at both ends of the index", joined({from(20000, 30001, 1), from(1, 10000, 1)})},
        {"rising far apart", {1, 8191, 8192, 16400, 29999, 30000, 30001}},
        {"far apart", {29999, 1, 3, 8191, 8192, 8193, 16400, 30000, 30001, 2}},
        {"repeats and IDs of no document", {5, 4, 5, 4, 30000, -1, 0, 30001, 4}},
        {"one", {7}},
        {"none", {}},
    };
    for (const Case& c : cases) {
        std::string text;
        Texts active;
        std::set<int> given;
        for (const int id : c.ids) {
            text += std::to_string(id) + ",";
            // The expected answer keeps the order of first mention. The ID is put into the set
            // last in the condition, so only active documents of the store get there, and a repeat
            // fails on insert and is not listed twice.
            if (id > 0 && id <= kDocuments && id % 3 != 0 && given.insert(id).second)
                active.push_back("#" + std::to_string(id));
        }
        Texts answer;
        EXPECT_EQ(Select(*source, "IDD", {{"IDD", text}, {"Flags", "DF_ACTIVE"}}, answer), 1)
            << c.name;
        EXPECT_EQ(answer, active) << c.name << " as text";
        TIDList listed;
        // The list is handed over with its repeats, with -1 and 0 and with IDs past the end.
        // Sorting these out is the store's task, as it is for the text form.
        listed.Assign(c.ids);
        EXPECT_EQ(SelectListed(*source, listed, answer), 1) << c.name;
        EXPECT_EQ(answer, active) << c.name << " handed over";
    }

    // Damage at an entry the list names fails the test of the list, however it is read.
    PutLE16At(index, 256 + 8 * (155 - 1), 0);
    SetBytes("index", index);
    // Each of the four lists names 155: the rising one runs from 1 to 3000, the prefix case holds
    // it twice, and the two short ones hold it between IDs far away.
    const Case damaged[] = {
        cases[0], cases[1], {"rising far apart", {1, 155, 20000}}, {"far apart", {20000, 155, 1}}};
    for (const Case& c : damaged) {
        TIDList listed;
        listed.Assign(c.ids);
        Texts answer;
        EXPECT_EQ(SelectListed(*source, listed, answer), CHUNK_ERR_READ) << c.name;
        EXPECT_TRUE(answer.empty()) << c.name;
    }
    // One message for each select is expected, even for the list that names the damaged entry
    // twice.
    EXPECT_EQ(log.Count("is damaged: entry 155 holds the flags 0x0000"), std::size(damaged))
        << log.All();
}

// An entry beside sound ones of the same chunk that names a place outside the chunk is
// damage, however its list comes: its neighbours vouch for nothing.
TEST_F(KyStorageTest, AnEntryOutsideItsChunkFailsTheListBesideSoundOnes) {
    {
        auto writer = Source();
        for (int id = 1; id <= 3; ++id)
            ASSERT_EQ(Insert(*writer, {{"NAME", Document(id)}}), id);
    }
    // Read after the writer's block has ended, so the chunk and the index below are the files of a
    // closed store.
    const std::string chunk = Bytes("Stor_0.CNK");
    struct Case {
        const char* name;
        uint32_t offset;
        const char* fault;
    };
    // The chunk's size is the first offset outside it, the smallest value past the end. Offset 8
    // lies inside the file but within the first 256 bytes, where no record can begin.
    const Case cases[] = {
        {"past the end", static_cast<uint32_t>(chunk.size()), "past the end of"},
        {"inside the header", 8, "inside the header of"},
    };
    const std::string sound = Bytes("index");
    for (const Case& c : cases) {
        std::string index = sound;
        // Entry 3 starts at 256 + 8 * 2 = 272 and its offset field at 276. Entries 1 and 2 keep
        // naming the same chunk correctly, which must not cover for the third.
        PutLE32At(index, 256 + 8 * 2 + 4, c.offset);
        SetBytes("index", index);
        log.lines.clear();
        auto source = Source();
        Texts answer;
        EXPECT_EQ(Select(*source, "IDD", {{"IDD", "1,2,3"}, {"Flags", "DF_ACTIVE"}}, answer),
                  CHUNK_ERR_READ)
            << c.name;
        TIDList listed;
        listed.Assign(std::vector<int>{1, 2, 3});
        EXPECT_EQ(SelectListed(*source, listed, answer), CHUNK_ERR_READ) << c.name;
        EXPECT_TRUE(answer.empty()) << c.name;
        // Two messages, one for the list as text and one for the list handed over, and each has to
        // name the fault of this case.
        EXPECT_EQ(log.Count(std::string("is damaged: entry 3 names offset ")), 2u)
            << c.name << log.All();
        EXPECT_EQ(log.Count(c.fault), 2u) << c.name << log.All();
    }
}

// A document that has only index fields gets an entry but no chain. The danger is that its entry
// takes over the chain of a neighbour, so document 2 is read before and after an append to
// document 1.
TEST_F(KyStorageTest, ADocumentWithoutStoredFieldsChangesNoOtherChain) {
    auto source = Source();
    // In the subject area KEY has 1 as its third number, where the fields that are stored have 2
    // or 3. No record is written for it.
    ASSERT_EQ(Insert(*source, {{"KEY", "only indexed"}}), 1);
    ASSERT_EQ(Insert(*source, {{"NAME", "second"}}), 2);
    EXPECT_EQ(LE32At(Bytes("index"), 260), 0u) << "entry 1 names no record";
    EXPECT_EQ(Read(*source, 1), Texts{});
    EXPECT_EQ(Read(*source, 2), Texts{"NAME=second"});
    Texts answer;
    Select(*source, "IDD", {{"IDD", "1"}, {"Flags", "DF_ACTIVE"}}, answer);
    EXPECT_EQ(answer, Texts{"#1"}) << "still a document";
    // The first append to such a document has no last record to link from, so it is the entry
    // itself that has to name the new record.
    ASSERT_EQ(Append(*source, "1", "DD", "late"), 1);
    EXPECT_EQ(Read(*source, 1), Texts{"DD=late"});
    EXPECT_EQ(Read(*source, 2), Texts{"NAME=second"});
}

// The chunk paths in a copied database.ini still point to the old folder. The test makes the two
// folders differ after the copy, so a store that followed those paths would give itself away.
TEST_F(KyStorageTest, AMovedZoneReadsItsOwnChunks) {
    {
        auto source = Source();
        ASSERT_EQ(Insert(*source, {{"NAME", "one"}}), 1);
        ASSERT_EQ(Insert(*source, {{"NAME", "two"}}), 2);
    }
    folder.MakeDir("moved");
    fs::copy(folder.Path("zone"), folder.Path("moved/zone"), fs::copy_options::recursive);
    {
        auto old = Source();
        // Written after the copy was made. If the moved zone read the old chunk, document 1 would
        // show this DD record as well.
        ASSERT_EQ(Append(*old, "1", "DD", "only in the old folder"), 1);
    }
    const Files oldFiles = Snapshot(folder.Path("zone"));
    auto moved = Source("moved/zone");
    ASSERT_EQ(moved->Status, 1);
    EXPECT_EQ(Read(*moved, 1), Texts{"NAME=one"});
    ASSERT_EQ(Append(*moved, "2", "DD", "moved"), 1);
    EXPECT_EQ(Read(*moved, 2), (Texts{"NAME=two", "DD=moved"}));
    // Closing comes before the comparison, so anything the store saves at its close is covered as
    // well.
    moved.reset();
    EXPECT_EQ(Snapshot(folder.Path("zone")), oldFiles) << "the old folder is never touched";
}

// Covers two rules about chunk files: the list in database.ini is matched by file name inside the
// zone's own folder, and a new chunk takes a number above all that exist on disk, listed or not.
TEST_F(KyStorageTest, NewChunkIsNumberedAfterTheHighestAndFoundByNumber) {
    // Creating the store first and keeping its ini text means that the later open finds an
    // existing store and does not clear away the chunk files placed here.
    Source().reset();
    const std::string ini = Bytes("database.ini");
    for (const char* name : {"Stor_0.CNK", "Stor_2.CNK"}) {
        TChunk chunk(folder.WinPath(std::string("zone/") + name), true);
        ASSERT_EQ(chunk.Open(), 1);
        // With both listed chunks full, the next insert cannot reuse one of them and has to start
        // a new chunk.
        chunk.MarkFull();
    }
    folder.WriteFile("zone/Stor_3.CNK", "left by a killed process");
    // Listed out of order, under another folder: resolved by file name in this zone.
    folder.WriteFile("zone/database.ini",
                     ini + "[StorageChunks]\r\nCount=2\r\nData0=D:\\old\\Stor_2.CNK\r\n"
                           "Data1=D:\\old\\Stor_0.CNK,0,first\r\n");
    auto source = Source();
    ASSERT_EQ(Insert(*source, {{"NAME", "new"}}), 1);
    // The listed numbers are 0 and 2, and an unlisted file holds 3, so the new chunk is 4. Offset
    // 258 is the chunk number of entry 1.
    EXPECT_EQ(LE16At(Bytes("index"), 258), 4) << "chunk 3's number is taken by an unlisted file";
    EXPECT_EQ(Bytes("Stor_3.CNK"), "left by a killed process");
    // The list is written back sorted by number and with the paths of this zone, while the extra
    // text ",0,first" stays with chunk 0.
    EXPECT_NE(Bytes("database.ini")
                  .find("[StorageChunks]\r\nCount=3\r\nData0=" + folder.WinPath("zone/Stor_0.CNK") +
                        ",0,first\r\nData1=" + folder.WinPath("zone/Stor_2.CNK") +
                        "\r\nData2=" + folder.WinPath("zone/Stor_4.CNK") + "\r\n"),
              std::string::npos)
        << Bytes("database.ini");
    EXPECT_EQ(Read(*source, 1), Texts{"NAME=new"});
}

// Decides by the zone's state whether a store may be created: with a [Storage] section but no
// index, or with no database.ini, the open fails and leaves the folder as it was.
TEST_F(KyStorageTest, OpeningCreatesOnlyAZoneBeingCreated) {
    struct Case {
        const char* name;
        Files files; // the zone's files before opening, besides database.ini
        bool storageSection;
        bool removeIni;
        int status;
        Files after; // null: unchanged
    };
    // In the zone being created, leftover chunks go and other files stay. "Stor_1.CNK" and
    // "stor_7.cnk" are removed, whatever the case of their letters; "Stor_x.CNK" has no number and
    // "STORY.srec" is no chunk, so both remain.
    const Case cases[] = {
        {"[Storage] without index", {{"Stor_0.CNK", "HZ"}}, true, false, 2, {}},
        {"no database.ini", {}, false, true, 0, {}},
        {"zone being created",
         {{"Stor_1.CNK", "old"},
          {"stor_7.cnk", "old"},
          {"STORY.srec", "keys"},
          {"Stor_x.CNK", "x"}},
         false,
         false,
         1,
         {{"STORY.srec", "keys"}, {"Stor_x.CNK", "x"}}},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder.Path("zone"));
        NewZone("zone");
        if (c.storageSection)
            folder.WriteFile("zone/database.ini",
                             Bytes("database.ini") + "[Storage]\r\nAlias=Storage\r\n");
        if (c.removeIni)
            fs::remove(folder.Path("zone/database.ini"));
        for (const auto& [name, bytes] : c.files)
            SetBytes(name, bytes);
        const Files before = Snapshot(folder.Path("zone"));
        auto source = Source();
        EXPECT_EQ(source->Status, c.status) << c.name;
        EXPECT_EQ(source->Driver != nullptr, c.status == 1) << c.name;
        // The source is destroyed before the second snapshot, so that writes made at close would
        // show up in a failed open as well.
        source.reset();
        Files after = Snapshot(folder.Path("zone"));
        if (c.status != 1) {
            EXPECT_EQ(after, before) << c.name;
            continue;
        }
        // The index is checked by size and then taken out with database.ini, since both are
        // rightly new or changed. What is left has to match the expected files exactly.
        EXPECT_EQ(after["index"].size(), 256u) << c.name;
        after.erase("index");
        after.erase("database.ini");
        EXPECT_EQ(after, c.after) << c.name;
    }
}

// A zone with documents whose database.ini lost [Storage]: index decides, never the ini.
TEST_F(KyStorageTest, OpeningAnExistingStoreNeverMakesANewOne) {
    // The store's error is shown in a message box, which a person closes.
    AnswerMessageBoxes(IDOK);
    {
        auto source = Source();
        ASSERT_EQ(Insert(*source, {{"NAME", "one"}, {"TXT", "first"}}), 1);
        ASSERT_EQ(Insert(*source, {{"NAME", "two"}}), 2);
    }
    // The copy lies beside the zone and not in it, so it is neither seen by the store nor part of
    // a snapshot.
    const std::string pristine = folder.Path("pristine");
    fs::copy(folder.Path("zone"), pristine, fs::copy_options::recursive);
    const std::string storage =
        "[Storage]\r\nAlias=Storage\r\nDefault=" + folder.WinPath("zone") + "\r\n";
    // Cuts the three lines of the section and leaves the rest, [StorageChunks] included. If the
    // text is not found the ini stays whole, and the case then fails for want of its log message.
    const auto withoutStorage = [&storage](const std::string& ini) {
        std::string lost = ini;
        const size_t at = lost.find(storage);
        return at == std::string::npos ? lost : lost.erase(at, storage.size());
    };

    struct Case {
        const char* name;
        std::function<void()> damage;
        int status;
        const char* logged;
    };
    // With a sound index the lost section is written back and the store opens. When the index is
    // damaged, is a folder or is gone, the open fails with its status, even though a zone without
    // [Storage] otherwise looks like one to be created.
    const Case cases[] = {
        {"[Storage] lost", [&] { SetBytes("database.ini", withoutStorage(Bytes("database.ini"))); },
         1, "[Storage] written back"},
        {"[Storage] lost, index with bad magic",
         [&] {
             SetBytes("database.ini", withoutStorage(Bytes("database.ini")));
             SetBytes("index", "XZ" + Bytes("index").substr(2));
         },
         CHUNK_ERR_MAGIC, "does not begin with HZ"},
        {"[Storage] lost, index a folder",
         [&] {
             SetBytes("database.ini", withoutStorage(Bytes("database.ini")));
             fs::remove(folder.Path("zone/index"));
             folder.MakeDir("zone/index");
         },
         2, "cannot open"},
        {"index lost", [&] { fs::remove(folder.Path("zone/index")); }, 2, "is missing"},
    };
    for (const Case& c : cases) {
        const Files before = DamagedZone(pristine, c.damage);
        auto source = Source();
        EXPECT_EQ(source->Status, c.status) << c.name;
        EXPECT_EQ(log.Count(c.logged), 1u) << c.name << "\n" << log.All();
        Files after = Snapshot(folder.Path("zone"));
        if (c.status != 1) {
            EXPECT_EQ(after, before) << c.name << ": nothing is touched";
            continue;
        }
        EXPECT_EQ(Read(*source, 1), (Texts{"NAME=one", "TXT=first"})) << c.name;
        EXPECT_EQ(Read(*source, 2), Texts{"NAME=two"}) << c.name;
        EXPECT_NE(after["database.ini"].find(storage), std::string::npos)
            << c.name << ": " << after["database.ini"];
        after.erase("database.ini");
        // Only database.ini may differ after the repair. The expected files come from the state
        // after the damage, so a chunk or index rewritten by the open would be noticed.
        Files expected = before;
        expected.erase("database.ini");
        EXPECT_EQ(after, expected) << c.name << ": the store's files are as they were";
    }
}

// Document 1: NAME in chunk 0, TXT in chunk 1. Document 2: NAME and FOLDER in chunk 2.
TEST_F(KyStorageTest, DamagedFilesGiveTheirStatusAndStayUnchanged) {
    // The store's error is shown in a message box, which a person closes.
    AnswerMessageBoxes(IDOK);
    // The limit is chosen to spread five fields' worth of offsets predictably; the next three
    // assertions pin the layout, because the cases below patch fixed offsets in fixed chunks.
    SetChunkSizeLimit(800);
    {
        auto source = Source();
        ASSERT_EQ(Insert(*source, {{"NAME", "one"}, {"TXT", std::string(300, 'x')}}), 1);
        ASSERT_EQ(Insert(*source, {{"NAME", "two"}, {"FOLDER", "f"}}), 2);
    }
    ASSERT_EQ(RecordOffsets(Bytes("Stor_0.CNK")), std::vector<uint32_t>{256});
    ASSERT_EQ(RecordOffsets(Bytes("Stor_1.CNK")), std::vector<uint32_t>{256});
    ASSERT_EQ(RecordOffsets(Bytes("Stor_2.CNK")), (std::vector<uint32_t>{256, 282}));
    const std::string pristine = folder.Path("pristine");
    fs::copy(folder.Path("zone"), pristine, fs::copy_options::recursive);

    // The statuses follow one another as a store is used: open, read of one document, search over
    // all entries. Where the open already fails, document is 0 and the reads are skipped.
    struct Case {
        const char* name;
        std::string file;
        std::function<void(std::string&)> damage;
        int openStatus;
        int document; // read by IDD
        int readStatus;
        int listStatus; // of the search for every active document, which reads every entry
    };
    // In index, 256 is entry 1 with its chunk number at 258 and its offset at 260. In a chunk, 256
    // is the first record, with its link at +4 and +6, flags at +10 and text length at +14. Damage
    // inside a chain fails the read but not the list, as the list tests entries and does not walk
    // records; a chunk's bad magic fails both when an entry names that chunk.
    const Case cases[] = {
        {"index with bad magic", "index", [](std::string& b) { b[0] = 'X'; }, CHUNK_ERR_MAGIC, 0, 0,
         0},
        {"index shorter than its header", "index", [](std::string& b) { b.resize(100); },
         CHUNK_ERR_READ, 0, 0, 0},
        {"index cut by one byte", "index", [](std::string& b) { b.pop_back(); }, CHUNK_ERR_READ, 0,
         0, 0},
        {"index one byte past its entries", "index", [](std::string& b) { b.push_back('\0'); },
         CHUNK_ERR_READ, 0, 0, 0},
        // An entry naming what cannot be a document's first record fails every read of it.
        {"chunk with bad magic", "Stor_0.CNK", [](std::string& b) { b[1] = 'Y'; }, 1, 1,
         CHUNK_ERR_MAGIC, CHUNK_ERR_MAGIC},
        {"chunk cut short", "Stor_1.CNK", [](std::string& b) { b.resize(b.size() - 5); }, 1, 1,
         CHUNK_ERR_READ, 1},
        {"entry offset past the end", "index", [](std::string& b) { PutLE32At(b, 260, 99999); }, 1,
         1, CHUNK_ERR_READ, CHUNK_ERR_READ},
        {"entry names an unknown chunk", "index", [](std::string& b) { PutLE16At(b, 258, 9); }, 1,
         1, CHUNK_ERR_NUMBER, CHUNK_ERR_NUMBER},
        {"entry inside a chunk's header", "index", [](std::string& b) { PutLE32At(b, 260, 100); },
         1, 1, CHUNK_ERR_READ, CHUNK_ERR_READ},
        {"entry with flags no document has", "index",
         [](std::string& b) { PutLE16At(b, 256, 0x4001); }, 1, 1, CHUNK_ERR_READ, CHUNK_ERR_READ},
        {"entry of zeros", "index",
         [](std::string& b) {
             // All eight bytes become 0. An offset of 0 alone is fine for a document without
             // records, but flags of 0 belong to no document, so this is damage and not an empty
             // document.
             PutLE32At(b, 256, 0);
             PutLE32At(b, 260, 0);
         },
         1, 1, CHUNK_ERR_READ, CHUNK_ERR_READ},
        {"entry of a document without records", "index",
         [](std::string& b) { PutLE32At(b, 260, 0); }, 1, 1, 1, 1},
        {"entry of zeros naming a chunk", "index",
         [](std::string& b) {
             // The flags stay valid and the offset is 0, yet chunk 2 is named. An entry without a
             // record has to have chunk 0 as well.
             PutLE16At(b, 258, 2);
             PutLE32At(b, 260, 0);
         },
         1, 1, CHUNK_ERR_READ, CHUNK_ERR_READ},
        {"entry not at the start of a record", "index",
         [](std::string& b) { PutLE32At(b, 260, 257); }, 1, 1, CHUNK_ERR_READ, 1},
        {"forged text length", "Stor_1.CNK",
         [](std::string& b) { PutLE32At(b, 256 + 14, 0xFFFFFFF0); }, 1, 1, CHUNK_ERR_READ, 1},
        {"text without its NUL", "Stor_1.CNK", [](std::string& b) { b.back() = 'x'; }, 1, 1,
         CHUNK_ERR_READ, 1},
        {"record flags no record has", "Stor_1.CNK",
         [](std::string& b) { PutLE32At(b, 256 + 10, 0x40000003); }, 1, 1, CHUNK_ERR_READ, 1},
        {"link loop within a chunk", "Stor_2.CNK",
         [](std::string& b) { PutLE32At(b, 282 + 6, 256); }, 1, 2, CHUNK_ERR_READ, 1},
        {"link loop across chunks", "Stor_1.CNK",
         [](std::string& b) {
             // Links the TXT record in chunk 1 back to the NAME record at 256 in chunk 0, so the
             // chain returns to its start. The read has to end with a status instead of going
             // round.
             PutLE16At(b, 256 + 4, 0);
             PutLE32At(b, 256 + 6, 256);
         },
         1, 1, CHUNK_ERR_READ, 1},
        {"link to its own record", "Stor_1.CNK", [](std::string& b) { PutLE32At(b, 256 + 6, 256); },
         1, 1, CHUNK_ERR_READ, 1},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder.Path("zone"));
        fs::copy(pristine, folder.Path("zone"), fs::copy_options::recursive);
        std::string bytes = Bytes(c.file);
        c.damage(bytes);
        SetBytes(c.file, bytes);
        const Files before = Snapshot(folder.Path("zone"));
        {
            auto source = Source();
            EXPECT_EQ(source->Status, c.openStatus) << c.name;
            if (c.document) {
                Texts answer;
                EXPECT_EQ(Select(*source, "RData", {{"IDD", std::to_string(c.document)}}, answer),
                          c.readStatus)
                    << c.name;
                // Asks for NAME alone, yet damage in the TXT record of document 1 has to fail it
                // too, with the same status as the read of the single document.
                EXPECT_EQ(Select(*source, "RData", {{"Name", "NAME"}}, answer), c.readStatus)
                    << c.name << ": reading every document";
                EXPECT_EQ(Select(*source, "IDD", {{"Flags", "DF_ACTIVE"}}, answer), c.listStatus)
                    << c.name;
                if (c.listStatus == 1) {
                    // Both documents are listed, although one of them cannot be read: the search
                    // for active documents goes by the flags in the entries.
                    EXPECT_EQ(answer, (Texts{"#1", "#2"})) << c.name << ": the entries still read";
                }
                EXPECT_EQ(Select(*source, "IDD", {{"IDD", "1,2"}, {"Flags", "DF_ACTIVE"}}, answer),
                          c.listStatus)
                    << c.name << ": a lookup's list";
                // 3 - document gives the other of the two. Each has two records, NAME with TXT or
                // NAME with FOLDER, so two texts are expected.
                EXPECT_EQ(Read(*source, 3 - c.document).size(), 2u)
                    << c.name << ": the other document reads well";
                if (c.readStatus != 1) {
                    EXPECT_GT(log.Count("Stor_") + log.Count("index"), 0u)
                        << c.name << ": the damage is logged";
                }
            }
        }
        // Taken after the block has closed the source. Neither the open, the failed reads nor the
        // close may write to a damaged zone.
        EXPECT_EQ(Snapshot(folder.Path("zone")), before) << c.name;
    }
}

// 4 KB of garbage over the middle of index: every document either reads as it was stored or
// fails with the damage status, each search over the entries fails so too, and the log says
// where; no document is left out of an answer that looks whole.
TEST_F(KyStorageTest, AScribbledIndexIsReportedNeverSilent) {
    constexpr int kDocuments = 2000;
    {
        auto writer = Source();
        for (int id = 1; id <= kDocuments; ++id)
            ASSERT_EQ(Insert(*writer, {{"NAME", Document(id)}}), id);
    }
    std::string index = Bytes("index");
    // The index has 256 + 8 * 2000 = 16256 bytes, so the garbage covers bytes 3251 to 7346. That
    // touches entries 375 to 887, 513 in number.
    const size_t at = index.size() / 5;
    // A fixed seed gives the same garbage in every run, so a failure can be repeated.
    std::mt19937 random(20261217);
    for (size_t i = at; i < at + 4096; ++i)
        index[i] = static_cast<char>(random() & 0xFF);
    SetBytes("index", index);
    log.lines.clear();

    auto source = Source();
    ASSERT_EQ(source->Status, 1);
    int damaged = 0;
    for (int id = 1; id <= kDocuments; ++id) {
        Texts answer;
        const int status = Select(*source, "RData", {{"IDD", std::to_string(id)}}, answer);
        const size_t entry = 248 + 8 * static_cast<size_t>(id);
        // Entry and garbage overlap if the entry ends behind the first bad byte and begins before
        // the last. This includes entry 375, which is only partly overwritten.
        const bool scribbled = entry + 8 > at && entry < at + 4096;
        if (status == 1) {
            EXPECT_EQ(answer, Texts{"NAME=" + Document(id)}) << "document " << id;
            continue;
        }
        EXPECT_TRUE(status == CHUNK_ERR_READ || status == CHUNK_ERR_NUMBER)
            << "document " << id << ": " << status;
        EXPECT_TRUE(scribbled) << "document " << id << " lies outside the garbage";
        // The space behind the number belongs to the search text: without it, "entry 37" would
        // also match the message about entry 375.
        EXPECT_EQ(log.Count("is damaged: entry " + std::to_string(id) + " "), 1u)
            << "document " << id;
        ++damaged;
    }
    // 513 entries were touched and a few may still read well by chance, so the test asks for more
    // than 500 and not for an exact number.
    EXPECT_GT(damaged, 500);
    std::string list;
    for (int id = 1; id <= kDocuments; ++id)
        list += std::to_string(id) + ",";
    Texts answer;
    const int listed = Select(*source, "IDD", {{"IDD", list}, {"Flags", "DF_ACTIVE"}}, answer);
    // Which of the two statuses comes back depends on the damaged entry the search stops at, so
    // either is accepted. The answer has to be empty, not shortened.
    EXPECT_TRUE(listed == CHUNK_ERR_READ || listed == CHUNK_ERR_NUMBER) << listed;
    EXPECT_TRUE(answer.empty());
    const int all = Select(*source, "IDD", {{"Flags", "DF_ACTIVE"}}, answer);
    EXPECT_TRUE(all == CHUNK_ERR_READ || all == CHUNK_ERR_NUMBER) << all;
    EXPECT_TRUE(answer.empty());
}

// An index damaged under a store that is open: no search answers from it and no write goes on.
TEST_F(KyStorageTest, AnIndexCutUnderAnOpenStoreFailsEveryCommand) {
    {
        auto writer = Source();
        ASSERT_EQ(Insert(*writer, {{"NAME", "one"}}), 1);
        ASSERT_EQ(Insert(*writer, {{"NAME", "two"}}), 2);
    }
    auto source = Source();
    ASSERT_EQ(Read(*source, 1), Texts{"NAME=one"});
    std::string index = Bytes("index");
    // Leaves 271 bytes: the header, one whole entry and 7 bytes of the second. The length alone
    // shows the damage, while entry 1 is still intact.
    index.pop_back();
    SetBytes("index", index);
    const Files before = Snapshot(folder.Path("zone"));
    log.lines.clear();
    Texts answer;
    struct Step {
        const char* name;
        std::function<int()> run;
    };
    const Step steps[] = {
        {"a search",
         [&] {
             return Select(*source, "IDD", {{"Flags", "DF_ACTIVE"}}, answer);
         }},
        {"a read",
         [&] {
             return Select(*source, "RData", {{"IDD", "1"}}, answer);
         }},
        {"a new document",
         [&] {
             // Insert gives the negated status on failure, so the sign is turned back to compare
             // all steps with the same value.
             return -Insert(*source, {{"NAME", "three"}});
         }},
        {"an appended field", [&] { return Append(*source, "1", "DD", "d"); }},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.run(), CHUNK_ERR_READ) << step.name;
        // Compared after every step, so a write that went on in spite of the damage is pinned to
        // the command that did it.
        EXPECT_EQ(Snapshot(folder.Path("zone")), before) << step.name;
    }
    // One message for each of the four steps: the length is checked anew for every command and not
    // just once at the open.
    EXPECT_EQ(log.Count("bytes long, not its header and whole entries"), 4u) << log.All();
    // The store was opened on a sound index and could have something to save at close; the
    // comparison after it shows that the damaged zone stays as it is.
    source.reset();
    EXPECT_EQ(Snapshot(folder.Path("zone")), before) << "closing writes none of it";
}

// database.ini cut short: a chunk holding records that the list does not name keeps the store
// shut, so no new chunk is started beside it; what the store can tell whole opens as before.
TEST_F(KyStorageTest, AChunkWithRecordsMissingFromTheListKeepsTheStoreShut) {
    {
        auto source = Source();
        ASSERT_EQ(Insert(*source, {{"NAME", "one"}, {"TXT", "first"}}), 1);
        ASSERT_EQ(Insert(*source, {{"NAME", "two"}}), 2);
    }
    const std::string pristine = folder.Path("pristine");
    fs::copy(folder.Path("zone"), pristine, fs::copy_options::recursive);
    const std::string ini = Bytes("database.ini");
    const size_t storage = ini.find("[Storage]");
    const size_t chunks = ini.find("[StorageChunks]");
    ASSERT_NE(storage, std::string::npos);
    ASSERT_NE(chunks, std::string::npos);
    // The cases cut the ini at these two positions, which leaves what they describe only if
    // [Storage] comes first.
    ASSERT_LT(storage, chunks);
    const std::string chunkLine = "Data0=" + folder.WinPath("zone/Stor_0.CNK") + "\r\n";
    ASSERT_NE(ini.find(chunkLine), std::string::npos) << ini;
    // The first 256 bytes of a real chunk make a valid chunk without records, used below as a
    // second file.
    const std::string header = Bytes("Stor_0.CNK").substr(0, 256);

    struct Case {
        const char* name;
        std::function<void()> damage;
        int status;
        const char* logged;
    };
    const Case cases[] = {
        {"cut before [StorageChunks]", [&] { SetBytes("database.ini", ini.substr(0, chunks)); },
         CHUNK_ERR_READ, "Stor_0.CNK holds records, but [StorageChunks]"},
        {"cut before [Storage]", [&] { SetBytes("database.ini", ini.substr(0, storage)); },
         CHUNK_ERR_READ, "Stor_0.CNK holds records, but [StorageChunks]"},
        {"the list names another chunk",
         [&] {
             // The list still has one entry, but it names Stor_1.CNK, a valid and empty chunk.
             // Stor_0.CNK with the documents is then the unlisted one.
             std::string other = ini;
             other.replace(other.find(chunkLine), chunkLine.size(),
                           "Data0=" + folder.WinPath("zone/Stor_1.CNK") + "\r\n");
             SetBytes("database.ini", other);
             SetBytes("Stor_1.CNK", header);
         },
         CHUNK_ERR_READ, "Stor_0.CNK holds records, but [StorageChunks]"},
        {"an unlisted chunk with only its header", [&] { SetBytes("Stor_1.CNK", header); }, 1,
         "Storage"},
        {"a Count above the entries",
         [&] {
             std::string more = ini;
             // The search starts at the [StorageChunks] section so that no other Count is hit. The
             // list then claims four chunks and names one, which does not keep the store from
             // opening.
             more.replace(more.find("Count=1", chunks), 7, "Count=4");
             SetBytes("database.ini", more);
         },
         1, "Storage"},
    };
    for (const Case& c : cases) {
        const Files before = DamagedZone(pristine, c.damage);
        {
            auto source = Source();
            EXPECT_EQ(source->Status, c.status) << c.name;
            if (c.status != 1) {
                EXPECT_EQ(log.Count(c.logged), 1u) << c.name << "\n" << log.All();
                EXPECT_EQ(source->Driver, nullptr) << c.name;
            } else {
                // The old document and a new one are both tested, because an open that succeeds
                // must also lead to the right chunk for writing.
                EXPECT_EQ(Read(*source, 1), (Texts{"NAME=one", "TXT=first"})) << c.name;
                EXPECT_EQ(Insert(*source, {{"NAME", "three"}}), 3) << c.name;
                EXPECT_EQ(Read(*source, 3), Texts{"NAME=three"}) << c.name;
            }
        }
        if (c.status != 1)
            EXPECT_EQ(Snapshot(folder.Path("zone")), before) << c.name << ": nothing is written";
        else
            EXPECT_EQ(Bytes("Stor_0.CNK").size(), before.at("Stor_0.CNK").size() + 22 + 6)
                << c.name << ": the new document goes to the listed chunk";
    }
}

// Two connections writing one zone, each store opened before the other wrote: every write
// takes the zone's current state, never its own store's older view.
TEST_F(KyStorageTest, TwoConnectionsWritingOneZoneTakeTurns) {
    // Both stores open on the empty zone, so from the first insert on, one of them holds a view
    // older than the files.
    auto first = Source();
    auto second = Source();
    std::map<int, Texts> expected;
    struct Step {
        const char* name;
        KyDataSource* by;
        int id; // 0: a new document, else appended to
        std::string value;
        int result;
    };
    // The result is the new ID for an added document and status 1 for an append. IDs run on across
    // both connections, and documents 2 and 3 get records from the connection that did not create
    // them or from both.
    const Step steps[] = {
        {"first adds", first.get(), 0, "a", 1},
        {"second adds after it", second.get(), 0, "b", 2},
        {"first adds after the second", first.get(), 0, "c", 3},
        {"first appends to the second's document", first.get(), 2, "to b", 1},
        {"second appends to it too", second.get(), 2, "to b again", 1},
        {"second appends to the first's last document", second.get(), 3, "to c", 1},
        {"first adds again", first.get(), 0, "d", 4},
    };
    for (const Step& step : steps) {
        if (step.id == 0) {
            EXPECT_EQ(Insert(*step.by, {{"NAME", step.value}, {"TXT", step.name}}), step.result)
                << step.name;
            expected[step.result] = {"NAME=" + step.value, "TXT=" + std::string(step.name)};
        } else {
            EXPECT_EQ(Append(*step.by, std::to_string(step.id), "DD", step.value), step.result)
                << step.name;
            expected[step.id].push_back("DD=" + step.value);
        }
    }
    // Both are closed before the check, so the reader sees what is in the files after either has
    // saved at its close.
    first.reset();
    second.reset();
    EXPECT_FALSE(fs::exists(folder.Path("zone/Stor_1.CNK"))) << "one chunk takes both";
    auto reader = Source();
    Texts count;
    Select(*reader, "Count", {}, count);
    EXPECT_EQ(count, Texts{"4"});
    for (const auto& [id, texts] : expected)
        EXPECT_EQ(Read(*reader, id), texts) << Document(id);
}

// Two processes adding at once to one zone: each gets IDs of its own, and each document
// reads back whole as its writer stored it.
TEST_F(KyStorageTest, WritersInTwoProcessesNeverOverwriteEachOther) {
    constexpr int kEach = 150;
    Source().reset(); // the zone exists before its connections, as CREATE BASE leaves it
    // ready carries one byte from each child once its store is open; start holds both back until
    // the parent lets them go. Without this the first child could be done before the second one
    // opens.
    int ready[2];
    int start[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(start), 0);
    std::vector<std::pair<pid_t, int>> writers; // process, read end of its report pipe
    for (int writer = 0; writer < 2; ++writer) {
        int reports[2];
        ASSERT_EQ(pipe(reports), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each child closes the pipe ends it does not use. Its copy of start[1] has to go, or
            // a read on start could not end when the parent is gone.
            close(reports[0]);
            close(start[1]);
            char go = 0;
            auto source = Source();
            if (write(ready[1], "r", 1) != 1 || read(start[0], &go, 1) != 1)
                _exit(1);
            for (int i = 0; i < kEach; ++i) {
                const int id =
                    Insert(*source, {{"NAME", std::to_string(writer) + "-" + std::to_string(i)}});
                if (write(reports[1], &id, sizeof id) != sizeof id)
                    _exit(1);
            }
            // _exit runs no destructors, so the child's copy of the fixture does not clean up the
            // shared folder and its source is not closed. The documents therefore have to be
            // complete on disk without a close.
            _exit(0);
        }
        // The parent has to give up its write end, or its read loop would not see the end of the
        // reports after the child has exited. Doing so before the next fork also keeps the second
        // child from inheriting it.
        close(reports[1]);
        writers.emplace_back(child, reports[0]);
    }
    // Both stores are open before either writes.
    close(ready[1]);
    char signal = 0;
    for (int opened = 0; opened < 2; ++opened)
        ASSERT_EQ(read(ready[0], &signal, 1), 1) << "a writer did not open its store";
    close(ready[0]);
    close(start[0]);
    // One byte for each child; each of them reads a single one.
    ASSERT_EQ(write(start[1], "gg", 2), 2);
    close(start[1]);
    std::map<int, std::string> stored; // ID -> NAME its writer gave it
    std::vector<int> givenTwice;
    for (int writer = 0; writer < 2; ++writer) {
        const auto [child, reports] = writers[static_cast<size_t>(writer)];
        int id = 0;
        // The reports of one writer arrive in the order it wrote them, so the i-th ID belongs to
        // the name "writer-i". An ID that is already in the map was given out twice; a failed
        // insert would show up as an ID below 1.
        for (int i = 0; read(reports, &id, sizeof id) == sizeof id; ++i)
            if (!stored.emplace(id, std::to_string(writer) + "-" + std::to_string(i)).second)
                givenTwice.push_back(id);
        close(reports);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << writer;
    }
    EXPECT_EQ(givenTwice, std::vector<int>{});
    // 300 different IDs of which the lowest is 1 and the highest 300 leave no gap, so these three
    // checks together prove an unbroken sequence.
    ASSERT_EQ(stored.size(), size_t{2 * kEach});
    EXPECT_EQ(stored.begin()->first, 1);
    EXPECT_EQ(stored.rbegin()->first, 2 * kEach);
    auto reader = Source();
    std::vector<int> misread;
    for (const auto& [id, name] : stored)
        if (Read(*reader, id) != Texts{"NAME=" + name})
            misread.push_back(id);
    EXPECT_EQ(misread, std::vector<int>{}) << "documents that do not read as stored";
}

// A writer killed at chosen points loses nothing it had reported; the reopened store reads
// every document whole and goes on adding.
TEST_F(KyStorageTest, AKilledWriterLosesNothingItReported) {
    // The kill points differ in how much has been stored by then; each has a zone of its own so
    // that no run builds on another.
    for (const int killAfter : {1, 6, 17}) {
        const std::string zone = "crash" + std::to_string(killAfter);
        NewZone(zone);
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            // Set after the fork, so it holds in the child alone. The small limit makes the writer
            // start new chunks often, and the kill may fall into such a moment too.
            SetChunkSizeLimit(700);
            auto source = Source(zone);
            for (int i = 1; i <= 10000; ++i) {
                // The ID is reported only after Insert has returned, so a reported document is one
                // the store has called stored.
                const int id = Insert(
                    *source, {{"NAME", Document(i)}, {"TXT", std::string(40 + i % 200, 't')}});
                if (write(pipeEnds[1], &id, sizeof id) != sizeof id)
                    break;
            }
            _exit(0);
        }
        close(pipeEnds[1]);
        std::vector<int> reported;
        int id = 0;
        while (static_cast<int>(reported.size()) < killAfter &&
               read(pipeEnds[0], &id, sizeof id) == sizeof id)
            reported.push_back(id);
        kill(child, SIGKILL);
        int status = 0;
        // Waiting comes before the rest of the pipe is read: once the child is gone, what it
        // reported is final and the second loop ends at the end of the pipe.
        waitpid(child, &status, 0);
        while (read(pipeEnds[0], &id, sizeof id) == sizeof id)
            reported.push_back(id);
        close(pipeEnds[0]);
        ASSERT_GE(static_cast<int>(reported.size()), killAfter) << zone;

        auto source = Source(zone);
        ASSERT_EQ(source->Status, 1) << zone;
        Texts count;
        Select(*source, "Count", {}, count);
        const int documents = std::stoi(count.at(0));
        // There may be more documents than reports, if the kill came between an insert and its
        // report. There may not be fewer.
        EXPECT_GE(documents, static_cast<int>(reported.size())) << zone;
        for (size_t i = 0; i < reported.size(); ++i)
            EXPECT_EQ(reported[i], static_cast<int>(i + 1)) << zone;
        // The loop runs over all counted documents and not only the reported ones: a document that
        // has its entry must have all its records. Number d expects a text of 40 + d % 200
        // characters, as the writer made it.
        for (int d = 1; d <= documents; ++d)
            EXPECT_EQ(Read(*source, d),
                      (Texts{"NAME=" + Document(d), "TXT=" + std::string(40 + d % 200, 't')}))
                << zone << ", " << Document(d);
        EXPECT_EQ(Insert(*source, {{"NAME", "after"}}), documents + 1) << zone;
        EXPECT_EQ(Read(*source, documents + 1), Texts{"NAME=after"}) << zone;
    }
}

// A save of the sort index cut short between its two renames: the store that next inserts
// rebuilds every document's key from its records and saves them with the new one's. Deleted
// documents give no key.
TEST_F(KyStorageTest, ASortIndexTornByAKillIsRebuiltFromTheRecords) {
    // Documents 1, 2 and 3 are stored out of alphabetical order, so sorting by key and sorting by
    // ID give different results at the end.
    auto source = Source();
    for (const char* name : {"delta", "alpha", "charlie"})
        ASSERT_GT(Insert(*source, {{"NAME", name}, {"TXT", "text"}}), 0) << name;
    ASSERT_EQ(source->Execute(Command(CMD_DELETE, {}, {{"IDD", "3"}}).get()), 1);
    // Closed explicitly, because the assignment below builds the new source before it destroys the
    // old one. Otherwise the new store would open before the keys had been saved.
    ASSERT_EQ(source->Close(), 1);
    // The table of the first save, with the keys of documents 1 and 2. It is put back after the
    // second save has added document 4, so NAME.srec is new and NAME.sidx old.
    const std::string table = Bytes("NAME.sidx");
    source = Source();
    ASSERT_GT(Insert(*source, {{"NAME", "bravo"}}), 0);
    ASSERT_EQ(source->Close(), 1);
    // The new keys beside the table of the save before.
    SetBytes("NAME.sidx", table);
    log.lines.clear();
    source = Source();
    ASSERT_EQ(Insert(*source, {{"NAME", "echo"}}), 5);
    ASSERT_EQ(source->Close(), 1);
    // Rebuilt are delta, alpha and bravo from documents 1, 2 and 4. Document 3 is deleted and the
    // new "echo" is not counted, as its key comes from the insert.
    EXPECT_EQ(log.Count("3 keys rebuilt from the records"), 1u) << log.All();
    EXPECT_EQ(Bytes("NAME.srec"), "alpha\r\nbravo\r\ndelta\r\necho\r\n");
    KyStorageIndexAdapter search(folder.WinPath("zone"));
    TIDList all;
    search.SelectRange("NAME", "a", "z", all);
    // The IDs come in the order of their keys: alpha is 2, bravo 4, delta 1 and echo 5. This shows
    // that the saved table and the saved keys belong together again.
    EXPECT_EQ(all.Ids(), (std::vector<int>{2, 4, 1, 5}));
}

} // namespace
