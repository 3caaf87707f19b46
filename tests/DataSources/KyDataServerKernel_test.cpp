// The index server KyDataServer44 as the data module reaches it: through the kernel's command
// language, on a zone the kernel creates, with documents read by the library's text converter.
// The kernel keeps the zone connection's driver (it reports DS_PERSISTENT) from the first
// insert to the end of the connection, and a later connection or kernel reads the files.
#include "kernel/KyDocKey.h"
#include "kernel/KyKernel.h"
#include "kernel/KyRegistryUtils.h"
#include "tests/support/TestServer.h"
#include "tests/support/TestZoneSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ids = std::vector<int>;

// SetUp writes DebugFlag under this key. The log that ClosedBlocks counts depends on it, because
// the server writes none when the flag is 0.
const char* const kParamsKey =
    "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0\\DataSources\\KyDataServer44";

// Runs one kernel per test over a temporary program folder. InsertDocument and Select send the
// data module's commands as text. ClosedBlocks looks past the kernel into the server's log, the
// one place where the life of the kept driver shows.
class KyDataServerKernelTest : public ::testing::Test {
protected:
    // The zones, the library's registration and the debug flag are all in place before the kernel
    // is built. The ASSERTs leave SetUp early on failure, so no kernel is built on a half-prepared
    // folder.
    void SetUp() override {
        SetUpTestZones(folder);
        ASSERT_EQ(RegisterServerLibrary(TestLibraryWinPath(KESTRO_COMDS4_LIBRARY)), S_OK);
        ASSERT_EQ(RegWriteInt(HKEY_LOCAL_MACHINE, kParamsKey, "DebugFlag", 1), 1);
        kernel = std::make_unique<KyKernel>(kTestInitText);
    }
    // Ends the kernel while the folder's files still exist, without leaning on the order in which
    // members are destroyed.
    void TearDown() override { kernel.reset(); }

    // The data module's InsertDocument: the converter's record into the record store, its
    // descriptor line, then the key and the record's words into the index server.
    int InsertDocument(int system, int zone, const std::string& file) {
        const std::string path = folder.WinPath(file);
        // ExecSQL answers with one integer that is either a status or a result handle. Values
        // above 1000 are taken as handles, which is why success here is not 1 as it is for the
        // INSERT commands below.
        const int document =
            kernel->ExecSQL(system, "SELECT RData FROM KyText.tbDoc WHERE Desc=\"" + path + "\"");
        EXPECT_GT(document, 1000) << file << ": status " << kernel->GetLastResult(system);
        const std::string handle = std::to_string(document);
        EXPECT_EQ(
            kernel->ExecSQL(zone, "INSERT Storage.tbStorage DATASET VALUES( " + handle + " )"), 1)
            << file;
        // The new record's ID belongs to the INSERT just run on this connection, so it is read
        // before another command goes to the zone. The three commands below all carry it, which
        // ties the stored record and the index entries to the same number.
        const int id = kernel->GetResultValue(zone);
        // The test's KEY query builds this same text again, separators included. A change to its
        // form here must be made there too, or the key will not match.
        const std::string line = "KyText|" + path + "|";
        const std::vector<std::string> commands = {
            "INSERT Storage.tbStorage IDD,RData VALUES( " + std::to_string(id) + ",DD:\"" + line +
                "\" )",
            "INSERT Server  IDD,RData VALUES( " + std::to_string(id) +
                ",KEY:" + MakeDocKey(line, 19) + " )",
            "INSERT Server  IDD,DATASET VALUES( " + std::to_string(id) + "," + handle + " )",
        };
        for (const std::string& command : commands)
            EXPECT_EQ(kernel->ExecSQL(zone, command), 1)
                << command << ": status " << kernel->GetLastResult(zone);
        // The last command still names the document by its handle, so the handle is closed after
        // the loop and not after the storage insert.
        kernel->CloseHandle(document);
        return id;
    }

    // "SELECT IDD FROM Server WHERE RData=%s": the IDs of the answer.
    Ids Select(int zone, const std::string& fieldText) {
        const int handle = kernel->ExecSQL(zone, "SELECT IDD FROM Server WHERE RData=" + fieldText);
        Ids ids;
        KyDataSet* set = nullptr;
        EXPECT_GT(handle, 1000) << fieldText << ": status " << kernel->GetLastResult(zone);
        // A refused command or a failed fetch gives an empty answer, the same as a search without
        // hits. The EXPECT above tells the two apart for a refused command: TXT:cherry must find
        // nothing and still return a handle.
        if (handle <= 1000 || !kernel->Fetch(handle, set))
            return ids;
        for (int row = 0; row < set->RowCount(); ++row)
            ids.push_back(set->GetID(row));
        kernel->CloseHandle(handle);
        return ids;
    }

    size_t ClosedBlocks() const {
        const std::string log = folder.ReadFile("KyDataServer.log");
        size_t count = 0;
        // Moving on by one character is enough to pass a match, since the searched text cannot
        // overlap itself.
        for (size_t at = log.find("KyDataServer: CloseBlock\r\n"); at != std::string::npos;
             at = log.find("KyDataServer: CloseBlock\r\n", at + 1))
            ++count;
        return count;
    }

    TempProgramFolder folder;
    std::unique_ptr<KyKernel> kernel;
};

TEST_F(KyDataServerKernelTest, TheDataModulesCommandsIndexAndFindDocuments) {
    folder.WriteFile("docs/apples.txt", "Green apples and a pear\r\n");
    folder.WriteFile("docs/pears.txt", "Pears, plums and more pears\r\n");
    folder.WriteFile("docs/plums.txt", "Plum jam\r\n");
    int system = kernel->Connect("Kernel");
    ASSERT_EQ(
        kernel->ExecSQL(system, "CREATE BASE Fruit ON " + folder.WinPath("zones") +
                                    " WHERE TITLE=Fruit AND SERVER=KyDataServer44 AND SA=Test"),
        1)
        << "status " << kernel->GetLastResult(system);
    int zone = kernel->Connect("Fruit");
    ASSERT_GT(zone, 0);
    Ids documents;
    for (const char* file : {"docs/apples.txt", "docs/pears.txt", "docs/plums.txt"})
        documents.push_back(InsertDocument(system, zone, file));
    ASSERT_EQ(documents, (Ids{1, 2, 3}));

    struct Query {
        std::string fieldText;
        Ids ids;
    };
    // The hits follow from the three texts. TXT:pear finds 1 through "pear" and 2 through "Pears",
    // so word forms meet. NAME:plums finds 3 alone although document 2 has "plums" in its text, so
    // the file name and the text are kept apart.
    const std::vector<Query> queries = {
        {"TXT:apple", {1}},
        {"TXT:pear", {1, 2}},
        {"TXT:plum", {2, 3}},
        {"TXT:pl*", {2, 3}},
        {"NAME:plums", {3}},
        {"KEY:" + MakeDocKey("KyText|" + folder.WinPath("docs/pears.txt") + "|", 19), {2}},
        {"TXT:cherry", {}},
    };
    // The zone is captured by reference, so the same lambda serves the connections opened later,
    // once the variable has been given their numbers.
    const auto expectFound = [&](const std::string& stage) {
        for (const Query& q : queries) {
            Ids ids = Select(zone, q.fieldText);
            // The answer's order is not part of what is checked, so the IDs are sorted before the
            // comparison.
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, q.ids) << stage << ": " << q.fieldText;
        }
    };

    expectFound("on the indexing connection");
    EXPECT_EQ(ClosedBlocks(), 0u) << "the kept driver stays open between commands";
    kernel->Disconnect(zone);
    EXPECT_EQ(ClosedBlocks(), 1u) << "the kept driver is closed once, with its connection";

    zone = kernel->Connect("Fruit");
    expectFound("on another connection");
    kernel->Disconnect(zone);
    kernel->Disconnect(system);

    // The new kernel is constructed before the assignment destroys the old one. Both old
    // connections are closed by then, and the numbers they had are replaced by new Connect calls.
    kernel = std::make_unique<KyKernel>(kTestInitText);
    system = kernel->Connect("Kernel");
    zone = kernel->Connect("Fruit");
    ASSERT_GT(zone, 0);
    expectFound("after a new kernel reopened the zone");
    kernel->Disconnect(zone);
    kernel->Disconnect(system);
}

} // namespace
