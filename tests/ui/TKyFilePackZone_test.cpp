// A package that brings a container converter (the test server's archive type, built by the
// tests) is installed into a program without it, and a zone then indexes an archive with it
// while another thread keeps searching a zone that was there before.
#include "ui/TKyFilePack.h"

#include "kernel/KySubjectArea.h"
#include "platform/win/MessageSink.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/PluginPackage.h"
#include "tests/support/TestAnswers.h"

#include <atomic>
#include <thread>

namespace {

class AlwaysYes : public IKyPackConfirmation {
public:
    bool ConfirmPackage(const KyPackContents&) override { return true; }
};

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TKyFilePackZoneTest : public DataModuleZoneTest {
protected:
    void SetUp() override {
        DataModuleZoneTest::SetUp();
        // The program as it stands before the package: no archive type.
        const std::string key = std::string(kZoneProgramKey) + "\\DataSources";
        WriteRegistryList(key, {"KyFiles,18,File system", "KyNetwork,18,Network",
                                "KyMSWord,16,Word documents", "KyRTF,16,RTF documents",
                                "KyText,16,Text documents", "KyHtml,16,HTML documents"});
        ASSERT_EQ(UnregisterServerLibrary(TestLibraryWinPath(KESTRO_TEST_SERVER)), S_OK);
        ASSERT_TRUE(RegReadString(HKEY_CLASSES_ROOT, "KyTestArchive\\CLSID", "").empty());
        module->SetTypes(std::make_shared<KyDataSources>(""));
        RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                       "CommonFilesDir", folder.WinPath("common"));
        folder.MakeDir("common");
    }
};

TEST_F(TKyFilePackZoneTest, AnInstalledConverterIndexesItsFilesWhileSearchesRun) {
    // The installer tells its outcome in a plain message, which a person closes.
    AnswerMessageBoxes(IDOK);
    const std::string ini =
        "[DataSources]\r\nVersion=4.5\r\nCount=1\r\n"
        "Data0=KyTestArchive,17,Archives\r\n"
        "[DataSources\\KyTestArchive]\r\nCount=1\r\nData0=KyTestArchive,17,.arc\r\n"
        "[DataSources\\KyTestArchive\\Inside]\r\nCount=1\r\nData0=KyText,16,.txt\r\n"
        "[Converters]\r\nCount=1\r\nData0=KyTestArchive,17,.arc|Archives\r\n"
        "[Objects]\r\nCount=1\r\nData0=KyPackServer.so\r\n";
    folder.WriteFile(
        "in/archive.qkyp",
        BuildPackage({{"kypack.ini", ini}, {"KyPackServer.so", Bytes(KESTRO_TEST_SERVER)}}));
    AlwaysYes yes;
    TKyFilePack pack(yes);
    const auto types = std::make_shared<KyDataSources>("");
    ASSERT_TRUE(pack.Install(folder.WinPath("in\\archive.qkyp"), *types, nullptr));
    module->SetTypes(types);
    EXPECT_FALSE(RegReadString(HKEY_CLASSES_ROOT, "KyTestArchive\\CLSID", "").empty());

    folder.WriteFile("before/a.txt", "Heron before");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Before", {folder.WinPath("before")}));
    ASSERT_EQ(Found("Before", "heron").size(), 1u);
    std::atomic<bool> done{false};
    std::atomic<int> searches{0};
    std::thread search([&] {
        const int zc = module->Kernel->Connect("Before");
        while (!done) {
            EXPECT_EQ(FoundOn(zc, "heron").size(), 1u);
            ++searches;
        }
        module->Kernel->Disconnect(zc);
    });
    while (searches.load() == 0) // indexing starts with a search under way
        std::this_thread::yield();
    folder.WriteFile("docs/pack.arc", "== first.txt\r\nInner albatross\r\n");
    CreateAndIndex("Docs", {folder.WinPath("docs")});
    done = true;
    search.join();
    EXPECT_EQ(Found("Docs", "albatross").size(), 1u);
    EXPECT_GE(searches.load(), 1);
}

} // namespace
