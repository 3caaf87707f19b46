// One inotify instance for the process, watching a few folders. A token is
// "w<epoch>:<changes>": every watch set on a folder takes an epoch never given before, and all
// of them take new ones when the events overflowed; the count grows with each event that
// names the file. Without a watch a token is "s" and the file's version stamp.
#include "platform/win/FileChangeWatch.h"

#include "platform/win/WholeFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                    IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                    IN_ONLYDIR;
constexpr size_t kMostFolders = 16;

struct FolderWatch {
    int descriptor = -1;
    std::string folder;
    uint64_t epoch = 0;
    uint64_t lastAsked = 0;
    // The events of each file asked about since the epoch began, counted from its first ask
    // (the names of other files, such as the writers' temporaries, are never kept). A few
    // files are asked about, and a check looks its name up without making a string.
    std::vector<std::pair<std::string, uint64_t>> changes;

    uint64_t ChangesOf(std::string_view name) {
        for (const auto& [file, count] : changes)
            if (file == name)
                return count;
        changes.emplace_back(name, 0);
        return 0;
    }
    void Count(std::string_view name) {
        for (auto& [file, count] : changes)
            if (file == name) {
                ++count;
                return;
            }
    }
};

struct Watch {
    std::mutex lock;
    int instance = -1; // -1: not made yet, or made in the parent of a fork
    bool noInstance = false;
    uint64_t epochs = 0; // the last epoch given
    uint64_t asks = 0;
    std::vector<FolderWatch> folders;

    void Renew(FolderWatch& folder) {
        folder.epoch = ++epochs;
        folder.changes.clear();
    }
};

// Never destroyed: paths are still looked at by destructors of other statics at exit.
Watch& TheWatch() {
    static Watch* const watch = [] {
        auto* made = new Watch;
        // A child of fork shares the parent's inotify instance, and reading its events would
        // take them from the parent: the child drops it and makes its own when it first asks.
        pthread_atfork([] { TheWatch().lock.lock(); }, [] { TheWatch().lock.unlock(); },
                       [] {
                           Watch& inherited = TheWatch();
                           if (inherited.instance >= 0)
                               ::close(inherited.instance);
                           inherited.instance = -1;
                           inherited.noInstance = false;
                           inherited.folders.clear();
                           inherited.lock.unlock();
                       });
        return made;
    }();
    return *watch;
}

// Two paths of one folder share the system's watch: it is given up with the last of them.
void Forget(Watch& watch, size_t at) {
    const int descriptor = watch.folders[at].descriptor;
    watch.folders.erase(watch.folders.begin() + static_cast<std::ptrdiff_t>(at));
    if (std::none_of(watch.folders.begin(), watch.folders.end(),
                     [&](const FolderWatch& other) { return other.descriptor == descriptor; }))
        ::inotify_rm_watch(watch.instance, descriptor);
}

// Takes in every event queued so far. A watch that ended (its folder removed or moved) is
// forgotten, to be set again on the path.
void TakeEvents(Watch& watch) {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t got = ::read(watch.instance, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                for (FolderWatch& folder : watch.folders)
                    watch.Renew(folder);
                continue;
            }
            const bool ended = event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF);
            for (size_t i = watch.folders.size(); i-- > 0;) {
                FolderWatch& folder = watch.folders[i];
                if (folder.descriptor != event.wd)
                    continue; // of another folder, or of one watched before
                if (ended)
                    watch.folders.erase(watch.folders.begin() + static_cast<std::ptrdiff_t>(i));
                else if (event.len > 0)
                    folder.Count(std::string_view(name, strnlen(name, event.len)));
            }
        }
    }
}

// The watch of the folder, set when it has none; none when no watch can be set.
FolderWatch* Watching(Watch& watch, std::string_view folder) {
    if (watch.instance < 0 && !watch.noInstance) {
        watch.instance = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watch.noInstance = watch.instance < 0;
    }
    if (watch.instance < 0)
        return nullptr;
    TakeEvents(watch);
    ++watch.asks;
    for (FolderWatch& watched : watch.folders)
        if (watched.folder == folder) {
            watched.lastAsked = watch.asks;
            return &watched;
        }
    if (watch.folders.size() >= kMostFolders) {
        const auto oldest = std::min_element(
            watch.folders.begin(), watch.folders.end(),
            [](const FolderWatch& a, const FolderWatch& b) { return a.lastAsked < b.lastAsked; });
        Forget(watch, static_cast<size_t>(oldest - watch.folders.begin()));
    }
    // Set before the caller reads the file: a change after this is an event of the new epoch.
    FolderWatch made;
    made.folder = std::string(folder);
    made.descriptor = ::inotify_add_watch(watch.instance, made.folder.c_str(), kWatchedEvents);
    if (made.descriptor < 0)
        return nullptr;
    made.lastAsked = watch.asks;
    watch.Renew(made);
    watch.folders.push_back(std::move(made));
    return &watch.folders.back();
}

void AppendNumber(uint64_t number, std::string& text) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, written.ptr);
}

} // namespace

void AppendFileChangeToken(const char* linuxPath, std::string& token) {
    const std::string_view path(linuxPath);
    const size_t slash = path.rfind('/');
    if (slash != std::string_view::npos && slash + 1 < path.size()) {
        Watch& watch = TheWatch();
        std::lock_guard<std::mutex> guard(watch.lock);
        if (FolderWatch* folder =
                Watching(watch, slash == 0 ? path.substr(0, 1) : path.substr(0, slash))) {
            const uint64_t changes = folder->ChangesOf(path.substr(slash + 1));
            token += 'w';
            AppendNumber(folder->epoch, token);
            token += ':';
            AppendNumber(changes, token);
            return;
        }
    }
    const size_t end = token.size();
    AppendFileVersionStamp(linuxPath, token);
    token.insert(end, 1, 's');
}
