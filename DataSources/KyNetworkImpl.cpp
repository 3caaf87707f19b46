/*
 * Answers a select request with one level of the network, chosen in OnSelect from the request's
 * name and type. ListRoots and ListLevel get their names from NetEnumerate, which opens a WNet
 * enumeration, drains it into a string list and sorts it, and they turn each name into Desc, Type
 * and Data1 fields on the engine. Below a share no enumeration is made: ListFolder hands the
 * engine to the file-system source's lister.
 */
#include "DataSources/KyNetworkImpl.h"

#include "DataSources/KyFilesImpl.h"
#include "kernel/KyIconLocations.h"
#include "platform/net/WNetEnum.h"
#include "platform/vcl/TStringList.h"

#include <cstring>
#include <vector>

namespace {

constexpr size_t kFirstBufferSize = 16000;
constexpr DWORD kEveryUsage =
    RESOURCEUSAGE_CONNECTABLE | RESOURCEUSAGE_CONTAINER | RESOURCEUSAGE_ATTACHED;

class NetEnumeration {
public:
    NetEnumeration() = default;
    ~NetEnumeration() {
        if (handle_)
            WNetCloseEnum(handle_);
    }
    // A copy would close the same handle a second time.
    NetEnumeration(const NetEnumeration&) = delete;
    NetEnumeration& operator=(const NetEnumeration&) = delete;

    DWORD Open(DWORD usage, const NETRESOURCEA* resource) {
        return WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, usage, resource, &handle_);
    }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

// A buffer of whole entries: the layer lays NETRESOURCEA records at its start.
std::vector<NETRESOURCEA> EntryBuffer(size_t bytes) {
    // Rounds up, so the buffer is never smaller than asked: with entries of 48 bytes, 16000 bytes
    // become 334 entries, or 16032 bytes.
    return std::vector<NETRESOURCEA>((bytes + sizeof(NETRESOURCEA) - 1) / sizeof(NETRESOURCEA));
}

} // namespace

// Gives 0 for a level that cannot be opened as well as for an empty one; ListLevel takes either as
// its cue to try the name another way. For an empty name asProvider plays no part.
int NetEnumerate(const std::string& name, bool asProvider, TStringList& list) {
    list.Clear();
    list.SetSorted(false);
    NetEnumeration enumeration;
    if (name.empty()) {
        if (enumeration.Open(0, nullptr) != NO_ERROR)
            return 0;
    } else {
        // The structure takes a non-const pointer, so it gets a copy that outlives both tries to
        // open.
        std::string named = name;
        NETRESOURCEA resource;
        resource.dwScope = RESOURCE_GLOBALNET;
        resource.dwType = RESOURCETYPE_DISK;
        (asProvider ? resource.lpProvider : resource.lpRemoteName) = named.data();
        resource.dwUsage =
            name.compare(0, 2, "\\\\") == 0 ? RESOURCEUSAGE_CONNECTABLE : RESOURCEUSAGE_CONTAINER;
        DWORD result = enumeration.Open(kEveryUsage, &resource);
        // Only a name without two leading backslashes gets this second try; "\\srv" was asked for
        // as connectable and fails at once.
        if (result != NO_ERROR && resource.dwUsage == RESOURCEUSAGE_CONTAINER) {
            resource.dwUsage = RESOURCEUSAGE_RESERVED | RESOURCEUSAGE_CONTAINER;
            result = enumeration.Open(kEveryUsage, &resource);
        }
        if (result != NO_ERROR)
            return 0;
    }
    std::vector<NETRESOURCEA> buffer = EntryBuffer(kFirstBufferSize);
    for (;;) {
        const size_t bytes = buffer.size() * sizeof(NETRESOURCEA);
        std::memset(static_cast<void*>(buffer.data()), 0, bytes);
        // Count and size are both overwritten by the call, so each round sets them anew; this
        // count asks for as many entries as fit.
        DWORD count = 0xFFFFFFFF;
        DWORD size = static_cast<DWORD>(bytes);
        const DWORD result = WNetEnumResourceA(enumeration.Get(), &count, buffer.data(), &size);
        // Retried only when the size asked for exceeds the buffer, so each retry grows it;
        // otherwise the loop ends below.
        if (result == ERROR_MORE_DATA && size > bytes) {
            buffer = EntryBuffer(size);
            continue;
        }
        // An error midway also ends the loop, and the names gathered so far are kept.
        if (result != NO_ERROR || count == 0)
            break;
        for (DWORD i = 0; i < count && i < buffer.size(); ++i) {
            const NETRESOURCEA& entry = buffer[i];
            const char* text = name.empty() ? entry.lpProvider : entry.lpRemoteName;
            if (text)
                list.Add(text);
        }
    }
    list.Sort();
    return list.Count();
}

KyNetworkImpl::KyNetworkImpl() : KyEngineClass<KyDescDataSource>(18) {
    engine_.SetSelectHandler([this](KyDataSet*) { return OnSelect(); });
}

int KyNetworkImpl::OnSelect() {
    const std::string& name = engine_.RequestName();
    const std::string& type = engine_.Type();
    const size_t lastBackslash = name.rfind('\\');
    if (type == "ROOT" && name.empty()) {
        ListRoots();
    } else if (name.find("\\\\") != std::string::npos && lastBackslash != std::string::npos &&
               lastBackslash > 1) {
        // The one path that returns 0 and does not mark the answer complete.
        if (type.empty())
            return 0;
        ListFolder(name, type, type == "DIRECTORY" || type == "ROOT");
    } else {
        // "\\srv" comes here, its last backslash being at 1, while "\\srv\data" has it at 5 and is
        // listed as a folder.
        ListLevel(name);
    }
    engine_.SetComplete(true);
    return 1;
}

void KyNetworkImpl::ListRoots() {
    TStringList providers;
    NetEnumerate("", true, providers);
    for (int i = 0; i < providers.Count(); ++i) {
        engine_.AddField("Desc", providers.Strings(i));
        engine_.AddField("Type", "ROOT");
        engine_.AddField("Data1", ShellIconLocation(13));
    }
}

void KyNetworkImpl::ListLevel(const std::string& name) {
    TStringList entries;
    int icon = 15;
    bool shares = false;
    const size_t backslash = name.find('\\');
    if (backslash != std::string::npos) {
        // A lone backslash, as in "a\b", yields no rows, yet OnSelect still completes the answer.
        if (backslash + 1 >= name.size() || name[backslash + 1] != '\\')
            return;
        NetEnumerate(name.substr(backslash), false, entries);
        shares = true;
    } else if (NetEnumerate(name, true, entries) == 0) {
        NetEnumerate(name, false, entries);
        icon = 18;
    }
    for (int i = 0; i < entries.Count(); ++i) {
        const std::string& entry = entries.Strings(i);
        if (shares) {
            const size_t last = entry.rfind('\\');
            // "\\srv\data" is shown as "data"; an entry with no backslash past position 1 stays
            // whole.
            engine_.AddField("Desc", last != std::string::npos && last > 1 ? entry.substr(last + 1)
                                                                           : entry);
            engine_.AddField("Type", "DIRECTORY");
            engine_.AddField("Data1", ShellIconLocation(3));
        } else {
            engine_.AddField("Desc", entry);
            engine_.AddField("Type", "ROOT");
            engine_.AddField("Data1", ShellIconLocation(icon));
        }
    }
}

void KyNetworkImpl::ListFolder(const std::string& folder, const std::string& types,
                               bool folderMode) {
    KyFilesImpl::ListFolder(engine_, folder, types, folderMode);
}
