/*
 * Opens a document and reads its head into memory, with the size and last-write time taken from
 * the same handle. OpenDocumentFile also serves callers that need the handle but not the bytes,
 * and whoever calls it closes the handle.
 */
#include "CONVERTERS/KyDocumentFile.h"

#include "platform/vcl/SysUtils.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinFileIO.h"

HANDLE OpenDocumentFile(const std::string& path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        PlatformLog("Cannot open the document " + path + " (error " +
                    std::to_string(GetLastError()) + ")");
    return file;
}

bool ReadDocumentFile(const std::string& path, KyDocumentFile& document) {
    HANDLE file = OpenDocumentFile(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    int64_t size = 0;
    GetFileSizeEx(file, &size);
    document.Size = size;
    document.DosDateTime = FileGetDate(file);
    // The cap also keeps the count within the DWORD that ReadFile takes.
    const int64_t wanted = size < kMaxDocumentBytes ? size : kMaxDocumentBytes;
    document.Bytes.assign(static_cast<size_t>(wanted), '\0');
    DWORD read = 0;
    const bool ok = ReadFile(file, document.Bytes.data(), static_cast<DWORD>(wanted), &read);
    CloseHandle(file);
    if (!ok) {
        PlatformLog("Cannot read the document " + path);
        document.Bytes.clear();
        return false;
    }
    // Fewer bytes than wanted may arrive, so the buffer shrinks to what was read. A 100 MiB file
    // gives 64 MiB and Cut set; a short read sets it too.
    document.Bytes.resize(read);
    document.Cut = size > static_cast<int64_t>(read);
    if (document.Cut)
        PlatformLog("The document " + path + " is converted from its first " +
                    std::to_string(read) + " of " + std::to_string(size) + " bytes");
    return true;
}
