// Reading a document for a converter: documents come from anyone, so at most the first
// 64 MiB of a file are read (a larger file is converted from its head, with a log line), and
// only regular files are opened.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>

inline constexpr int64_t kMaxDocumentBytes = 64LL * 1024 * 1024;

struct KyDocumentFile {
    std::string Bytes;    // the first kMaxDocumentBytes bytes at most
    int64_t Size = 0;     // the file's whole size
    bool Cut = false;     // the file is larger than what was read
    int DosDateTime = -1; // last-write time, local, DOS form (-1 when unknown)
};

// False, with a log line, when the file cannot be opened or read.
bool ReadDocumentFile(const std::string& path, KyDocumentFile& document);

// The document opened for reading, shared with other readers; INVALID_HANDLE_VALUE, with a log
// line, when it cannot be opened.
HANDLE OpenDocumentFile(const std::string& path);
