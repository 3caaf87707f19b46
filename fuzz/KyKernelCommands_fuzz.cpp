// Any command text on a kernel with one zone: a status, never a crash, a leak or a change to
// the zone's files unless the text drops it. Drive C: maps into a private folder, so nothing
// a command names can reach the machine's own files.
#include "fuzz/FuzzFolder.h"
#include "kernel/Appdef.h"
#include "kernel/KyKernel.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TStringList.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

const char* const kInitText =
    "Vendor=Ombrelux\nName=Intranet Kestrova\nVersion=4.5.0\nUserRegKey=HKLM";

struct Fixture {
    Fixture() : folder("fuzz"), root(folder.Root()) {
        setenv("KESTRO_REGISTRY", (root + "/registry").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        setenv("KESTRO_MOUNTS", "/dev/null", 1);
        for (const char* dir : {"/registry", "/cache", "/SubjectAreas", "/Dict", "/zones"})
            mkdir((root + dir).c_str(), 0700);
        RegWriteString(HKEY_LOCAL_MACHINE, "SYSTEM\\Drives", "C:", root);
        PutFile(root + "/SubjectAreas/Test.ini",
                "[SubjectArea]\r\nDictionary=Dict\r\n[Recs]\r\nCount=2\r\n"
                "Data0=1,1,RF_INDEX|RF_STORE,NAME,Name\r\nData1=2,2,RF_STORE,DD,Desc\r\n");
        PutFile(root + "/Dict/Dict.ini", "[Dictionary]\r\nMinWordLen=1\r\nMaxWordLen=19\r\n");
        const std::string key = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0";
        RegWriteString(HKEY_LOCAL_MACHINE, key, "Path", "C:\\");
        TStringList areas;
        areas.Add("Test");
        RegWriteList(HKEY_LOCAL_MACHINE, key + "\\SubjectAreas", areas);
        kernel = std::make_unique<KyKernel>(kInitText);
        const int system = kernel->Connect("Kernel");
        if (kernel->ExecSQL(system, "CREATE BASE Zone1 ON C:\\zones WHERE SA=Test") != 1)
            std::abort();
        kernel->Disconnect(system);
    }
    const FuzzFolder folder;
    const std::string root;
    std::unique_ptr<KyKernel> kernel;
};

void Run(const Fixture& fixture, int connection, const std::string& command) {
    const int result = fixture.kernel->ExecSQL(connection, command);
    if (result > 1000)
        fixture.kernel->CloseHandle(result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    const std::string command(reinterpret_cast<const char*>(data), size);
    // Fresh connections each time: a command may KILL the one it runs on.
    for (const char* name : {"Zone1", "Kernel"}) {
        const int connection = fixture.kernel->Connect(name);
        Run(fixture, connection, command);
        fixture.kernel->Disconnect(connection);
    }
    struct stat st {};
    if (command.find("DROP") == std::string::npos &&
        (stat((fixture.root + "/zones/Zone1/database.ini").c_str(), &st) != 0 || st.st_size == 0))
        std::abort();
    return 0;
}
