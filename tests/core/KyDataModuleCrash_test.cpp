// The indexing process killed dead (SIGKILL) at points drawn from a fixed seed: afterwards the
// zone opens, every document whose "[+]" line reached the zone log is found by its word and
// its record, and the next update completes the zone with every document once. An update killed
// at moments spread over its whole run leaves each file listed once, and the next update leaves
// every range and sort order as a run without the kill would.
#include "core/KyDataModule.h"

#include "core/KyQueryProxy.h"
#include "kernel/KySubjectArea.h"

#include "tests/support/DataModuleZone.h"
#include "tests/support/DocumentWords.h"
#include "tests/support/LocalWriteTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kDocuments = 60;
constexpr int kKillPoints = 20;
constexpr unsigned kSeed = 20261216;

class KyDataModuleCrashTest : public DataModuleZoneTest {
protected:
    std::string DocumentPath(int document) const {
        return "docs/f" + std::to_string(document / 20) + "/d" + std::to_string(document) + ".txt";
    }
    void WriteDocuments() const {
        for (int d = 0; d < kDocuments; ++d)
            folder.WriteFile(DocumentPath(d), "Stock " + WordOf(d) + " report\r\n");
    }

    // The documents whose "[+]" lines are in the zone log.
    std::vector<int> LoggedDocuments(const std::string& zone) const {
        std::vector<int> documents;
        std::istringstream log(ZoneFile(zone, "database.log"));
        std::string line;
        while (std::getline(log, line)) {
            if (line.compare(0, 4, "[+] ") != 0)
                continue;
            const size_t at = line.rfind("\\d");
            documents.push_back(std::stoi(line.substr(at + 2)));
        }
        return documents;
    }
};

TEST_F(KyDataModuleCrashTest, KilledIndexingNeverLosesALoggedDocument) {
    WriteDocuments();
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> draw(1, kDocuments + 5);
    for (int k = 0; k < kKillPoints; ++k) {
        const int point = draw(random);
        const std::string zone = "Crash" + std::to_string(k);
        const std::string where = "seed " + std::to_string(kSeed) + ", kill point " +
                                  std::to_string(k) + " at document " + std::to_string(point);
        const pid_t child = fork();
        if (child == 0) {
            module->CheckpointDocuments = 8;
            module->CheckpointSeconds = 0;
            module->WizardHandler = [point](int code, const KyDbStat& stat) {
                if (code == 8 && stat.ProcessedCount == point)
                    raise(SIGKILL);
            };
            CreateAndIndex(zone, {folder.WinPath("docs")});
            _exit(HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child) << where;
        if (point <= kDocuments)
            ASSERT_TRUE(WIFSIGNALED(status)) << where;
        else
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;

        // A new process state: the catalogue as the killed run left it.
        module = std::make_unique<KyDataModule>(kZoneInitText);
        int zc = module->Kernel->Connect(zone);
        ASSERT_GT(zc, 0) << where;
        const std::vector<int> logged = LoggedDocuments(zone);
        EXPECT_GE(static_cast<int>(logged.size()), std::min(point, kDocuments + 1) - 1 - 8)
            << where;
        for (const int d : logged) {
            const auto found = FoundOn(zc, WordOf(d));
            ASSERT_EQ(found.size(), 1u) << where << ", document " << d;
            EXPECT_EQ(found.begin()->second, "KyText|" + folder.WinPath(DocumentPath(d)) + "|")
                << where;
        }
        module->Kernel->Disconnect(zc);
        ASSERT_TRUE(module->Update(zone)) << where;
        EXPECT_EQ(ActiveCount(zone), kDocuments) << where;
        zc = module->Kernel->Connect(zone);
        for (int d = 0; d < kDocuments; d += 3)
            EXPECT_EQ(FoundOn(zc, WordOf(d)).size(), 1u) << where << ", document " << d;
        module->Kernel->Disconnect(zc);
    }
}

// A file of the killed-update test: its name, and the size and day its content is given.
struct KilledUpdateFile {
    std::string name;
    std::string folder;
    int size = 0;
    int day = 0; // days after the first of January 2021
};

class KyDataModuleKilledUpdateTest : public DataModuleZoneTest {
protected:
    static constexpr int kOriginals = 40;
    static constexpr int kEdits = 12;
    static constexpr int kAdditions = 12;
    static constexpr int kMoved = 29;   // moved from folder a to folder b
    static constexpr int kDeleted = 31; // deleted

    static std::string NameOf(int file) {
        char name[24];
        std::snprintf(name, sizeof name, "f%03d.txt", file);
        return name;
    }
    // Every text holds "harbour" and a word of its own; sizes and days differ from file to file.
    void Put(const std::string& docs, const KilledUpdateFile& file, int word) const {
        const std::string relative = docs + "/" + file.folder + "/" + file.name;
        std::string text = "Harbour lantern " + WordOf(word) + " ";
        text.resize(static_cast<size_t>(file.size), '.');
        folder.WriteFile(relative, text);
        SetLocalWriteTime(folder.Path(relative), 2021, 1, 1 + file.day, 12, 0, 0);
    }
    // The original files; then the changes, which give the files as they stand for the update.
    std::vector<KilledUpdateFile> WriteOriginals(const std::string& docs) const {
        std::vector<KilledUpdateFile> files;
        for (int f = 0; f < kOriginals; ++f) {
            files.push_back({NameOf(f), f % 2 ? "a" : "b", 100 + 7 * f, f});
            Put(docs, files.back(), f);
        }
        return files;
    }
    std::vector<KilledUpdateFile> Change(const std::string& docs,
                                         std::vector<KilledUpdateFile> files) const {
        for (int f = 0; f < kEdits; ++f) {
            KilledUpdateFile& edited = files[static_cast<size_t>(f * 3)];
            edited.size = 1000 + 11 * f;
            edited.day = 400 + f;
            Put(docs, edited, f * 3);
        }
        for (int f = 0; f < kAdditions; ++f) {
            files.push_back({NameOf(kOriginals + f), "b", 2000 + 5 * f, 800 + f});
            Put(docs, files.back(), kOriginals + f);
        }
        KilledUpdateFile& moved = files[kMoved];
        std::filesystem::rename(folder.Path(docs + "/a/" + moved.name),
                                folder.Path(docs + "/b/" + moved.name));
        moved.folder = "b";
        std::filesystem::remove(
            folder.Path(docs + "/" + files[kDeleted].folder + "/" + files[kDeleted].name));
        files.erase(files.begin() + kDeleted);
        return files;
    }

    // The file names a search lists, in the order of the field's sort index.
    std::vector<std::string> Listed(const std::string& zone, const std::string& query,
                                    const std::string& sortField = "NAME") {
        KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
        KyQueryProxy proxy("QueryProxy", area, query);
        proxy.ZoneName = zone;
        EXPECT_EQ(module->Search(proxy), 1) << zone << ": " << query;
        module->SortResults(zone, proxy.Result, sortField, false);
        return FileNamesOf(proxy.Result, zone);
    }

    // Runs the update of the zone in a child process, killed after the delay; the time the
    // child ran.
    std::chrono::microseconds UpdateInChild(const std::string& zone,
                                            std::chrono::microseconds killAfter) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            module->CheckpointDocuments = 4;
            module->CheckpointSeconds = 0;
            const bool updated = module->Update(zone);
            _exit(updated && !HasFailure() ? 0 : 1);
        }
        if (killAfter.count() >= 0) {
            std::this_thread::sleep_for(killAfter);
            kill(child, SIGKILL);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    }

    // What is wrong with the zone's lists; empty when each file is listed once and, when the
    // zone is complete, every range finds every file and every sort order is the files' own.
    std::string Faults(const std::string& zone, const std::vector<KilledUpdateFile>& before,
                       const std::vector<KilledUpdateFile>& files, bool complete) {
        std::string faults;
        // Found by a word and by a range, each file is listed once; before the update completes
        // a file stands as it was or as it is now, and only the deleted one and the additions
        // may be missing.
        std::map<std::string, int> times;
        for (const char* query : {"harbour", "size:[1 - 999999]"}) {
            times.clear();
            for (const std::string& name : Listed(zone, query))
                ++times[name];
            for (const auto& [name, count] : times)
                if (count > 1)
                    faults += " " + std::string(query) + " lists " + std::to_string(count) +
                              " times: " + name + ";";
            for (const KilledUpdateFile& file : complete ? files : before)
                if (times.count(file.name) == 0 && file.name != NameOf(kDeleted))
                    faults += " " + std::string(query) + " lists no " + file.name + ";";
        }
        if (!complete)
            return faults;
        if (times.size() != files.size())
            faults += " " + std::to_string(times.size()) + " files listed;";
        const auto expectOrder = [&](const std::string& field, auto less) {
            std::vector<KilledUpdateFile> sorted = files;
            std::stable_sort(sorted.begin(), sorted.end(), less);
            std::vector<std::string> names;
            for (const KilledUpdateFile& file : sorted)
                names.push_back(file.name);
            if (Listed(zone, "harbour", field) != names)
                faults += " not in " + field + " order;";
        };
        expectOrder("NAME", [](const auto& a, const auto& b) { return a.name < b.name; });
        expectOrder("SIZE", [](const auto& a, const auto& b) { return a.size < b.size; });
        expectOrder("DATE", [](const auto& a, const auto& b) { return a.day < b.day; });
        for (const char* range : {"size:[1 - 999999]", "date:[2000.01.01 - 2999.12.31]"}) {
            const size_t found = Listed(zone, range).size();
            if (found != files.size())
                faults += " " + std::string(range) + " finds " + std::to_string(found) + ";";
        }
        return faults;
    }
};

TEST_F(KyDataModuleKilledUpdateTest, KilledUpdateLeavesEachFileOnceWithItsSortKeys) {
    constexpr int kUpdateKills = 31;
    // The update's own length on this machine, from a run that is not killed, spaces the kills.
    auto originals = WriteOriginals("calibrate");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Calibrate", {folder.WinPath("calibrate")}));
    Change("calibrate", originals);
    const std::chrono::microseconds length =
        UpdateInChild("Calibrate", std::chrono::microseconds(-1));
    std::vector<std::string> bad;
    for (int k = 0; k < kUpdateKills; ++k) {
        const std::string zone = "Killed" + std::to_string(k);
        const std::string docs = "docs" + std::to_string(k);
        const std::vector<KilledUpdateFile> before = WriteOriginals(docs);
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex(zone, {folder.WinPath(docs)}));
        const std::vector<KilledUpdateFile> files = Change(docs, before);
        const auto killAfter = length * k / (kUpdateKills - 1);
        UpdateInChild(zone, killAfter);
        // A new process state: the catalogue as the killed run left it.
        module = std::make_unique<KyDataModule>(kZoneInitText);
        const std::string where = "killed after " + std::to_string(killAfter.count()) + " us of " +
                                  std::to_string(length.count()) + ":";
        if (const std::string faults = Faults(zone, before, files, false); !faults.empty())
            bad.push_back(where + " before the next update" + faults);
        ASSERT_TRUE(module->Update(zone)) << where;
        if (const std::string faults = Faults(zone, before, files, true); !faults.empty())
            bad.push_back(where + " after it" + faults);
        module->CloseSearchConnections(zone);
    }
    std::string all;
    for (const std::string& line : bad)
        all += line + "\n";
    EXPECT_EQ(bad.size(), 0u) << all;
}

} // namespace
