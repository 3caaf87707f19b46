#include "kernel/KyStorageIndex.h"

#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace {

// A field carrying binary data has no text to sort by.
constexpr int kBinaryDataFlag = 0x200;
// The .sidx entry of a document without a key; 0 is the line of the first key.
constexpr uint32_t kNoKey = 0xFFFFFFFF;
// Far above any zone's document count; an ID or file beyond it is not ours.
constexpr uint32_t kMaxTableEntries = 1u << 26;
constexpr size_t kMaxSidxBytes = size_t{kMaxTableEntries} * 4;
constexpr size_t kMaxSrecBytes = 256 * 1024 * 1024;

void LogIndex(const std::string& text) {
    PlatformLog("KyStorageIndex: " + text);
}

enum class FileRead { Read, Missing, Unreadable };

FileRead ReadIndexFile(const std::string& winPath, size_t maxBytes, std::string& content) {
    std::string linuxPath;
    if (!WinPathToLinux(winPath, linuxPath)) {
        LogIndex("cannot reach " + winPath + " (error " + std::to_string(GetLastError()) + ")");
        return FileRead::Unreadable;
    }
    DWORD error = ERROR_SUCCESS;
    if (ReadWholeFile(linuxPath, content, maxBytes, error))
        return FileRead::Read;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return FileRead::Missing;
    LogIndex(error == ERROR_NOT_ENOUGH_MEMORY
                 ? winPath + " is larger than " + std::to_string(maxBytes) + " bytes; not read"
                 : "cannot read " + winPath + " (error " + std::to_string(error) + ")");
    return FileRead::Unreadable;
}

// A new file beside the target, its content on the disk; its name, or empty when it could
// not be made (logged).
std::string WriteTemporaryFile(const std::string& target, std::string_view content) {
    // A name of its own for every save, so two connections saving at once never share one.
    std::random_device random;
    std::string path = target + ".tmp" + std::to_string(random()) + std::to_string(random());
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, CREATE_NEW);
    DWORD written = 0;
    bool done = file != INVALID_HANDLE_VALUE &&
                WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written) &&
                written == content.size() && FlushFileBuffers(file);
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE)
        done = CloseHandle(file) && done;
    if (done)
        return path;
    if (file != INVALID_HANDLE_VALUE)
        DeleteFileA(path);
    LogIndex("cannot write " + target + " (error " + std::to_string(error) + ")");
    return {};
}

// The entries of a .sidx that can be trusted, entry 0 included: whole entries only, and no
// more than entry 0 (the highest ID) claims. A table whose size and entry 0 disagree is
// damaged: logged, and told through damaged.
size_t TrustedEntries(const ByteReader& table, const std::string& path, bool& damaged) {
    const size_t whole = table.Size() / 4;
    uint32_t highestId = 0;
    if (!table.U32(0, highestId)) {
        damaged = true;
        LogIndex(path + " is damaged: " + std::to_string(table.Size()) +
                 " bytes, no highest ID; no document is taken from it");
        return 0;
    }
    const size_t claimed = size_t{highestId} + 1;
    damaged = table.Size() % 4 != 0 || claimed != whole;
    if (damaged)
        LogIndex(path + " is damaged: " + std::to_string(table.Size()) +
                 " bytes for the highest ID " + std::to_string(highestId) + "; only IDs below " +
                 std::to_string(std::min(whole, claimed)) + " are used");
    return std::min(whole, claimed);
}

// The lines of a key file. They end in CR LF; a lone CR or LF ends one too, as the string
// lists read them, and a last line without an end counts.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        start = end + (crlf ? 2 : 1);
    }
    return lines;
}

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

KyStorageIndex* FindOrMake(KyStorageIndexAdapter& adapter, const std::string& fieldName) {
    KyStorageIndex* index = adapter.Find(fieldName);
    return index ? index : adapter.NewIndex(fieldName);
}

// The pairs in the order of their lines, pairs of one line in the order they came. A result's
// lines are mostly as many as its IDs and no more than the zone's documents, so they are
// counted into place; lines spread far wider than the IDs are sorted.
void SortByLine(std::vector<std::pair<uint32_t, int>>& lineAndId) {
    uint32_t top = 0;
    for (const auto& pair : lineAndId)
        top = std::max(top, pair.first);
    if (size_t{top} > 8 * lineAndId.size() + 1024) {
        std::stable_sort(lineAndId.begin(), lineAndId.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return;
    }
    std::vector<uint32_t> start(size_t{top} + 2, 0);
    for (const auto& pair : lineAndId)
        ++start[size_t{pair.first} + 1];
    for (size_t line = 1; line < start.size(); ++line)
        start[line] += start[line - 1];
    std::vector<std::pair<uint32_t, int>> sorted(lineAndId.size());
    for (const auto& pair : lineAndId)
        sorted[start[pair.first]++] = pair;
    lineAndId.swap(sorted);
}

} // namespace

KyStorageIndex::KyStorageIndex(const std::string& fieldName, const std::string& folder,
                               const KySortKeySource* records)
    : KyObject(fieldName), records_(records) {
    if (!ValidName()) {
        // The name may come from a query's text: it must never lead to another folder's files.
        LogIndex("\"" + fieldName +
                 "\" is not a field name of letters, digits and \"_\"; it has no index files");
        return;
    }
    const std::string base = IncludeTrailingBackslash(folder) + fieldName;
    SidxPath = base + ".sidx";
    SrecPath = base + ".srec";
}

bool KyStorageIndex::ValidName() const {
    return !Name.empty() && std::all_of(Name.begin(), Name.end(), IsNameChar);
}

int KyStorageIndex::NormalizeKey(const std::string& indexName, std::string& key) {
    // A line break would split the key file's line and shift every key after it.
    std::replace_if(
        key.begin(), key.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    if (indexName == "TIME") {
        if (key.size() == 7)
            key.insert(0, "0");
        return 1;
    }
    if (indexName == "SIZE") {
        if (key.size() < 10)
            key.insert(0, 10 - key.size(), '0');
        return 1;
    }
    return 0;
}

int KyStorageIndex::Add(int id, const KyRecString& field) {
    if ((field.Flags & kBinaryDataFlag) != 0 || !ValidName())
        return 0;
    // Entry 0 of the table holds the highest ID, so ID 0 has no entry of its own.
    if (id <= 0 || static_cast<uint32_t>(id) >= kMaxTableEntries) {
        LogIndex("document ID " + std::to_string(id) + " cannot be kept in " + SidxPath);
        return 0;
    }
    if (!Loaded)
        Load();
    std::string key = field.GetValue();
    NormalizeKey(Name, key);
    Keep(key, static_cast<uint32_t>(id));
    MaxID = std::max(MaxID, static_cast<uint32_t>(id));
    Saved = false;
    return 1;
}

void KyStorageIndex::Load() {
    // Once only: a second read would drop the keys added since.
    if (Loaded)
        return;
    Loaded = true;
    if (!ValidName())
        return;
    std::string table;
    const FileRead tableRead = ReadIndexFile(SidxPath, kMaxSidxBytes, table);
    std::string keyFile;
    const FileRead keysRead = ReadIndexFile(SrecPath, kMaxSrecBytes, keyFile);
    unreadable_ = tableRead == FileRead::Unreadable || keysRead == FileRead::Unreadable;
    if (tableRead != FileRead::Read) {
        if (tableRead == FileRead::Missing && keysRead == FileRead::Read)
            Rebuild(SrecPath + " has no " + SidxPath);
        return;
    }
    const ByteReader entries(table);
    bool damaged = false;
    const size_t trusted = TrustedEntries(entries, SidxPath, damaged);
    unreadable_ = unreadable_ || damaged;
    if (keysRead != FileRead::Read) {
        if (keysRead == FileRead::Missing && !damaged)
            Rebuild(SidxPath + " has no " + SrecPath);
        return;
    }
    const std::vector<std::string_view> lines = SplitLines(keyFile);
    std::vector<std::pair<uint32_t, uint32_t>> lineAndId;
    for (size_t id = 1; id < trusted; ++id) {
        uint32_t line = kNoKey;
        entries.U32(id * 4, line);
        if (line != kNoKey)
            lineAndId.emplace_back(line, static_cast<uint32_t>(id));
    }
    // The keys keep the file's (sorted) order.
    std::sort(lineAndId.begin(), lineAndId.end());
    // A save replaces the two files one after the other; cut short between them, it leaves a
    // table that names the lines of another key file. A pair belongs together only when the
    // table names every line once: else the keys would go to the wrong documents.
    bool paired = lineAndId.size() == lines.size();
    for (size_t line = 0; paired && line < lineAndId.size(); ++line)
        paired = lineAndId[line].first == line;
    if (!paired) {
        Rebuild(SrecPath + " and " + SidxPath + " do not belong together (" +
                std::to_string(lines.size()) + " keys, " + std::to_string(lineAndId.size()) +
                " documents with a key)");
        return;
    }
    keys_.reserve(lineAndId.size());
    texts_.reserve(keyFile.size());
    for (const auto& [line, id] : lineAndId)
        Keep(lines[line], id);
}

void KyStorageIndex::Rebuild(const std::string& why) {
    if (!records_ || !*records_) {
        // Saving the keys of new documents alone would write over those of all others.
        unreadable_ = true;
        LogIndex(why + "; no key is taken from them here, and the store rebuilds them");
        return;
    }
    keys_.clear();
    texts_.clear();
    (*records_)(Name, [this](int id, const KyRecString& field) { Add(id, field); });
    Saved = false;
    LogIndex(why + "; " + std::to_string(keys_.size()) + " keys rebuilt from the records");
}

void KyStorageIndex::Keep(std::string_view text, uint32_t id) {
    keys_.push_back({texts_.size(), id});
    // The length seven bits a byte, the lowest first; the top bit says more follow.
    size_t length = text.size();
    do {
        const auto low = static_cast<char>(length & 0x7F);
        length >>= 7;
        texts_.push_back(length != 0 ? static_cast<char>(low | 0x80) : low);
    } while (length != 0);
    texts_.append(text);
}

std::string_view KyStorageIndex::TextOf(const Key& key) const {
    size_t offset = key.Offset;
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<uint8_t>(texts_[offset++]);
        length |= size_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0)
            break;
    }
    return std::string_view(texts_).substr(offset, length);
}

bool KyStorageIndex::Save() {
    if (Saved)
        return true;
    if (keys_.empty()) {
        Saved = true;
        return true;
    }
    if (unreadable_) {
        LogIndex(SrecPath + " and " + SidxPath + " could not be read and are kept as they are; " +
                 std::to_string(keys_.size()) + " keys are not saved");
        return false;
    }
    std::stable_sort(keys_.begin(), keys_.end(), [this](const Key& a, const Key& b) {
        return AnsiCompareText(TextOf(a), TextOf(b)) < 0;
    });
    std::string keyFile;
    for (const Key& key : keys_)
        keyFile.append(TextOf(key)).append("\r\n");
    if (keyFile.size() > kMaxSrecBytes) {
        LogIndex(SrecPath + " would be larger than " + std::to_string(kMaxSrecBytes) +
                 " bytes and could not be read back; not saved");
        return false;
    }
    for (const Key& key : keys_)
        MaxID = std::max(MaxID, key.Id);
    std::string table((size_t{MaxID} + 1) * 4, '\xFF');
    auto* entries = reinterpret_cast<uint8_t*>(table.data());
    for (size_t line = 0; line < keys_.size(); ++line)
        PutLE32(entries + size_t{keys_[line].Id} * 4, static_cast<uint32_t>(line));
    PutLE32(entries, MaxID);
    // Both files are written before either is renamed, so the renames come back to back:
    // a save killed between them leaves a pair that Load tells apart.
    const std::string newKeys = WriteTemporaryFile(SrecPath, keyFile);
    const std::string newTable =
        newKeys.empty() ? std::string() : WriteTemporaryFile(SidxPath, table);
    const bool renamed =
        !newTable.empty() && MoveFileExA(newKeys, SrecPath, MOVEFILE_REPLACE_EXISTING) &&
        MoveFileExA(newTable, SidxPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!renamed) {
        if (!newTable.empty())
            LogIndex("cannot replace " + SrecPath + " and " + SidxPath + " (error " +
                     std::to_string(GetLastError()) + ")");
        for (const std::string& left : {newKeys, newTable})
            if (!left.empty())
                DeleteFileA(left);
        return false;
    }
    Saved = true;
    return true;
}

int KyStorageIndex::SortIDs(TIDList& ids) const {
    std::string table;
    if (!ValidName() || ReadIndexFile(SidxPath, kMaxSidxBytes, table) != FileRead::Read)
        return 0;
    const ByteReader entries(table);
    bool damaged = false;
    const size_t trusted = TrustedEntries(entries, SidxPath, damaged);
    std::vector<std::pair<uint32_t, int>> lineAndId;
    std::vector<int> unknown;
    const auto place = [&](int id) {
        uint32_t line = kNoKey;
        if (id > 0 && static_cast<size_t>(id) < trusted)
            entries.U32(static_cast<size_t>(id) * 4, line);
        if (line == kNoKey)
            unknown.push_back(id);
        else
            lineAndId.emplace_back(line, id);
    };
    for (int position = 0; position < ids.Count(); ++position)
        place(ids.Get(position));
    SortByLine(lineAndId);
    // An ID lies either among those with a key, all below trusted, or among those without.
    std::vector<bool> placedWithKey(trusted);
    int count = 0;
    for (const auto& [line, id] : lineAndId)
        if (!placedWithKey[static_cast<size_t>(id)]) {
            placedWithKey[static_cast<size_t>(id)] = true;
            ids.Put(count++, id);
        }
    // IDs without a key come last in their earlier order: never dropped.
    std::unordered_set<int> placedWithout;
    for (int id : unknown)
        if (placedWithout.insert(id).second)
            ids.Put(count++, id);
    while (ids.Count() > count)
        ids.Delete(ids.Count() - 1);
    return 0;
}

int KyStorageIndex::SelectRange(const std::string& low, const std::string& high, TIDList& result) {
    if (!Loaded)
        Load();
    std::string from = low;
    std::string to = high;
    NormalizeKey(Name, from);
    NormalizeKey(Name, to);
    std::unordered_set<int> present;
    for (int i = 0; i < result.Count(); ++i)
        present.insert(result.Get(i));
    for (const Key& key : keys_) {
        const int id = static_cast<int>(key.Id);
        const std::string_view text = TextOf(key);
        if (text >= from && text <= to && present.insert(id).second)
            result.Add(id);
    }
    return 1;
}

KyStorageIndex* KyStorageIndexAdapter::IndexFor(const std::string& fieldName) {
    KyStorageIndex* index = Find(fieldName);
    // A plain substring test: "SIZEX," occurs in "FILESIZEX,", so SIZEX is indexed too.
    if (!index && SortFields.find(fieldName + ",") != std::string::npos)
        index = NewIndex(fieldName);
    return index;
}

int KyStorageIndexAdapter::Add(int id, const KyRecString& field) {
    KyStorageIndex* index = IndexFor(field.Name);
    return index ? index->Add(id, field) : 0;
}

void KyStorageIndexAdapter::Prepare(const std::string& fieldName) {
    if (KyStorageIndex* index = IndexFor(fieldName))
        index->Load();
}

KyStorageIndex* KyStorageIndexAdapter::NewIndex(const std::string& fieldName) {
    auto index = std::make_unique<KyStorageIndex>(fieldName, Name, &Records);
    KyStorageIndex* made = index.get();
    KyObjAdapter::Add(index.release());
    return made;
}

bool KyStorageIndexAdapter::SaveAll() {
    bool saved = true;
    for (int i = 0; i < Count(); ++i)
        saved = Get(i)->Save() && saved;
    return saved;
}

int KyStorageIndexAdapter::Sort(TIDList& ids, const std::string& fieldName) {
    return FindOrMake(*this, fieldName)->SortIDs(ids);
}

int KyStorageIndexAdapter::SelectRange(const std::string& fieldName, const std::string& low,
                                       const std::string& high, TIDList& result) {
    return FindOrMake(*this, fieldName)->SelectRange(low, high, result);
}
