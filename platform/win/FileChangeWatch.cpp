// One inotify instance for the process, watching one folder. A token is "w<epoch>:<changes>":
// the epoch moves whenever the watch is set anew or its events overflowed, the count with each
// event that names the file. Without a watch a token is "s" and the file's version stamp.
#include "platform/win/FileChangeWatch.h"

#include "platform/win/WholeFiles.h"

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

struct Watch {
    std::mutex lock;
    int instance = -1; // -1: not made yet, or made in the parent of a fork
    bool noInstance = false;
    int folderWatch = -1;
    std::string folder;
    uint64_t epoch = 0;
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
                           inherited.folderWatch = -1;
                           inherited.folder.clear();
                           ++inherited.epoch;
                           inherited.changes.clear();
                           inherited.lock.unlock();
                       });
        return made;
    }();
    return *watch;
}

void Forget(Watch& watch) {
    if (watch.folderWatch >= 0)
        ::inotify_rm_watch(watch.instance, watch.folderWatch);
    watch.folderWatch = -1;
    watch.folder.clear();
    ++watch.epoch;
    watch.changes.clear();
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
                ++watch.epoch;
                watch.changes.clear();
            } else if (event.wd != watch.folderWatch) {
                continue; // of a folder watched before
            } else if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                Forget(watch);
            } else if (event.len > 0) {
                watch.Count(std::string_view(name, strnlen(name, event.len)));
            }
        }
    }
}

bool Watching(Watch& watch, std::string_view folder) {
    if (watch.instance < 0 && !watch.noInstance) {
        watch.instance = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watch.noInstance = watch.instance < 0;
    }
    if (watch.instance < 0)
        return false;
    TakeEvents(watch);
    if (watch.folderWatch >= 0 && watch.folder == folder)
        return true;
    Forget(watch);
    // Set before the caller reads the file: a change after this is an event of the new epoch.
    const std::string path(folder);
    watch.folderWatch = ::inotify_add_watch(watch.instance, path.c_str(), kWatchedEvents);
    if (watch.folderWatch < 0)
        return false;
    watch.folder = path;
    return true;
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
        if (Watching(watch, slash == 0 ? path.substr(0, 1) : path.substr(0, slash))) {
            const uint64_t changes = watch.ChangesOf(path.substr(slash + 1));
            token += 'w';
            AppendNumber(watch.epoch, token);
            token += ':';
            AppendNumber(changes, token);
            return;
        }
    }
    const size_t end = token.size();
    AppendFileVersionStamp(linuxPath, token);
    token.insert(end, 1, 's');
}
