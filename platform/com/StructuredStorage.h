// Structured storage, read side: the root storage of a compound file, its direct children and
// their streams, as the document converters open them. Files come from anyone, so every field is
// checked against the file before use, and no stream yields more than 64 MiB.
#pragma once

#include "platform/com/ComTypes.h"

#include <cstdint>
#include <string>

inline constexpr DWORD STGM_READ = 0x0;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;

inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
// The root's type in a compound file's directory; Stat reports the root as STGTY_STORAGE.
inline constexpr DWORD STGTY_ROOT = 5;

inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

inline constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001E);
// The file exists but is not a compound file (it lacks the signature).
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057);
// The signature is there but the header is not one of a compound file this reader knows.
inline constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FB);
// The header is sound but a chain, the directory or a size is damaged.
inline constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109);

// What a converter may read of one stream: a longer stream yields its first 64 MiB.
inline constexpr uint64_t STORAGE_STREAM_READ_LIMIT = 64ull << 20;

struct STATSTG {
    std::string pwcsName; // code page 1251
    DWORD type = 0;       // STGTY_STORAGE or STGTY_STREAM
    uint64_t cbSize = 0;  // a stream's size, at most STORAGE_STREAM_READ_LIMIT
};

class IStream : public IUnknown {
public:
    // Reads up to count bytes from the current position; fewer at the stream's end is S_OK.
    // STG_E_READFAULT (and a log line) when the file was cut short while open.
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;

protected:
    ~IStream() = default;
};

class IEnumSTATSTG : public IUnknown {
public:
    // S_OK when count elements were given, S_FALSE when fewer were left.
    virtual HRESULT Next(ULONG count, STATSTG* elements, ULONG* fetched) = 0;

protected:
    ~IEnumSTATSTG() = default;
};

class IStorage : public IUnknown {
public:
    // The first child stream of this name (case-blind); STG_E_FILENOTFOUND when there is none,
    // STG_E_DOCFILECORRUPT (and a log line) when its chain does not hold its size.
    virtual HRESULT OpenStream(const std::string& name, void* reserved1, DWORD mode,
                               DWORD reserved2, IStream** stream) = 0;
    // The direct children in the directory's order.
    virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                                 IEnumSTATSTG** enumerator) = 0;
    // The root's name is the path it was opened by.
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;

protected:
    ~IStorage() = default;
};

extern const IID IID_IStorage;
extern const IID IID_IStream;
extern const IID IID_IEnumSTATSTG;

using SNB = char**;

// Opens the compound file at a Windows-form path for reading. The storage holds the file open
// until its last reference (or that of a stream or enumerator from it) is released. Writing
// modes give STG_E_ACCESSDENIED; a priority storage or an exclusion list STG_E_INVALIDPARAMETER.
// A refused file is named in the platform log with its fault.
HRESULT StgOpenStorage(const std::string& name, IStorage* priority, DWORD mode, SNB exclude,
                       DWORD reserved, IStorage** storage);
