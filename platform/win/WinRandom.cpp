#include "platform/win/WinRandom.h"

#include <cerrno>
#include <sys/random.h>

bool RandomBytes(void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        // Reads of up to 256 bytes never come back short once the pool is ready; larger ones
        // may, and a signal may interrupt a wait for the pool at boot.
        const ssize_t got = getrandom(bytes + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

std::string RandomByteString(size_t size) {
    std::string bytes(size, '\0');
    if (!RandomBytes(bytes.data(), size))
        bytes.clear();
    return bytes;
}
