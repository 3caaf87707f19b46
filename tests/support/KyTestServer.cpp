// A small in-process COM server for tests: data sources whose behaviour is chosen by their
// class (persistent, made per command, cached, failing to open or to execute, never
// complete). Each answers CMD_INFO with one table "tbTest", SELECT with rows of the fields
// "A" and "B" two at a time (five in all), and INSERT with ResultValue 42.
// KyTestArchive is a container: a text file of "== name" lines, each followed by the text of
// an inner document; it lists them and answers a "DESCREPTOR" request with a file that holds
// one inner document's text; the type ECHO gives back the name it was asked for.
// KyTestFolders and KyTestNetwork are folder-listing sources whose rows a test writes into the
// file that KESTRO_TEST_LISTING names; each request is appended to KESTRO_TEST_LISTING_LOG.
#include "kernel/IKyDataSource.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "platform/com/ComServer.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"
#include "tests/support/TestComServer.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

namespace {

enum Behaviour { Persistent, Once, Cached, FailOpen, FailExecute, Endless, CutsCatalogue };

constexpr int kTableCommands =
    CMD_SELECT | CMD_INSERT | CMD_UPDATE | CMD_DELETE | CMD_CREATE | CMD_DROP;
constexpr int kTotalRows = 5;

// KyTestCutsCatalogue stands for another process's damage while a zone is made: told to
// create, it cuts the last 7 bytes off the machine hive.
void CutMachineHive() {
    const char* folder = std::getenv("KESTRO_REGISTRY");
    const std::filesystem::path hive =
        std::string(folder ? folder : "") + "/HKEY_LOCAL_MACHINE.reg";
    std::error_code error;
    const auto size = std::filesystem::file_size(hive, error);
    if (!error && size > 7)
        std::filesystem::resize_file(hive, size - 7, error);
}

void AddRows(KyDataSet* set, int from, int count) {
    for (int row = from; row < from + count && row < kTotalRows; ++row) {
        set->Records->AddValue("A", "a" + std::to_string(row));
        set->Records->AddValue("B", "b" + std::to_string(row));
    }
}

template <Behaviour B> class TestSource : public ComObject<IKyDataSource, IID_IKyDataSource> {
public:
    int32_t Close() override {
        opened_ = false;
        return 1;
    }
    int32_t GetFlags() override {
        int flags = B == Persistent ? DS_PERSISTENT : 0;
        if (B == Cached && executed_)
            flags |= DS_CACHED;
        return flags;
    }
    int32_t Execute(KyDataSet* set) override {
        if (set->Command == CMD_INFO)
            return Describe(set);
        if (B == FailExecute || !opened_)
            return 0;
        executed_ = true;
        switch (set->Command) {
        case CMD_SELECT:
            set->Records = new KyRecBlock("A,B");
            set->RowWidth = 2;
            AddRows(set, 0, B == Endless ? 1 : 2);
            return 1;
        case CMD_INSERT:
            set->ResultValue = 42;
            return 1;
        case CMD_CREATE:
            if (B == CutsCatalogue)
                CutMachineHive();
            set->ResultValue = 1;
            return 1;
        default:
            set->ResultValue = 1;
            return 1;
        }
    }
    int32_t Fetch(KyDataSet* set, int32_t row) override {
        if (B == Endless || !set->Records)
            return 0;
        AddRows(set, row, 2);
        if (set->RowCount() >= kTotalRows)
            set->Flags |= DS_COMPLETE;
        return 1;
    }
    int32_t Open(const char* settings) override {
        if (B == FailOpen || !settings || !std::strstr(settings, "\nAlias="))
            return 0;
        opened_ = true;
        return 1;
    }
    int32_t ReleaseDataSet(KyDataSet* set) override {
        delete set->Records;
        set->Records = nullptr;
        delete set->IDs;
        set->IDs = nullptr;
        return 1;
    }

private:
    int32_t Describe(KyDataSet* set) {
        set->Records = new KyRecBlock();
        set->RowWidth = 2;
        if (set->Name.empty())
            set->Records->AddInfoRow("tbTest", kTableCommands);
        else if (set->Name == "tbTest") {
            set->Records->AddInfoRow("A", FIELD_STRING);
            set->Records->AddInfoRow("B", FIELD_STRING);
        }
        // These sources deliver rows in batches, so their flags leave DS_COMPLETE out and
        // the kernel fetches their answers; a description itself is never fetched.
        set->Flags = GetFlags();
        return 1;
    }

    bool opened_ = false;
    bool executed_ = false;
};

std::string WhereValue(const KyDataSet* set, const char* name) {
    const KyRecString* field = set->Where ? set->Where->Find(name) : nullptr;
    return field ? field->Value : std::string();
}

// The inner documents of an archive: (name, text) in file order.
std::vector<std::pair<std::string, std::string>> ReadArchive(const std::string& winPath) {
    std::vector<std::pair<std::string, std::string>> documents;
    std::string linuxPath;
    if (!WinPathToLinux(winPath, linuxPath))
        return documents;
    std::ifstream in(linuxPath, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 3, "== ") == 0)
            documents.emplace_back(line.substr(3), std::string());
        else if (!documents.empty())
            documents.back().second += line + "\r\n";
    }
    return documents;
}

std::string UpperExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "." : name.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

// The description of a listing source: its one table tbDescs and that table's fields.
int32_t DescribeDescs(KyDataSet* set, int flags) {
    set->Records = new KyRecBlock();
    set->RowWidth = 2;
    if (set->Name.empty())
        set->Records->AddInfoRow("tbDescs", CMD_SELECT);
    else
        for (const char* field : {"Name", "Desc", "Type", "Data1", "Data2"})
            set->Records->AddInfoRow(field, FIELD_STRING);
    set->Flags = flags;
    return 1;
}

class ArchiveSource : public ComObject<IKyDataSource, IID_IKyDataSource> {
public:
    int32_t Close() override { return 1; }
    int32_t GetFlags() override { return DS_PERSISTENT | DS_COMPLETE; }
    int32_t Open(const char*) override { return 1; }
    int32_t Fetch(KyDataSet*, int32_t) override { return 0; }
    int32_t ReleaseDataSet(KyDataSet* set) override {
        delete set->Records;
        set->Records = nullptr;
        return 1;
    }
    int32_t Execute(KyDataSet* set) override {
        if (set->Command == CMD_INFO)
            return DescribeDescs(set, DS_PERSISTENT);
        if (set->Command != CMD_SELECT)
            return 0;
        const std::string name = WhereValue(set, "Name");
        const std::string type = WhereValue(set, "Type");
        set->Records = new KyRecBlock("Name,Desc,Type,Data1,Data2");
        set->RowWidth = 5;
        set->Flags = DS_PERSISTENT | DS_COMPLETE;
        if (type == "DESCREPTOR")
            return Extract(set, name);
        if (type == "ECHO") { // the name as the source received it
            AddRow(set, name, name, type, "0");
            return 1;
        }
        for (const auto& [inner, text] : ReadArchive(name)) {
            if (type.find(UpperExtension(inner) + "|") == std::string::npos)
                continue;
            AddRow(set, name, name + "\\" + inner, UpperExtension(inner),
                   std::to_string(text.size()));
        }
        return 1;
    }

private:
    static void AddRow(KyDataSet* set, const std::string& name, const std::string& desc,
                       const std::string& type, const std::string& size) {
        set->Records->AddValue("Name", name);
        set->Records->AddValue("Desc", desc);
        set->Records->AddValue("Type", type);
        set->Records->AddValue("Data1", size);
        set->Records->AddValue("Data2", "");
    }
    // "<archive>\\<inner>": the inner document's text in a file of the temporary folder.
    static int32_t Extract(KyDataSet* set, const std::string& descriptor) {
        const size_t cut = descriptor.rfind('\\');
        if (cut == std::string::npos)
            return 0;
        const std::string inner = descriptor.substr(cut + 1);
        for (const auto& [name, text] : ReadArchive(descriptor.substr(0, cut))) {
            if (name != inner)
                continue;
            const std::string file = GetTempPathA() + "archive-" +
                                     std::to_string(std::hash<std::string>{}(descriptor)) +
                                     UpperExtension(inner);
            std::string linuxPath;
            if (!WinPathToLinux(file, linuxPath))
                return 0;
            std::ofstream(linuxPath, std::ios::binary) << text;
            AddRow(set, descriptor, file, UpperExtension(inner), std::to_string(text.size()));
            return 1;
        }
        return 0;
    }
};

// Lines of "<source>\t<type asked>\t<name asked>\tDesc\tType\tData1\tData2".
template <int Id> class FolderListing : public ComObject<IKyDataSource, IID_IKyDataSource> {
public:
    static constexpr const char* kProgId = Id == 0 ? "KyTestFolders" : "KyTestNetwork";
    static constexpr CLSID kClsid = {
        0x7E571001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 1, static_cast<unsigned char>(Id)}};

    int32_t Close() override { return 1; }
    int32_t GetFlags() override { return DS_TREEVIEW | DS_PERSISTENT | DS_COMPLETE; }
    int32_t Open(const char*) override { return 1; }
    int32_t Fetch(KyDataSet*, int32_t) override { return 0; }
    int32_t ReleaseDataSet(KyDataSet* set) override {
        delete set->Records;
        set->Records = nullptr;
        return 1;
    }
    int32_t Execute(KyDataSet* set) override {
        if (set->Command == CMD_INFO)
            return DescribeDescs(set, DS_TREEVIEW | DS_PERSISTENT);
        if (set->Command != CMD_SELECT)
            return 0;
        const std::string type = WhereValue(set, "Type");
        const std::string name = WhereValue(set, "Name");
        if (const char* log = std::getenv("KESTRO_TEST_LISTING_LOG"))
            std::ofstream(log, std::ios::app) << kProgId << '\t' << type << '\t' << name << '\n';
        set->Records = new KyRecBlock("Desc,Type,Data1,Data2");
        set->RowWidth = 4;
        set->Flags = DS_TREEVIEW | DS_PERSISTENT | DS_COMPLETE;
        const char* file = std::getenv("KESTRO_TEST_LISTING");
        std::ifstream in(file ? file : "");
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> items;
            for (size_t from = 0;;) {
                const size_t tab = line.find('\t', from);
                items.push_back(line.substr(from, tab - from));
                if (tab == std::string::npos)
                    break;
                from = tab + 1;
            }
            if (items.size() != 7 || items[0] != kProgId || items[1] != type || items[2] != name)
                continue;
            for (size_t i = 3; i < 7; ++i)
                set->Records->AddValue(i == 3   ? "Desc"
                                       : i == 4 ? "Type"
                                       : i == 5 ? "Data1"
                                                : "Data2",
                                       items[i]);
        }
        return 1;
    }
};

// The test sources' class ids differ in their last byte.
constexpr CLSID TestClsid(unsigned char last) {
    return {0x7E571001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, last}};
}

} // namespace

const std::vector<TestComClass>& TestComClasses() {
    static const std::vector<TestComClass> classes = {
        {"KyTestPersistent", TestClsid(1), &GetClassFactory<TestSource<Persistent>>},
        {"KyTestOnce", TestClsid(2), &GetClassFactory<TestSource<Once>>},
        {"KyTestCached", TestClsid(3), &GetClassFactory<TestSource<Cached>>},
        {"KyTestFailOpen", TestClsid(4), &GetClassFactory<TestSource<FailOpen>>},
        {"KyTestFailExecute", TestClsid(5), &GetClassFactory<TestSource<FailExecute>>},
        {"KyTestEndless", TestClsid(6), &GetClassFactory<TestSource<Endless>>},
        {"KyTestArchive", TestClsid(7), &GetClassFactory<ArchiveSource>},
        {"KyTestCutsCatalogue", TestClsid(0x14), &GetClassFactory<TestSource<CutsCatalogue>>},
        {FolderListing<0>::kProgId, FolderListing<0>::kClsid, &GetClassFactory<FolderListing<0>>},
        {FolderListing<1>::kProgId, FolderListing<1>::kClsid, &GetClassFactory<FolderListing<1>>},
    };
    return classes;
}
