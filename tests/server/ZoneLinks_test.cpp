// Symbolic links in and around a zone's folders, over real folders and a real socket: a link
// that leads outside every include folder is never walked, so its file's text is in no
// extract and its bytes in no download; links into the zone, an include folder that is itself
// a link and a personal-folder alias that is one are served; a document replaced by a link,
// or whose folder is, after indexing is never sent, and the next update drops it.
#include "kernel/KyAppLog.h"
#include "platform/win/WinPaths.h"
#include "server/ServerAnswers.h"
#include "tests/support/SearchServerZone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ZoneLinksTest : public SearchServerZoneTest {
protected:
    void SetUp() override {
        SearchServerZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        // What the server may read but no searcher may see.
        folder.WriteFile("private/digests.txt", "confidential digest\r\n");
        folder.WriteFile("private/more/other.txt", "undisclosed ledger\r\n");
        folder.WriteFile("private/sub2/moved.txt", "smuggled text\r\n");

        folder.WriteFile("docs/plain.txt", "albatross plain\r\n");
        folder.WriteFile("docs/swap.txt", "buzzard swapped\r\n");
        folder.WriteFile("docs/swap-inside.txt", "gannet swapped\r\n");
        folder.WriteFile("docs/sub2/moved.txt", "cormorant moved\r\n");
        folder.WriteFile("docs/real/inner.txt", "dunlin inner\r\n");
        Link("private/digests.txt", "docs/digests.txt");
        Link("private/more", "docs/more");
        Link("docs/real", "docs/alias");
        Link("docs/plain.txt", "docs/again.txt");
        // An include folder that is a link, and a personal-folder alias that is one.
        folder.WriteFile("elsewhere/shared/egret.txt", "egret shared\r\n");
        Link("elsewhere/shared", "shared");
        folder.WriteFile("elsewhere/corpus/flamingo.txt", "flamingo corpus\r\n");
        Link("elsewhere/corpus", "Documents/corpus");
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone(
            "Docs", {folder.WinPath("docs"), folder.WinPath("shared"), "Documents\\corpus"}));
        ASSERT_NO_FATAL_FAILURE(StartAndSignIn());
    }
    void Link(const std::string& target, const std::string& link) const {
        fs::create_directories(fs::path(folder.Path(link)).parent_path());
        fs::create_symlink(folder.Path(target), folder.Path(link));
    }

    // The GETSTREAM ids of the page's results for the word.
    std::vector<std::string> Ids(const std::string& word) const {
        const std::string page = FindInDocs(word);
        std::vector<std::string> ids;
        const std::string marker = "?GETSTREAM?";
        for (size_t at = page.find(marker); at != std::string::npos;
             at = page.find(marker, at + 1)) {
            const size_t start = at + marker.size();
            const std::string id = page.substr(start, page.find('?', start) - start);
            if (ids.empty() || ids.back() != id)
                ids.push_back(id);
        }
        return ids;
    }
    std::string Document(const char* command, const std::string& id) const {
        return search.Fetch(";Docs?" + std::string(command) + "?" + id + "?" + session);
    }
    static std::string ProgramLog() {
        std::string path;
        if (!WinPathToLinux(AppLogFile(), path))
            return {};
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static size_t Occurrences(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
};

TEST_F(ZoneLinksTest, OnlyTheZonesOwnFilesAreFoundAndSent) {
    struct Case {
        const char* name;
        const char* word;
        size_t found;
        std::string bytes; // what GETFILE and GETSTREAM send of the one document found
    };
    const std::vector<Case> cases = {
        {"a plain document, once through a link leads to it too", "albatross", 1,
         "albatross plain\r\n"},
        {"a link to a file outside", "confidential", 0, ""},
        {"a link to a folder outside", "undisclosed", 0, ""},
        {"a folder reached through a link inside", "dunlin", 1, "dunlin inner\r\n"},
        {"an include folder that is a link", "egret", 1, "egret shared\r\n"},
        {"a personal-folder alias that is a link", "flamingo", 1, "flamingo corpus\r\n"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> ids = Ids(c.word);
        ASSERT_EQ(ids.size(), c.found) << c.name;
        if (ids.empty())
            continue;
        for (const char* command : {"GETFILE", "GETSTREAM"}) {
            const std::string sent = Document(command, ids[0]);
            EXPECT_TRUE(sent.size() > c.bytes.size() &&
                        sent.compare(sent.size() - c.bytes.size(), c.bytes.size(), c.bytes) == 0)
                << c.name << " " << command << "\n"
                << sent;
        }
    }
    const std::string log = ProgramLog();
    for (const std::string& link :
         {folder.WinPath("docs\\digests.txt"), folder.WinPath("docs\\more")})
        EXPECT_EQ(Occurrences(log, "Skipped " + link + ": it is a link that leads outside"), 1u)
            << link << "\n"
            << log;
    EXPECT_EQ(Occurrences(log, "Skipped " + folder.WinPath("docs\\again.txt") + ": it is a link"),
              1u)
        << log;
}

TEST_F(ZoneLinksTest, ADocumentReplacedByALinkIsNeverSentAndTheUpdateDropsIt) {
    const std::vector<std::string> swapped = Ids("buzzard");
    const std::vector<std::string> moved = Ids("cormorant");
    const std::vector<std::string> swappedInside = Ids("gannet");
    ASSERT_EQ(swapped.size(), 1u);
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_EQ(swappedInside.size(), 1u);
    // The file itself becomes a link, outside or to another file of the zone, and a folder on
    // the way to another one does.
    fs::remove(folder.Path("docs/swap.txt"));
    Link("private/digests.txt", "docs/swap.txt");
    fs::remove(folder.Path("docs/swap-inside.txt"));
    Link("docs/plain.txt", "docs/swap-inside.txt");
    fs::remove_all(folder.Path("docs/sub2"));
    Link("private/sub2", "docs/sub2");
    for (const std::string& id : {swapped[0], moved[0], swappedInside[0]})
        for (const char* command : {"GETFILE", "GETSTREAM"})
            EXPECT_EQ(Document(command, id).rfind(ErrorPageHeader(NotFoundPage), 0), 0u)
                << command << " " << id;

    ASSERT_TRUE(Module().Update("Docs"));
    for (const char* word : {"buzzard", "cormorant", "gannet", "confidential", "smuggled"})
        EXPECT_TRUE(Ids(word).empty()) << word;
    EXPECT_EQ(Ids("albatross").size(), 1u) << "the rest of the zone stays";
}

} // namespace
