// What an update knows of a zone's stored documents, read a window of documents at a time,
// against what asking the zone for each document answers.
#include "core/KyKnownDocuments.h"

#include "kernel/KyDocKey.h"
#include "tests/support/DataModuleZone.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The expected answers are built the slow way, with several commands for each record, so that the
// windowed reader is measured against a separate path to the same zone.
class KyKnownDocumentsTest : public DataModuleZoneTest {
protected:
    // What the zone answers for one document asked alone.
    struct Asked {
        // Stays unset when command 9 gives no row; When and Indexed then keep their defaults,
        // because the loop below skips the rest for that id.
        std::optional<std::string> Line;
        std::string When;
        bool Indexed = false;
    };

    // The key as the data module made it on insert.
    std::map<int, Asked> AskEach(int zc, int keyLength) {
        std::map<int, Asked> answers;
        // The result value of command 13 is taken as the highest record id. Without a result set
        // the count is 0 and the map stays empty, which the size check in the test then reports.
        const KyCommandResult count = module->RunCommand(13, zc);
        const int records = count.Set ? count.Set->ResultValue : 0;
        module->FreeResult(count.Set);
        for (int id = 1; id <= records; ++id) {
            // The entry is made before anything is asked, so a record without a line still has its
            // place in the map and its absence can be compared as well.
            Asked& asked = answers[id];
            const std::string text = std::to_string(id);
            const KyCommandResult line = module->RunCommand(9, zc, text);
            if (line.Set && line.Set->RowCount() > 0)
                asked.Line = line.Set->FieldAsText("RData");
            module->FreeResult(line.Set);
            if (!asked.Line)
                continue;
            // Both fields push a text even when the command gives no set, so the two elements read
            // below exist in the order date, time.
            std::vector<std::string> dateAndTime;
            for (const char* field : {"DATE", "TIME"}) {
                const KyCommandResult value = module->RunCommand(11, zc, text, field);
                dateAndTime.push_back(value.Set ? value.Set->FieldAsText("RData") : "");
                module->FreeResult(value.Set);
            }
            asked.When = dateAndTime[0] + " " + dateAndTime[1];
            // Copies of a document share a line and therefore a key, so the search can give
            // several ids. The record counts as indexed only if its own id is among them.
            const KyCommandResult keys =
                module->RunCommand(8, zc, "KEY:" + MakeDocKey(*asked.Line, keyLength));
            for (int i = 0; keys.Set && keys.Set->IDs && i < keys.Set->IDs->Count(); ++i)
                asked.Indexed = asked.Indexed || keys.Set->IDs->Get(i) == id;
            module->FreeResult(keys.Set);
        }
        return answers;
    }
};

// Each document read in windows of every width, with copies that share a line and a deleted
// record among them, answers as the document asked alone does.
TEST_F(KyKnownDocumentsTest, EveryWindowReadsWhatEachDocumentAnswersAlone) {
    for (const char* name : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"})
        folder.WriteFile(std::string("docs/") + name + ".txt", std::string(name) + " words\r\n");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("zone", {folder.WinPath("docs")}));
    // Indexing the same folder again as a new zone's run stores every document again.
    const auto include = Folders("DescInclude", {folder.WinPath("docs")});
    const KyRecBlock exclude("DescExclude");
    KyDataSources zoneTypes(ZoneFolder("zone"));
    // A preview comes before the indexing, over the same sources. The seven files stored twice
    // give the fourteen records counted below.
    ASSERT_EQ(module->Preview(PRC_STATE_PREVIEW, "zone", *include, exclude, zoneTypes), 1);
    ASSERT_EQ(module->Indexing(PRC_STATE_INDEX, "zone", *include, exclude, zoneTypes), 1);
    const int zc = module->Kernel->Connect("zone");
    ASSERT_GT(zc, 0);
    // Record 3 comes from the first run and record 9 from the second. They belong to different
    // lines, so each of those two lines keeps one copy and all seven lines remain.
    ASSERT_EQ(module->RunCommand(16, zc, "3").Status, 1);
    ASSERT_EQ(module->RunCommand(16, zc, "9").Status, 1);
    const KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
    // The wild character passed to Read comes from these words, so the test stops here rather than
    // follow a null pointer.
    ASSERT_TRUE(area && area->Words());
    const std::map<int, Asked> alone = AskEach(zc, module->KeyLength);
    ASSERT_EQ(alone.size(), 14u);

    std::vector<int> indexed;
    std::map<std::string, std::vector<int>> byLine;
    for (const auto& [id, asked] : alone) {
        if (asked.Line && asked.Indexed) {
            // The map is walked in ascending id order, so this list and the lists by line are
            // ascending too. The comparisons below therefore check order as well as content.
            indexed.push_back(id);
            byLine[*asked.Line].push_back(id);
        }
    }
    ASSERT_EQ(indexed.size(), 12u) << "two records deleted";
    ASSERT_EQ(byLine.size(), 7u) << "each line twice but those of the deleted";

    // The widths cover the ends of a window over 14 records: 1 reads each alone, 2 divides them
    // evenly, 5 leaves a last window of 4, 13 leaves one of 1, and 14 takes them all at once.
    for (const uint32_t window : {1u, 2u, 5u, 13u, 14u, KyKnownDocuments::kWindow}) {
        const std::string name = "window " + std::to_string(window);
        KyKnownDocuments known(window);
        ASSERT_TRUE(known.Read(*module, "zone", zc, area->Words()->WildChar)) << name;
        EXPECT_EQ(known.IndexedIds(), indexed) << name;
        for (const auto& [id, asked] : alone) {
            // Whether a line exists must agree first; only when both sides have one are the texts
            // and times compared.
            const auto line = known.LineOf(id);
            EXPECT_EQ(line.has_value(), asked.Line.has_value()) << name << ", " << id;
            if (!line || !asked.Line)
                continue;
            EXPECT_EQ(*line, *asked.Line) << name << ", " << id;
            EXPECT_EQ(known.RecordOf(id).When, asked.When) << name << ", " << id;
        }
        for (const auto& [line, ids] : byLine) {
            std::vector<int> found;
            // The walk starts at the first record with the line and must leave out deleted copies:
            // two of the lines give one id, the other five give two.
            for (const KyKnownDocuments::Record& record : known.Indexed(known.FirstWithLine(line)))
                found.push_back(record.Id);
            EXPECT_EQ(found, ids) << name << ", " << line;
        }
        EXPECT_TRUE(
            known.Indexed(known.FirstWithLine("KyText|" + folder.WinPath("docs/none.txt") + "|"))
                .empty())
            << name;
        // One past the last record, so the reader must answer with no line.
        EXPECT_FALSE(known.LineOf(15)) << name;
    }
    module->Kernel->Disconnect(zc);
}

} // namespace
