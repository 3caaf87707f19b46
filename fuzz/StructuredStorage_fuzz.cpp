// Arbitrary bytes as a compound file: open it, list the root's children, open and read every
// stream. An opened stream must give exactly the size it states, never more than the read
// limit, and a refused file or stream must leave no object behind.
#include "platform/com/StructuredStorage.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinPaths.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// One file per fuzzing process, in a folder of its own that goes when the process ends.
class InputFile {
public:
    InputFile() {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() /
                  ("kestro-storage-fuzz-" + std::to_string(random()));
        std::filesystem::create_directories(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        if (!LinuxPathToWin((folder_ / "input.doc").string(), winPath_))
            __builtin_trap();
    }
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Write(const uint8_t* data, size_t size) const {
        std::ofstream out(folder_ / "input.doc", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return winPath_;
    }

private:
    std::filesystem::path folder_;
    std::string winPath_;
};

void ReadStream(IStorage* storage, const std::string& name) {
    IStream* stream = nullptr;
    const HRESULT opened =
        storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (FAILED(opened)) {
        if (stream)
            __builtin_trap();
        return;
    }
    STATSTG stat;
    if (stream->Stat(&stat, STATFLAG_NONAME) != S_OK || stat.cbSize > STORAGE_STREAM_READ_LIMIT)
        __builtin_trap();
    std::vector<uint8_t> buffer(65536);
    uint64_t total = 0;
    for (;;) {
        ULONG read = 0;
        if (stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read) != S_OK)
            break;
        if (read == 0) {
            if (total != stat.cbSize)
                __builtin_trap();
            break;
        }
        total += read;
        if (total > stat.cbSize)
            __builtin_trap();
    }
    stream->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const InputFile input;
    SetPlatformLogTarget([](const std::string&) {});
    const std::string& path = input.Write(data, size);
    IStorage* storage = nullptr;
    if (FAILED(StgOpenStorage(path, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                              &storage))) {
        if (storage)
            __builtin_trap();
        return 0;
    }
    IEnumSTATSTG* enumerator = nullptr;
    if (storage->EnumElements(0, nullptr, 0, &enumerator) == S_OK) {
        STATSTG element;
        ULONG fetched = 0;
        while (enumerator->Next(1, &element, &fetched) == S_OK && fetched == 1)
            if (element.type == STGTY_STREAM)
                ReadStream(storage, element.pwcsName);
        enumerator->Release();
    }
    storage->Release();
    return 0;
}
