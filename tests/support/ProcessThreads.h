// The threads of this process, as the system lists them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <thread>

inline size_t ProcessThreads() {
    size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

// The count to measure against: a sanitizer's runtime starts a thread of its own with the
// process's first one, so one thread is run first to have it counted.
inline size_t ProcessThreadsBeforeWork() {
    std::thread([] {}).join();
    return ProcessThreads();
}
