/*
 * Checks the enumeration of network resources level by level: providers, then workgroups or the
 * one NFS container, then servers, then shares. The fixture feeds it from two sources, a mount
 * table named by KESTRO_MOUNTS and registry keys under SYSTEM\Network, and the tests compare what
 * comes out of the merge. Most checks go through Enumerate, which opens a level, reads it to its
 * end and turns its entries into text; the last test calls the functions directly to pin down
 * their error codes and buffer rules.
 */
#include "platform/net/WNetEnum.h"

#include "platform/win/WinRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A failed ASSERT ends only this helper, not the test or SetUp that called it.
void SetText(const std::string& keyName, const std::string& name, const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, &key), ERROR_SUCCESS);
    // The size counts the terminating null, which REG_SZ data is expected to include.
    ASSERT_EQ(RegSetValueExA(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void MakeKey(const std::string& keyName) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// "remote name (provider) display/usage" per entry.
std::string Describe(const NETRESOURCEA& entry) {
    return std::string(entry.lpRemoteName ? entry.lpRemoteName : "-") + " (" +
           (entry.lpProvider ? entry.lpProvider : "-") + ") " +
           std::to_string(entry.dwDisplayType) + "/" + std::to_string(entry.dwUsage);
}

// When opening fails, opened holds the error and entries stays empty, so one comparison of both
// fields covers success and failure.
struct Level {
    DWORD opened = NO_ERROR;
    std::vector<std::string> entries;
};

// Reads one entry at a time into a buffer that starts too small, as a careful caller would.
Level Enumerate(const NETRESOURCEA* resource, DWORD usage = 0) {
    Level level;
    HANDLE handle = nullptr;
    level.opened = WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, usage, resource, &handle);
    if (level.opened != NO_ERROR)
        return level;
    // One bare structure leaves no room for the texts that follow an entry, so the first read has
    // to go through ERROR_MORE_DATA. Elements of the structure's own type also give the buffer the
    // alignment the call insists on.
    std::vector<NETRESOURCEA> buffer(1);
    for (;;) {
        // Both count and size are overwritten by the call, so they are set afresh in each round.
        DWORD count = 1;
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(NETRESOURCEA));
        const DWORD result = WNetEnumResourceA(handle, &count, buffer.data(), &size);
        if (result == ERROR_MORE_DATA) {
            EXPECT_GT(size, buffer.size() * sizeof(NETRESOURCEA));
            // The needed size is in bytes and the division rounds down, hence the extra element:
            // one structure plus 8 bytes of text gives 1 + 1 = 2 elements. The retry then gets the
            // same entry, because a read that did not fit does not use it up.
            buffer.resize(size / sizeof(NETRESOURCEA) + 1);
            continue;
        }
        if (result != NO_ERROR) {
            EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
            break;
        }
        EXPECT_EQ(count, 1u);
        // Describe copies the texts out before the next read reuses the buffer they lie in.
        level.entries.push_back(Describe(buffer[0]));
    }
    EXPECT_EQ(WNetCloseEnum(handle), NO_ERROR);
    return level;
}

// The result points into the caller's strings, so both must outlive it and stay unchanged while it
// is in use. An empty string becomes a null pointer, which is how a test leaves a name out.
NETRESOURCEA Named(std::string& remote, std::string& provider) {
    NETRESOURCEA resource;
    resource.dwScope = RESOURCE_GLOBALNET;
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpRemoteName = remote.empty() ? nullptr : remote.data();
    resource.lpProvider = provider.empty() ? nullptr : provider.data();
    return resource;
}

class WNetEnumTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string& r = tmp.Root();
        // Besides plain shares, the table holds a local disk that is no share, one server in two
        // spellings, a folder below a share, a name with a forbidden character, two NFS exports
        // with the same last part, one export mounted twice and one with no last part at all.
        tmp.WriteFile("mounts", "/dev/vda / ext4 rw 0 0\n"
                                "//filer/docs " +
                                    r +
                                    "/m1 cifs rw 0 0\n"
                                    "//FILER/Public " +
                                    r +
                                    "/m2 smb3 rw 0 0\n"
                                    "//filer2/scans " +
                                    r +
                                    "/m3 cifs rw 0 0\n"
                                    "//filer2/scans/2004 " +
                                    r +
                                    "/m4 cifs rw 0 0\n"
                                    "//bad|host/x " +
                                    r +
                                    "/m5 cifs rw 0 0\n"
                                    "unixhost:/export/home " +
                                    r +
                                    "/m6 nfs rw 0 0\n"
                                    "unixhost:/srv/home " +
                                    r +
                                    "/m7 nfs4 rw 0 0\n"
                                    "unixhost:/export/projects " +
                                    r +
                                    "/m8 nfs rw 0 0\n"
                                    "unixhost:/export/home " +
                                    r +
                                    "/m9 nfs rw 0 0\n"
                                    "unixhost:/ " +
                                    r + "/m10 nfs rw 0 0\n");
        setenv("KESTRO_MOUNTS", tmp.Path("mounts").c_str(), 1);
        // Under SMB a key is a workgroup, a value name a server, and the value's text a
        // comma-separated list of shares. The blank before Archive is dropped; a|b, the server
        // printer"s and the workgroup nfs are refused and logged.
        SetText("SYSTEM\\Network\\SMB\\OFFICE", "\\\\FILER", "DOCS, Archive,a|b");
        SetText("SYSTEM\\Network\\SMB\\OFFICE", "printer\"s", "x");
        MakeKey("SYSTEM\\Network\\SMB\\LAB");
        MakeKey("SYSTEM\\Network\\SMB\\nfs");
        // For NFS the hosts are value names directly under the key, with no workgroup level
        // between.
        SetText("SYSTEM\\Network\\NFS", "listedhost", "data");
    }

    TempProgramFolder tmp;
    LogCapture log;
};

TEST_F(WNetEnumTest, LevelsFromTheMountsAndTheRegistry) {
    struct Case {
        const char* name;
        std::string remote;
        std::string provider;
        // Passes a null resource, which asks for the providers. A resource with both names null is
        // a different call and yields ERROR_INVALID_PARAMETER, as the last case shows.
        bool top;
        DWORD opened;
        std::vector<std::string> entries;
    };
    // Names match regardless of case, and registry entries come before mounted ones. For \\filer
    // the registry gives DOCS and Archive; the mount //filer/docs repeats DOCS and adds nothing,
    // and //FILER/Public adds the third. FILER is listed under OFFICE, so only filer2 falls to the
    // machine's own workgroup. In the expected texts the first number is 6 for a provider, 1 for a
    // workgroup or the NFS container, 2 for a server and 3 for a share; the second is 2 for
    // containers and 1 for connectable shares.
    const std::vector<Case> cases = {
        {"providers", "", "", true, NO_ERROR, {"SMB (SMB) 6/2", "NFS (NFS) 6/2"}},
        {"SMB's workgroups: listed ones, then the machine's for unlisted mounts",
         "",
         "SMB",
         false,
         NO_ERROR,
         {"OFFICE (SMB) 1/2", "LAB (SMB) 1/2", "WORKGROUP (SMB) 1/2"}},
        {"NFS's one container", "", "nfs", false, NO_ERROR, {"NFS Servers (NFS) 1/2"}},
        {"a workgroup's servers", "office", "", false, NO_ERROR, {"\\\\FILER (SMB) 2/2"}},
        {"the machine's workgroup holds unlisted mounted servers",
         "WORKGROUP",
         "",
         false,
         NO_ERROR,
         {"\\\\filer2 (SMB) 2/2"}},
        {"a workgroup with no server yet", "LAB", "", false, NO_ERROR, {}},
        {"NFS servers",
         "NFS Servers",
         "",
         false,
         NO_ERROR,
         {"\\\\listedhost (NFS) 2/2", "\\\\unixhost (NFS) 2/2"}},
        {"listed and mounted shares of one server",
         "\\\\filer",
         "",
         false,
         NO_ERROR,
         {"\\\\FILER\\DOCS (SMB) 3/1", "\\\\FILER\\Archive (SMB) 3/1",
          "\\\\FILER\\Public (SMB) 3/1"}},
        {"NFS exports by their last part",
         "\\\\unixhost",
         "",
         false,
         NO_ERROR,
         {"\\\\unixhost\\home (NFS) 3/1", "\\\\unixhost\\projects (NFS) 3/1"}},
        {"a share is no container", "\\\\filer\\docs", "", false, ERROR_NOT_CONTAINER, {}},
        {"an unknown server", "\\\\nobody", "", false, ERROR_BAD_NETPATH, {}},
        {"an unknown container", "ELSEWHERE", "", false, ERROR_BAD_NETPATH, {}},
        {"a container of another provider", "OFFICE", "NFS", false, ERROR_BAD_NETPATH, {}},
        {"an unknown provider", "", "WORKGROUP", false, ERROR_BAD_PROVIDER, {}},
        {"neither name", "", "", false, ERROR_INVALID_PARAMETER, {}},
    };
    for (const auto& c : cases) {
        // Named needs writable strings that last through Enumerate, and the cases are const.
        std::string remote = c.remote, provider = c.provider;
        const NETRESOURCEA resource = Named(remote, provider);
        const Level level = Enumerate(c.top ? nullptr : &resource);
        EXPECT_EQ(level.opened, c.opened) << c.name;
        EXPECT_EQ(level.entries, c.entries) << c.name;
    }
    // What was left out must be named in the log. At least one mention is enough, since the loop
    // opens many enumerations. The last text ends in a blank because without it, it would be a
    // prefix of the other unixhost exports.
    for (const char* left : {"\"a|b\"", "\"printer\"s\"", "\"nfs\"", "//filer2/scans/2004",
                             "\"bad|host\"", "unixhost:/srv/home", "unixhost:/ "})
        EXPECT_GE(log.Count(left), 1u) << left << "\n" << log.All();
    // A repeat of the same export is dropped silently, unlike /srv/home, a different export whose
    // last part is already taken.
    EXPECT_EQ(log.Count("mount unixhost:/export/home"), 0u) << "the same export mounted twice";
}

TEST_F(WNetEnumTest, UsageFilterAndTheMachinesWorkgroup) {
    std::string remote = "\\\\filer", provider;
    const NETRESOURCEA server = Named(remote, provider);
    EXPECT_EQ(Enumerate(&server, RESOURCEUSAGE_CONTAINER).entries, std::vector<std::string>{})
        << "shares are connectable, not containers";
    // The reserved bit beside the connectable one must not change the outcome: DOCS, Archive and
    // Public still pass.
    EXPECT_EQ(Enumerate(&server, RESOURCEUSAGE_RESERVED | RESOURCEUSAGE_CONNECTABLE).entries.size(),
              3u);
    // Naming LAB as the machine's workgroup moves filer2 there from WORKGROUP. Enumerations were
    // opened earlier in this test, so the setting has to be read anew.
    SetText("SYSTEM\\Network", "Workgroup", "LAB");
    std::string lab = "LAB";
    const NETRESOURCEA workgroup = Named(lab, provider);
    EXPECT_EQ(Enumerate(&workgroup).entries, std::vector<std::string>{"\\\\filer2 (SMB) 2/2"});
}

TEST_F(WNetEnumTest, NoNetworkAndBadCalls) {
    tmp.WriteFile("mounts", "/dev/vda / ext4 rw 0 0\n");
    HKEY nfs = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Network\\NFS", 0, KEY_ALL_ACCESS, &nfs),
              ERROR_SUCCESS);
    // With its mounts gone as well, NFS now has no server left and drops out of the providers.
    RegDeleteValueA(nfs, "listedhost");
    RegCloseKey(nfs);
    HANDLE handle = nullptr;
    // The registry still lists OFFICE's FILER: SMB stays; without it there is no network.
    EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, 0, nullptr, &handle), NO_ERROR);
    WNetCloseEnum(handle);
    setenv("KESTRO_REGISTRY", tmp.Path("empty-registry").c_str(), 1);
    EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, 0, nullptr, &handle),
              ERROR_NO_NETWORK);
    // The later opens need OFFICE's server again, or they would end in ERROR_NO_NETWORK too.
    setenv("KESTRO_REGISTRY", tmp.RegistryDir().c_str(), 1);

    EXPECT_EQ(WNetOpenEnumA(1, RESOURCETYPE_DISK, 0, nullptr, &handle), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, 2, 0, nullptr, &handle), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &handle), NO_ERROR);
    std::vector<NETRESOURCEA> buffer(4);
    // Asks for as many entries as fit; SMB is the only provider left, so a single one comes back
    // below.
    DWORD count = 0xFFFFFFFF;
    DWORD size = 10;
    EXPECT_EQ(WNetEnumResourceA(handle, &count, buffer.data(), &size), ERROR_MORE_DATA);
    // Remote name and provider are both "SMB", 4 bytes each with the null, which makes the 8.
    EXPECT_EQ(size, sizeof(NETRESOURCEA) + 8) << "the entry and its texts \"SMB\" twice";
    // The failed call replaced size with the bytes it needed, so the real capacity is set again; a
    // count of zero is then the only thing wrong.
    size = static_cast<DWORD>(buffer.size() * sizeof(NETRESOURCEA));
    count = 0;
    EXPECT_EQ(WNetEnumResourceA(handle, &count, buffer.data(), &size), ERROR_INVALID_PARAMETER);
    count = 0xFFFFFFFF;
    // One byte past an aligned start, so the structures would be misaligned.
    EXPECT_EQ(WNetEnumResourceA(handle, &count, reinterpret_cast<char*>(buffer.data()) + 1, &size),
              ERROR_INVALID_PARAMETER);
    // None of the refused calls above consumed the entry, so it is still delivered here.
    ASSERT_EQ(WNetEnumResourceA(handle, &count, buffer.data(), &size), NO_ERROR);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(buffer[0].lpProvider, "SMB");
    EXPECT_EQ(buffer[0].lpLocalName, nullptr);
    EXPECT_EQ(WNetEnumResourceA(handle, &count, buffer.data(), &size), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(WNetCloseEnum(handle), NO_ERROR);
    EXPECT_EQ(WNetCloseEnum(handle), ERROR_INVALID_HANDLE);
    // A valid count leaves the closed handle as the only reason to refuse.
    count = 1;
    EXPECT_EQ(WNetEnumResourceA(handle, &count, buffer.data(), &size), ERROR_INVALID_HANDLE);
}

} // namespace
