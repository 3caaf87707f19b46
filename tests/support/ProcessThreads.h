// The threads of this process, as the system lists them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>

inline size_t ProcessThreads() {
    size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}
