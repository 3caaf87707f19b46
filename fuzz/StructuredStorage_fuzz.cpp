// Arbitrary bytes as a compound file: open it, list the root's children, open and read every
// stream. An opened stream must give exactly the size it states, never more than the read
// limit, and a refused file or stream must leave no object behind.
#include "fuzz/FuzzFolder.h"
#include "platform/com/StructuredStorage.h"
#include "platform/win/MessageSink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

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
    // Kept from stream to stream: a fresh buffer per stream cost more than the reads.
    static std::vector<uint8_t> buffer(65536);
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
    static const FuzzFolder folder("storage-fuzz");
    SetPlatformLogTarget([](const std::string&) {});
    PutFile(folder.Path("input.doc"), std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string path = folder.WinPath("input.doc");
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
