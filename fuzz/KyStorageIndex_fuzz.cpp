// Arbitrary bytes as a sort index's .srec and .sidx files: loading, sorting, a range lookup and
// a save never crash, sorting keeps every ID (once, when there is a table), and a save either keeps
// its key findable or leaves the files exactly as they were.
//
// Input: a choice byte (index name; bits 2 and 3 leave out the .srec or the .sidx), a 16-bit
// .srec length and the .srec, an ID count and one byte per ID (value - 2, so 0 and negative
// IDs occur), the range's low and high texts each after a length byte, then the .sidx.
#include "fuzz/FuzzFolder.h"
#include "kernel/KyStorageIndex.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Hands out the input's fields; a field past the end is cut to what is left.
class InputFields {
public:
    explicit InputFields(std::string_view input) : input_(input) {}
    size_t Byte() { return pos_ < input_.size() ? static_cast<uint8_t>(input_[pos_++]) : 0; }
    size_t Word() { return Byte() | (Byte() << 8); }
    std::string_view Text(size_t length) {
        const std::string_view text = input_.substr(pos_, length);
        pos_ += text.size();
        return text;
    }
    std::string_view Rest() { return Text(input_.size()); }

private:
    std::string_view input_;
    size_t pos_ = 0;
};

// The file's bytes, or none when it does not exist.
std::optional<std::string> BytesIfPresent(const std::string& path) {
    if (!fs::exists(path))
        return std::nullopt;
    return FileBytes(path);
}

// The file with these bytes, or no file.
void PlaceFile(const std::string& path, bool present, std::string_view bytes) {
    std::error_code ignored;
    fs::remove(path, ignored);
    if (present)
        PutFile(path, bytes);
}

void CheckSortKeepsEveryId(const KyStorageIndex& index, const std::vector<int>& ids) {
    TIDList list;
    for (const int id : ids)
        list.Add(id);
    index.SortIDs(list);
    std::vector<int> sorted;
    for (int i = 0; i < list.Count(); ++i)
        sorted.push_back(list.Get(i));
    // Without a readable table the list stays as it was, duplicates and all.
    if (sorted == ids)
        return;
    const std::set<int> distinct(ids.begin(), ids.end());
    if (sorted.size() != distinct.size() || std::set<int>(sorted.begin(), sorted.end()) != distinct)
        std::abort();
}

void CheckRangeGivesEachIdOnce(KyStorageIndex& index, const std::string& low,
                               const std::string& high) {
    TIDList result;
    if (index.SelectRange(low, high, result) != 1)
        std::abort();
    std::set<int> seen;
    for (int i = 0; i < result.Count(); ++i)
        if (result.Get(i) <= 0 || !seen.insert(result.Get(i)).second)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzFolder folder("index-fuzz");
    SetPlatformLogTarget([](const std::string&) {});
    InputFields input(std::string_view(reinterpret_cast<const char*>(data), size));
    const size_t choice = input.Byte();
    static const char* const names[] = {"NAME", "TIME", "SIZE"};
    const std::string name = names[(choice & 3) % 3];
    const std::string_view keys = input.Text(input.Word());
    std::vector<int> ids;
    for (size_t count = input.Byte() % 65; count > 0; --count)
        ids.push_back(static_cast<int>(input.Byte()) - 2);
    const std::string low(input.Text(input.Byte()));
    const std::string high(input.Text(input.Byte()));
    const std::string_view table = input.Rest();

    const std::string srecPath = folder.Path(name + ".srec");
    const std::string sidxPath = folder.Path(name + ".sidx");
    PlaceFile(srecPath, (choice & 4) == 0, keys);
    PlaceFile(sidxPath, (choice & 8) == 0, table);
    const std::optional<std::string> srecBefore = BytesIfPresent(srecPath);
    const std::optional<std::string> sidxBefore = BytesIfPresent(sidxPath);

    KyStorageIndex index(name, folder.WinRoot());
    index.Load();
    CheckSortKeepsEveryId(index, ids);
    CheckRangeGivesEachIdOnce(index, low, high);

    // An ID above every entry of the table, so no key read from the files carries it.
    const int freshId = static_cast<int>(table.size() / 4) + 1;
    if (index.Add(freshId, KyRecString(name, low)) != 1)
        std::abort();
    if (index.Save()) {
        KyStorageIndex reread(name, folder.WinRoot());
        TIDList found;
        reread.SelectRange(low, low, found);
        if (found.IndexOf(freshId) < 0)
            std::abort();
    } else if (BytesIfPresent(srecPath) != srecBefore || BytesIfPresent(sidxPath) != sidxBefore) {
        std::abort();
    }
    return 0;
}
