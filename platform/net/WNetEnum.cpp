// The network as the mpr calls enumerate it, built afresh for each enumeration from the mounts
// file and the registry lists; open enumerations are kept by handle.
#include "platform/net/WNetEnum.h"

#include "platform/charset/Cp1251.h"
#include "platform/charset/Utf8Conversion.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinPaths.h"
#include "platform/win/WinRegistry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char* const kNetworkKey = "SYSTEM\\Network";
// The provider names serve twice: as the provider shown in entries and as the subkey of
// kNetworkKey that is read for it, as in SYSTEM\Network\SMB.
const char* const kSmbProvider = "SMB";
const char* const kNfsProvider = "NFS";
// NFS has no workgroups, so all its servers, listed or mounted, go into this one container.
const char* const kNfsContainer = "NFS Servers";
const char* const kDefaultWorkgroup = "WORKGROUP";

struct NetServer {
    std::string Name; // without the leading "\\"
    std::vector<std::string> Shares;
};

struct NetContainer {
    std::string Name;
    std::string Provider;
    std::vector<NetServer> Servers;
};

struct NetEntry {
    DWORD Type = RESOURCETYPE_ANY;
    DWORD DisplayType = 0;
    DWORD Usage = 0;
    std::string RemoteName;
    std::string Provider;
};

// What one handle stands for: the entries as they were when it was opened, and the index of the
// first one not yet given out. Later mounts or registry changes do not show in it.
struct Enumeration {
    std::vector<NetEntry> entries;
    size_t next = 0;
};

struct EnumerationTable {
    // Guards the map and the enumerations in it; next is moved on under this lock too.
    std::mutex lock;
    std::map<HANDLE, std::unique_ptr<Enumeration>> open;
};

EnumerationTable& OpenEnumerations() {
    static EnumerationTable table;
    return table;
}

// The pointer leads into the vector and is good only until an item is added to it. Null when no
// item has the name.
template <class Item> Item* FindNamed(std::vector<Item>& items, const std::string& name) {
    for (Item& item : items)
        if (AnsiSameText(item.Name, name))
            return &item;
    return nullptr;
}

bool HasName(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&name](const std::string& each) { return AnsiSameText(each, name); });
}

// A name the system's texts can carry; others are left out with a log line.
bool UsableName(const std::string& name, const std::string& what, const std::string& where) {
    // An empty name is refused without a log line, since ordinary input gives one: a missing
    // workgroup value, or the gap in "DOCS,,PUBLIC".
    if (name.empty())
        return false;
    if (!IsForbiddenFileName(name))
        return true;
    std::string shown;
    // Control characters become '?' so that the name cannot break up the log line. The cast
    // matters where char is signed: letters of the upper half of 1251 would be negative there and
    // turn into '?' as well.
    for (const char c : name)
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    PlatformLog("Left out the network " + what + " \"" + shown + "\" of " + where +
                ": the name holds a character Windows forbids");
    return false;
}

// Workgroups may not take these names. SmbServer finds the machine's workgroup by name alone, so
// one called "NFS Servers" would put SMB servers into the NFS container.
bool IsProviderOrContainerName(const std::string& name) {
    return AnsiSameText(name, kSmbProvider) || AnsiSameText(name, kNfsProvider) ||
           AnsiSameText(name, kNfsContainer);
}

void AddShare(NetServer& server, const std::string& share) {
    if (!HasName(server.Shares, share))
        server.Shares.push_back(share);
}

// Finds the server or adds it with no shares. The reference is good only until the next server is
// added to this container, or a container to the view.
NetServer& ServerIn(NetContainer& container, const std::string& name) {
    if (NetServer* found = FindNamed(container.Servers, name))
        return *found;
    return container.Servers.emplace_back(NetServer{name, {}});
}

class RegistryKey {
public:
    // A key that cannot be opened leaves key_ null. SubKeys and Texts then give empty lists and
    // Text gives false, so callers treat a missing key like an empty one.
    explicit RegistryKey(const std::string& path) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~RegistryKey() {
        if (key_)
            RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    std::vector<std::string> SubKeys() const {
        std::vector<std::string> names;
        std::string name;
        for (DWORD i = 0; key_ && RegEnumKeyExA(key_, i, name) == ERROR_SUCCESS; ++i)
            names.push_back(name);
        return names;
    }
    // The REG_SZ values by name, each up to its terminating zero.
    std::vector<std::pair<std::string, std::string>> Texts() const {
        std::vector<std::pair<std::string, std::string>> texts;
        std::string name;
        DWORD type = 0;
        for (DWORD i = 0; key_ && RegEnumValueA(key_, i, name, &type) == ERROR_SUCCESS; ++i) {
            std::string text;
            if (type == REG_SZ && Text(name, text))
                texts.emplace_back(name, text);
        }
        return texts;
    }
    bool Text(const std::string& name, std::string& text) const {
        DWORD type = 0;
        DWORD size = 0;
        // The first query asks only for type and size; the second fetches the data into a string
        // of that size. If the second fails, text keeps its old value.
        if (!key_ || RegQueryValueExA(key_, name, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return false;
        std::string data(size, '\0');
        if (size > 0 && RegQueryValueExA(key_, name, nullptr, reinterpret_cast<BYTE*>(data.data()),
                                         &size) != ERROR_SUCCESS)
            return false;
        // The stored size may count the terminating zero: "DOCS" held in 5 bytes is cut at index
        // 4. Without a zero find gives npos, and the smaller value, size, is used.
        data.resize(std::min<size_t>(data.find('\0'), size));
        text = data;
        return true;
    }

private:
    HKEY key_ = nullptr;
};

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Registry servers: "FILER"="DOCS,PUBLIC" (the name may start with "\\").
void AddListedServers(NetContainer& container, const RegistryKey& key, const std::string& where) {
    for (const auto& [listedName, shareList] : key.Texts()) {
        std::string name = Trimmed(listedName);
        if (name.compare(0, 2, "\\\\") == 0)
            name.erase(0, 2);
        if (!UsableName(name, "server", where))
            continue;
        // The server is added before its list is read, so one with an empty list still shows,
        // without shares.
        NetServer& server = ServerIn(container, name);
        size_t start = 0;
        // Walks the commas, taking the end of the text as a last one. For "DOCS, PUBLIC" (12
        // characters) the first comma is at 4 and gives "DOCS"; the next part starts at 5 and ends
        // at 12, giving "PUBLIC" once trimmed; start becomes 13 and the loop ends.
        while (start <= shareList.size()) {
            const size_t comma = std::min(shareList.find(',', start), shareList.size());
            const std::string share = Trimmed(shareList.substr(start, comma - start));
            if (UsableName(share, "share", "\\\\" + server.Name))
                AddShare(server, share);
            start = comma + 1;
        }
    }
}

// One picture of the network, filled by the constructor and then only read. Containers are held in
// one list for both providers, in the order they were met, and the queries append to the caller's
// entries.
class NetworkView {
public:
    NetworkView() {
        // The registry has to come first: placing a mounted SMB server needs both the listed
        // workgroups and machineWorkgroup_, which ReadRegistry sets.
        ReadRegistry();
        ReadMountsFile();
    }

    std::vector<NetEntry> Providers() const {
        std::vector<NetEntry> entries;
        for (const char* provider : {kSmbProvider, kNfsProvider})
            if (HasServer(provider))
                entries.push_back({RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_NETWORK,
                                   RESOURCEUSAGE_CONTAINER, provider, provider});
        return entries;
    }

    // False for a provider that is not there.
    bool Containers(const std::string& provider, std::vector<NetEntry>& entries) const {
        // A known provider without a server counts as absent here. Once it has one, its containers
        // are given even when some of them are empty.
        if (!IsProvider(provider))
            return false;
        for (const NetContainer& container : containers_)
            if (AnsiSameText(container.Provider, provider))
                entries.push_back({RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_DOMAIN,
                                   RESOURCEUSAGE_CONTAINER, container.Name, container.Provider});
        return true;
    }

    // False for a container that is not there (of that provider, when one is given).
    bool Servers(const std::string& name, const std::string& provider,
                 std::vector<NetEntry>& entries) const {
        // Only the first container that fits is used. If it has no servers the result is still
        // true with nothing added, so the caller can tell an empty container from an unknown one.
        for (const NetContainer& container : containers_) {
            if (!AnsiSameText(container.Name, name) ||
                (!provider.empty() && !AnsiSameText(container.Provider, provider)))
                continue;
            for (const NetServer& server : container.Servers)
                entries.push_back({RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER,
                                   RESOURCEUSAGE_CONTAINER, "\\\\" + server.Name,
                                   container.Provider});
            return true;
        }
        return false;
    }

    // A server's shares, from every container that holds it; false for an unknown server.
    bool Shares(const std::string& serverName, std::vector<NetEntry>& entries) const {
        bool known = false;
        // The same server may stand in several containers. A share name found again is skipped, so
        // each is given once, with the provider of the first container that has it.
        std::vector<std::string> seen;
        for (const NetContainer& container : containers_)
            for (const NetServer& server : container.Servers) {
                if (!AnsiSameText(server.Name, serverName))
                    continue;
                known = true;
                for (const std::string& share : server.Shares)
                    if (!HasName(seen, share)) {
                        seen.push_back(share);
                        entries.push_back({RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE,
                                           RESOURCEUSAGE_CONNECTABLE,
                                           "\\\\" + server.Name + "\\" + share,
                                           container.Provider});
                    }
            }
        return known;
    }

    bool IsProvider(const std::string& name) const {
        return (AnsiSameText(name, kSmbProvider) || AnsiSameText(name, kNfsProvider)) &&
               HasServer(name);
    }
    bool Empty() const { return !HasServer(kSmbProvider) && !HasServer(kNfsProvider); }

private:
    bool HasServer(const std::string& provider) const {
        return std::any_of(containers_.begin(), containers_.end(), [&](const NetContainer& c) {
            return AnsiSameText(c.Provider, provider) && !c.Servers.empty();
        });
    }

    void ReadRegistry() {
        const RegistryKey network(kNetworkKey);
        std::string workgroup;
        if (network.Text("Workgroup", workgroup))
            workgroup = Trimmed(workgroup);
        // A missing value leaves the text empty, which UsableName refuses, so the default applies
        // to missing, forbidden and reserved names alike.
        if (!UsableName(workgroup, "workgroup", kNetworkKey) ||
            IsProviderOrContainerName(workgroup))
            workgroup = kDefaultWorkgroup;
        machineWorkgroup_ = workgroup;
        const std::string smbKey = std::string(kNetworkKey) + "\\" + kSmbProvider;
        // SubKeys returns its list by value, so the loop does not depend on the temporary key
        // staying open.
        for (const std::string& name : RegistryKey(smbKey).SubKeys()) {
            if (!UsableName(name, "workgroup", smbKey))
                continue;
            if (IsProviderOrContainerName(name)) {
                std::string message = "Left out the network workgroup \"" + name;
                message += "\" of " + smbKey;
                message += ": a provider or the NFS container has that name";
                PlatformLog(message);
                continue;
            }
            std::string workgroupKey = smbKey;
            workgroupKey += "\\" + name;
            // The reference is used up before the next turn adds a container, which may move the
            // list's elements.
            NetContainer& container =
                containers_.emplace_back(NetContainer{name, kSmbProvider, {}});
            AddListedServers(container, RegistryKey(workgroupKey), workgroupKey);
        }
        const std::string nfsKey = std::string(kNetworkKey) + "\\" + kNfsProvider;
        const RegistryKey nfs(nfsKey);
        // The container is made only when there is a value to read, so a machine without NFS lists
        // gets no empty one from here.
        if (!nfs.Texts().empty())
            AddListedServers(NfsContainer(), nfs, nfsKey);
    }

    NetContainer& NfsContainer() {
        if (NetContainer* found = FindNamed(containers_, kNfsContainer))
            return *found;
        return containers_.emplace_back(NetContainer{kNfsContainer, kNfsProvider, {}});
    }

    // A mounted SMB server shows in the workgroup that lists it, else in the machine's.
    NetServer& SmbServer(const std::string& name) {
        for (NetContainer& container : containers_)
            if (AnsiSameText(container.Provider, kSmbProvider))
                if (NetServer* found = FindNamed(container.Servers, name))
                    return *found;
        // Reached when no workgroup lists the server. The machine's own workgroup may have no
        // registry key, so it is created when the first such mount needs it. The name cannot match
        // the NFS container, because ReadRegistry replaces reserved names.
        NetContainer* workgroup = FindNamed(containers_, machineWorkgroup_);
        if (!workgroup)
            workgroup =
                &containers_.emplace_back(NetContainer{machineWorkgroup_, kSmbProvider, {}});
        return ServerIn(*workgroup, name);
    }

    void ReadMountsFile() {
        const std::string where = MountsFilePath();
        for (const MountEntry& mount : ReadMounts()) {
            const bool smb = mount.FsType == "cifs" || mount.FsType == "smb3";
            const bool nfs = mount.FsType == "nfs" || mount.FsType == "nfs4";
            std::string source;
            if (!smb && !nfs)
                continue;
            if (!Utf8ToAnsi(mount.Source, source)) {
                PlatformLog("Left out a network mount of " + where +
                            ": its source has no 1251 form");
                continue;
            }
            if (smb)
                AddSmbMount(source, where);
            else
                AddNfsMount(source, where);
        }
    }

    // "//host/share"; a mount of a folder inside a share cannot be named as the share.
    void AddSmbMount(std::string source, const std::string& where) {
        // Sources may be written with either kind of slash; after this only '/' has to be handled.
        std::replace(source.begin(), source.end(), '\\', '/');
        while (source.size() > 2 && source.back() == '/')
            source.pop_back();
        // In "//fs/docs" the slash is at 4, so the host is the 2 characters from index 2 and the
        // share starts at 5. "//fs" has no such slash and "//fs/docs/old" has one more after it;
        // both are left out.
        const size_t slash = source.find('/', 2);
        if (source.compare(0, 2, "//") != 0 || slash == std::string::npos ||
            source.find('/', slash + 1) != std::string::npos) {
            PlatformLog("Left out the mount " + source + " of " + where +
                        ": it is not a whole share //server/share");
            return;
        }
        const std::string host = source.substr(2, slash - 2);
        const std::string share = source.substr(slash + 1);
        // Both names are checked before SmbServer runs, since it adds the server: a refused share
        // must not leave an empty server behind.
        if (UsableName(host, "server", where) && UsableName(share, "share", "\\\\" + host))
            AddShare(SmbServer(host), share);
    }

    // "host:/a/b" gives \\host\b; another export ending in b on that host is left out.
    void AddNfsMount(const std::string& source, const std::string& where) {
        // "fs:/export/docs" has its colon at 2; the export path is "/export/docs", and the share
        // is what follows its last slash, "docs". An export of the root, "fs:/", leaves the share
        // empty and is logged.
        const size_t colon = source.find(':');
        const std::string exportPath = colon == std::string::npos ? "" : source.substr(colon + 1);
        const size_t slash = exportPath.rfind('/');
        const std::string host = colon == std::string::npos ? "" : source.substr(0, colon);
        const std::string share = slash == std::string::npos ? "" : exportPath.substr(slash + 1);
        if (host.empty() || share.empty()) {
            PlatformLog("Left out the mount " + source + " of " + where +
                        ": it is not an export host:/path below the root");
            return;
        }
        if (!UsableName(host, "server", where) || !UsableName(share, "share", "\\\\" + host))
            return;
        // Upper case makes names differing only in case share one key. After "fs:/a/docs" has
        // taken FS\DOCS, "fs:/b/docs" finds another path there and is left out. The same export
        // mounted twice finds its own path and passes, and AddShare drops the repeat.
        const std::string key = AnsiUpperCase(host) + "\\" + AnsiUpperCase(share);
        const auto [exported, fresh] = nfsExports_.emplace(key, exportPath);
        if (!fresh && exported->second != exportPath) {
            PlatformLog("Left out the mount " + source + " of " + where + ": \\\\" + host + "\\" +
                        share + " already names the export " + host + ":" + exported->second);
            return;
        }
        AddShare(ServerIn(NfsContainer(), host), share);
    }

    std::vector<NetContainer> containers_;
    std::string machineWorkgroup_;
    std::map<std::string, std::string> nfsExports_; // "HOST\SHARE" -> export path
};

bool StartsWithTwoBackslashes(const std::string& name) {
    return name.size() >= 2 && name[0] == '\\' && name[1] == '\\';
}

DWORD Entries(const NETRESOURCEA* resource, std::vector<NetEntry>& entries) {
    const NetworkView network;
    // Checked before the resource is looked at, so with no server under either provider every
    // request gives this code, even a malformed one.
    if (network.Empty())
        return ERROR_NO_NETWORK;
    if (!resource) {
        entries = network.Providers();
        return NO_ERROR;
    }
    const std::string remote = resource->lpRemoteName ? resource->lpRemoteName : "";
    const std::string provider = resource->lpProvider ? resource->lpProvider : "";
    if (StartsWithTwoBackslashes(remote)) {
        // "\\FILER" names a server and gives its shares; a further backslash, as in
        // "\\FILER\DOCS", means a share, which holds nothing to enumerate.
        if (remote.find('\\', 2) != std::string::npos)
            return ERROR_NOT_CONTAINER;
        return network.Shares(remote.substr(2), entries) ? NO_ERROR : ERROR_BAD_NETPATH;
    }
    if (!remote.empty())
        return network.Servers(remote, provider, entries) ? NO_ERROR : ERROR_BAD_NETPATH;
    if (!provider.empty())
        return network.Containers(provider, entries) ? NO_ERROR : ERROR_BAD_PROVIDER;
    return ERROR_INVALID_PARAMETER;
}

// Room for both texts with their zeros: "\\FS" and "SMB" need 5 + 4 = 9 bytes. It must agree with
// what pack writes in WNetEnumResourceA, which relies on it for its bounds.
size_t TextBytes(const NetEntry& entry) {
    return entry.RemoteName.size() + 1 + entry.Provider.size() + 1;
}

} // namespace

DWORD WNetOpenEnumA(DWORD scope, DWORD type, DWORD usage, const NETRESOURCEA* resource,
                    HANDLE* enumeration) {
    if (!enumeration || scope != RESOURCE_GLOBALNET ||
        (type != RESOURCETYPE_ANY && type != RESOURCETYPE_DISK))
        return ERROR_INVALID_PARAMETER;
    auto opened = std::make_unique<Enumeration>();
    std::vector<NetEntry> entries;
    const DWORD result = Entries(resource, entries);
    if (result != NO_ERROR)
        return result;
    // With no usage bits left, every entry is kept. Otherwise one shared bit is enough:
    // RESOURCEUSAGE_CONNECTABLE alone keeps shares and drops containers.
    const DWORD wanted = usage & ~RESOURCEUSAGE_RESERVED;
    for (NetEntry& entry : entries)
        if (wanted == 0 || (entry.Usage & wanted) != 0)
            opened->entries.push_back(std::move(entry));
    // The handle is the object's own address. The table owns the object until WNetCloseEnum, so no
    // two open enumerations can have the same handle.
    const HANDLE handle = opened.get();
    EnumerationTable& table = OpenEnumerations();
    std::lock_guard<std::mutex> guard(table.lock);
    table.open.emplace(handle, std::move(opened));
    *enumeration = handle;
    return NO_ERROR;
}

DWORD WNetEnumResourceA(HANDLE enumeration, DWORD* count, void* buffer, DWORD* bufferSize) {
    // The records are placed from the very start of the buffer, so it must be aligned for them.
    if (!count || !bufferSize || !buffer || *count == 0 ||
        reinterpret_cast<uintptr_t>(buffer) % alignof(NETRESOURCEA) != 0)
        return ERROR_INVALID_PARAMETER;
    EnumerationTable& table = OpenEnumerations();
    // Held until the call ends, so another thread cannot close the enumeration while its entries
    // are copied, and two calls on one handle do not give out the same entry.
    std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.open.find(enumeration);
    if (it == table.open.end())
        return ERROR_INVALID_HANDLE;
    Enumeration& open = *it->second;
    if (open.next >= open.entries.size()) {
        *count = 0;
        return ERROR_NO_MORE_ITEMS;
    }
    char* const bytes = static_cast<char*>(buffer);
    // The buffer is filled from both ends: records grow upwards from front, texts downwards from
    // back. With 100 bytes, "\\FS" goes to 95 and "SMB" to 91. The records point at texts in this
    // same buffer, so the pointers are good only while the caller keeps it in place.
    size_t front = 0;
    size_t back = *bufferSize;
    DWORD filled = 0;
    const auto pack = [bytes, &back](const std::string& text) {
        back -= text.size() + 1;
        std::memcpy(bytes + back, text.c_str(), text.size() + 1);
        return bytes + back;
    };
    while (filled < *count && open.next < open.entries.size()) {
        const NetEntry& entry = open.entries[open.next];
        // An entry goes in whole or not at all. This test also keeps pack from taking back below
        // front.
        if (front + sizeof(NETRESOURCEA) + TextBytes(entry) > back)
            break;
        NETRESOURCEA resource;
        resource.dwScope = RESOURCE_GLOBALNET;
        resource.dwType = entry.Type;
        resource.dwDisplayType = entry.DisplayType;
        resource.dwUsage = entry.Usage;
        resource.lpRemoteName = pack(entry.RemoteName);
        resource.lpProvider = pack(entry.Provider);
        std::memcpy(bytes + front, &resource, sizeof resource);
        front += sizeof resource;
        ++filled;
        // Moved on only after the entry is written, so one that did not fit comes first in the
        // next call.
        ++open.next;
    }
    // Not even one entry fitted. The size given back is what the next entry alone needs, and next
    // has not moved, so the call can be repeated with a larger buffer. When at least one fitted,
    // the call succeeds with the smaller count.
    if (filled == 0) {
        *bufferSize = static_cast<DWORD>(sizeof(NETRESOURCEA) + TextBytes(open.entries[open.next]));
        return ERROR_MORE_DATA;
    }
    *count = filled;
    return NO_ERROR;
}

DWORD WNetCloseEnum(HANDLE enumeration) {
    EnumerationTable& table = OpenEnumerations();
    std::lock_guard<std::mutex> guard(table.lock);
    // Erasing destroys the enumeration with its entries. A handle that is unknown or already
    // closed erases nothing and gives ERROR_INVALID_HANDLE.
    return table.open.erase(enumeration) == 0 ? ERROR_INVALID_HANDLE : NO_ERROR;
}
