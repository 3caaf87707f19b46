/*
 * Serves each read and write from a parsed version of the whole file, held in a process-wide cache
 * that all TIniFile objects share. Reads go through ReadCurrentVersion and writes through
 * EditCurrentVersion; both take the lock, translate the path and ask CurrentVersion, which parses
 * again only when the file's stamp has changed. A write edits a copy and replaces the file, and
 * the cache picks up the result through the new stamp on a later call. Log lines made under the
 * lock are held back until it is released.
 */
#include "platform/vcl/TIniFile.h"

#include "platform/vcl/IniFileFormat.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinPaths.h"

#include <charconv>
#include <list>
#include <memory>
#include <mutex>

namespace {

constexpr size_t kMaxIniFileSize = 64 * 1024 * 1024;
constexpr size_t kMaxCachedFiles = 64;
constexpr size_t kMaxProblemsLogged = 10;

// One version of a file as last read. Format is null when the file is there but could not be
// read (too large, no access): reads give defaults then, and writes refuse to replace it.
struct CachedVersion {
    std::string LinuxPath;
    std::string Stamp;
    // Const and shared: an edit works on its own copy, and a version in use outlives its removal
    // from the cache.
    std::shared_ptr<const IniFileFormat> Format;
};

struct IniFilesState {
    std::mutex lock;                 // the cache, and every read-edit-write of this process
    std::list<CachedVersion> cached; // most recently used first
};

// Made on first use, so a static object elsewhere may already read an ini file.
IniFilesState& State() {
    static IniFilesState state;
    return state;
}

// Holds the lock for one call. Log lines wait until it is released, so a log target that
// itself reads an ini file cannot deadlock.
class LockedCall {
public:
    LockedCall() : guard_(State().lock) {}
    ~LockedCall() {
        // The explicit unlock comes first because guard_ would otherwise hold the lock until after
        // this body, and so through the logging.
        guard_.unlock();
        for (const std::string& line : pending_)
            PlatformLog(line);
    }
    LockedCall(const LockedCall&) = delete;
    LockedCall& operator=(const LockedCall&) = delete;

    void Log(std::string line) { pending_.push_back(std::move(line)); }

private:
    std::unique_lock<std::mutex> guard_;
    std::vector<std::string> pending_;
};

// The reader's out-of-memory code is worded as the size limit, 67108864 bytes; other codes are
// given as numbers.
std::string ErrorText(DWORD error) {
    if (error == ERROR_NOT_ENOUGH_MEMORY)
        return "larger than " + std::to_string(kMaxIniFileSize) + " bytes";
    return "error " + std::to_string(error);
}

void LogUnreadableLines(LockedCall& call, const std::string& path, const IniFileFormat& format) {
    std::string where;
    size_t count = 0;
    for (size_t i = 0; i < format.Lines().size(); ++i) {
        const IniLine& line = format.Lines()[i];
        if (line.Kind != IniLineKind::Unreadable)
            continue;
        // Every unreadable line is counted but only the first ten are described: 12 of them give
        // ten descriptions and ", and 2 more".
        if (count < kMaxProblemsLogged)
            where.append(count == 0 ? "" : ", ")
                .append("line " + std::to_string(i + 1) + " (")
                .append(line.Problem)
                .append(")");
        ++count;
    }
    if (count == 0)
        return;
    if (count > kMaxProblemsLogged)
        where += ", and " + std::to_string(count - kMaxProblemsLogged) + " more";
    call.Log("Ini file " + path + ": " + std::to_string(count) +
             " unreadable line(s) skipped by reads and kept by writes: " + where);
}

std::shared_ptr<const IniFileFormat> ReadVersion(LockedCall& call, const std::string& path,
                                                 const std::string& linuxPath) {
    std::string content;
    DWORD error = ERROR_SUCCESS;
    if (!ReadWholeFile(linuxPath, content, kMaxIniFileSize, error)) {
        // A missing file counts as an empty one, not as a failure, so a first write has something
        // to edit.
        if (error == ERROR_FILE_NOT_FOUND)
            return std::make_shared<const IniFileFormat>();
        call.Log("Ini file " + path + " cannot be read (" + ErrorText(error) +
                 "): reads give defaults and writes leave it as it is");
        return nullptr;
    }
    auto format = std::make_shared<const IniFileFormat>(IniFileFormat::Parse(content));
    LogUnreadableLines(call, path, *format);
    return format;
}

// The file's current version: the cached one while its stamp holds, else read afresh (and
// its damage logged once). Null when the file cannot be read.
std::shared_ptr<const IniFileFormat> CurrentVersion(LockedCall& call, const std::string& path,
                                                    const std::string& linuxPath) {
    // The stamp is taken before the content is read. If the file changes in between, newer content
    // is kept under the older stamp, and the next call sees a mismatch and reads again; the other
    // order could keep old content under a new stamp.
    const std::string stamp = FileVersionStamp(linuxPath);
    // Without a stamp there is nothing to check a cached version against, so the result is not
    // cached.
    if (stamp.empty())
        return ReadVersion(call, path, linuxPath);
    std::list<CachedVersion>& cached = State().cached;
    for (auto it = cached.begin(); it != cached.end(); ++it) {
        if (it->LinuxPath != linuxPath)
            continue;
        if (it->Stamp == stamp) {
            // Moves the entry to the front without copying it; the iterator stays valid for the
            // return.
            cached.splice(cached.begin(), cached, it);
            return it->Format;
        }
        // A path has at most one entry, so the search ends once the outdated one is gone.
        cached.erase(it);
        break;
    }
    // A null Format is cached too, so an unreadable file is not read and logged again until its
    // stamp changes.
    cached.push_front({linuxPath, stamp, ReadVersion(call, path, linuxPath)});
    // The 65th entry pushes out the one unused for longest.
    if (cached.size() > kMaxCachedFiles)
        cached.pop_back();
    return cached.front().Format;
}

// The callback runs with the lock held and must not call a TIniFile method, since the mutex is not
// recursive. It does not run at all when the path or the file is unusable, so callers set their
// default result beforehand.
template <typename Read> void ReadCurrentVersion(const std::string& path, Read read) {
    LockedCall call;
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath)) {
        call.Log("Ini file " + path + " names no file here (" + ErrorText(GetLastError()) +
                 "): reads give defaults");
        return;
    }
    if (const auto format = CurrentVersion(call, path, linuxPath))
        read(*format);
}

// Parse, edit, serialize and replace, all under the lock. An edit that changes nothing
// writes nothing.
template <typename Edit> bool EditCurrentVersion(const std::string& path, Edit edit) {
    LockedCall call;
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath)) {
        call.Log("Ini file " + path + " not written: the path names no file here (" +
                 ErrorText(GetLastError()) + ")");
        return false;
    }
    const auto current = CurrentVersion(call, path, linuxPath);
    if (!current) {
        call.Log("Ini file " + path + " not written: its current content could not be read");
        return false;
    }
    // The cached version must keep matching the file on disk, so the edit goes to a copy; a failed
    // replacement then leaves the cache right.
    IniFileFormat edited = *current;
    // The edit returns whether it changed anything. True from this function therefore means the
    // content is as asked, not that the file was written.
    if (!edit(edited))
        return true;
    DWORD error = ERROR_SUCCESS;
    if (!ReplaceFileContent(linuxPath, edited.Serialize(), error)) {
        call.Log("Ini file " + path + " not written (" + ErrorText(error) + ")");
        return false;
    }
    return true;
}

int ParseInteger(const std::string& text, int defaultValue) {
    // "0x1F" gives 31. "0x12G" stops before the end and "0x1FFFFFFFF" overflows 32 bits, so both
    // give the default. A bare "0x" is too short for this branch and goes to the decimal reader.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char* end = text.data() + text.size();
        uint32_t value = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + 2, end, value, 16);
        // "0xFFFFFFFF" is -1, as a 32-bit program reads it.
        return ec == std::errc() && ptr == end ? static_cast<int>(value) : defaultValue;
    }
    return StrToIntDef(text, defaultValue);
}

} // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    std::string result = defaultValue;
    ReadCurrentVersion(fileName_, [&](const IniFileFormat& format) {
        if (const IniLine* line = format.FindKey(section, key))
            result = IniValueText(line->Value);
    });
    return result;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
    // A missing key reads as empty text, which is no number, so it ends in the default like any
    // unreadable value.
    return ParseInteger(ReadString(section, key, ""), defaultValue);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
    // Any number but 0 is true, so "2" is true, while a word such as "yes" is no number and gives
    // the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    return WriteStrings(section, {{key, value}});
}

bool TIniFile::WriteStrings(const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& values) {
    // Points into values, which outlives the call, so no pair is copied.
    std::vector<const std::pair<std::string, std::string>*> storable;
    for (const auto& pair : values) {
        const std::string_view unstorable =
            IniFileFormat::Unstorable(section, pair.first, pair.second);
        if (unstorable.empty())
            storable.push_back(&pair);
        else
            PlatformLog("Ini file " + fileName_ + " not written: [" + section + "] " + pair.first +
                        ": " + std::string(unstorable));
    }
    // Nothing left to store is a success only if nothing was asked for.
    if (storable.empty())
        return values.empty();
    const bool written = EditCurrentVersion(fileName_, [&](IniFileFormat& format) {
        bool changed = false;
        for (const auto* pair : storable)
            changed = format.SetKey(section, pair->first, pair->second) || changed;
        return changed;
    });
    // With three pairs of which one cannot be stored, the other two are written and the result is
    // still false.
    return written && storable.size() == values.size();
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, IntToStr(value));
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

void TIniFile::ReadSection(const std::string& section, TStringList& keys) const {
    // Cleared before the read, so an unreadable file leaves an empty list and not the caller's old
    // lines.
    keys.Clear();
    ReadCurrentVersion(fileName_, [&](const IniFileFormat& format) {
        for (const IniLine* line : format.SectionKeys(section))
            keys.Add(line->Name);
    });
}

void TIniFile::ReadSections(TStringList& sections) const {
    sections.Clear();
    ReadCurrentVersion(fileName_, [&](const IniFileFormat& format) {
        for (const std::string& name : format.SectionNames())
            sections.Add(name);
    });
}

void TIniFile::ReadSectionValues(const std::string& section, TStringList& lines) const {
    lines.Clear();
    ReadCurrentVersion(fileName_, [&](const IniFileFormat& format) {
        for (const IniLine* line : format.SectionKeys(section))
            lines.Add(line->Name + "=" + IniValueText(line->Value));
    });
}

bool TIniFile::SectionExists(const std::string& section) const {
    bool exists = false;
    ReadCurrentVersion(fileName_,
                       [&](const IniFileFormat& format) { exists = format.HasSection(section); });
    return exists;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    bool exists = false;
    ReadCurrentVersion(fileName_, [&](const IniFileFormat& format) {
        // A key with an empty value exists, which ReadString with an empty default could not tell
        // from a missing one.
        exists = format.FindKey(section, key) != nullptr;
    });
    return exists;
}

bool TIniFile::EraseSection(const std::string& section) {
    return EditCurrentVersion(fileName_,
                              [&](IniFileFormat& format) { return format.EraseSection(section); });
}

bool TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    return EditCurrentVersion(
        fileName_, [&](IniFileFormat& format) { return format.DeleteKey(section, key); });
}
