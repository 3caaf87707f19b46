/*
 * Holds the lines and their objects in one vector, with Compare deciding both order and equality.
 * Add, AddStrings, Assign and SetText all pass through AddObject, so a sorted list keeps its order
 * and its Duplicates rule however lines are added; PutString and Insert, which could break the
 * order, throw EListError there. The name=value methods read the lines afresh on each call and
 * keep no index. Files go through SetText and Text, and their failures are logged and returned as
 * false.
 */
#include "platform/vcl/TStringList.h"

#include "platform/charset/Cp1251.h"
#include "platform/vcl/TList.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinPaths.h"

#include <algorithm>

namespace {

constexpr size_t kMaxListFileSize = 256 * 1024 * 1024;

[[noreturn]] void ListError(const std::string& message, int index) {
    throw EListError(message + " (" + std::to_string(index) + ")");
}

void CheckIndex(int index, int count) {
    if (index < 0 || index >= count)
        ListError("List index out of bounds", index);
}

void LogFileFailure(const char* what, const std::string& path, DWORD error) {
    const std::string reason = error == ERROR_NOT_ENOUGH_MEMORY
                                   ? "larger than " + std::to_string(kMaxListFileSize) + " bytes"
                                   : "error " + std::to_string(error);
    PlatformLog(std::string("TStringList: cannot ") + what + " " + path + " (" + reason + ")");
}

} // namespace

// Find relies on the lines standing in this order. Changing CaseSensitive does not sort a sorted
// list again; SetSorted(false) and then SetSorted(true) does.
int TStringList::Compare(const std::string& a, const std::string& b) const {
    return CaseSensitive ? a.compare(b) : AnsiCompareText(a, b);
}

const TStringList::Line& TStringList::At(int index) const {
    CheckIndex(index, Count());
    return lines_[static_cast<size_t>(index)];
}

const std::string& TStringList::Strings(int index) const {
    return At(index).Text;
}

void* TStringList::Objects(int index) const {
    return At(index).Object;
}

void TStringList::PutString(int index, const std::string& text) {
    if (sorted_)
        ListError("Operation not allowed on sorted list", index);
    CheckIndex(index, Count());
    lines_[static_cast<size_t>(index)].Text = text;
}

void TStringList::PutObject(int index, void* object) {
    // Allowed in a sorted list too, since objects play no part in the order.
    CheckIndex(index, Count());
    lines_[static_cast<size_t>(index)].Object = object;
}

int TStringList::Add(const std::string& text) {
    return AddObject(text, nullptr);
}

int TStringList::AddObject(const std::string& text, void* object) {
    Line line{text, object};
    // An unsorted list appends at this index. In a sorted one Find replaces it with the place to
    // insert, even when it returns false: adding "b" to "a", "c" gives 1.
    int index = Count();
    if (sorted_ && Find(text, index)) {
        if (Duplicates == dupIgnore)
            return -1;
        if (Duplicates == dupError)
            ListError("String list does not allow duplicates", index);
    }
    lines_.insert(lines_.begin() + index, std::move(line));
    return index;
}

void TStringList::Insert(int index, const std::string& text) {
    if (sorted_)
        ListError("Operation not allowed on sorted list", index);
    // One more than the count, so that an index equal to Count() appends.
    CheckIndex(index, Count() + 1);
    lines_.insert(lines_.begin() + index, Line{text, nullptr});
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count());
    lines_.erase(lines_.begin() + index);
}

void TStringList::Clear() {
    lines_.clear();
}

void TStringList::AddStrings(const TStringList& other) {
    // A copy, so that adding a list to itself reads the lines as they were.
    const std::vector<Line> source = other.lines_;
    for (const Line& line : source)
        AddObject(line.Text, line.Object);
}

void TStringList::Assign(const TStringList& other) {
    // Without this test Clear would empty the source as well.
    if (&other == this)
        return;
    Clear();
    // Only lines and objects are taken over; Sorted, Duplicates and CaseSensitive stay this list's
    // own. Assigning "b", "a", "b" to a sorted list with dupIgnore leaves "a", "b".
    AddStrings(other);
}

int TStringList::IndexOf(const std::string& text) const {
    if (sorted_) {
        int index = 0;
        return Find(text, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (Compare(lines_[static_cast<size_t>(i)].Text, text) == 0)
            return i;
    return -1;
}

// Meaningful only while the lines are in Compare's order. In "a", "c", "c" the text "c" is found
// at 1, "b" is not found and would go at 1, and "d" would go at 3, the end.
bool TStringList::Find(const std::string& text, int& index) const {
    // The first of equal lines, so a duplicate goes in before its equals.
    const auto it = std::lower_bound(
        lines_.begin(), lines_.end(), text,
        [this](const Line& line, const std::string& t) { return Compare(line.Text, t) < 0; });
    index = static_cast<int>(it - lines_.begin());
    return it != lines_.end() && Compare(it->Text, text) == 0;
}

void TStringList::Sort() {
    // Stable, so lines that compare equal, such as ones differing only in case, keep their order.
    // The list is not marked sorted by this, and later lines are still appended.
    std::stable_sort(lines_.begin(), lines_.end(),
                     [this](const Line& a, const Line& b) { return Compare(a.Text, b.Text) < 0; });
}

void TStringList::SetSorted(bool sorted) {
    if (sorted && !sorted_)
        Sort();
    sorted_ = sorted;
}

int TStringList::IndexOfName(const std::string& name) const {
    // A scan even in a sorted list, where the order is that of whole lines and not of names. Lines
    // without "=" are passed over, and the first match wins.
    for (int i = 0; i < Count(); ++i) {
        const std::string& text = lines_[static_cast<size_t>(i)].Text;
        const size_t equals = text.find('=');
        if (equals != std::string::npos && Compare(text.substr(0, equals), name) == 0)
            return i;
    }
    return -1;
}

std::string TStringList::Names(int index) const {
    const std::string& text = Strings(index);
    const size_t equals = text.find('=');
    return equals == std::string::npos ? std::string() : text.substr(0, equals);
}

std::string TStringList::ValueFromIndex(int index) const {
    const std::string& text = Strings(index);
    const size_t equals = text.find('=');
    // The first "=" divides the line: "a=b=c" has the name "a" and the value "b=c". An empty
    // result means either an empty value or no "=" at all.
    return equals == std::string::npos ? std::string() : text.substr(equals + 1);
}

std::string TStringList::Values(const std::string& name) const {
    const int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValue(const std::string& name, const std::string& value) {
    const int index = IndexOfName(name);
    const std::string line = name + "=" + value;
    if (index < 0) {
        // Setting an absent name to an empty value adds nothing.
        if (!value.empty())
            Add(line);
        return;
    }
    if (value.empty()) {
        Delete(index);
        return;
    }
    if (!sorted_) {
        lines_[static_cast<size_t>(index)].Text = line;
        return;
    }
    // A sorted list keeps its order: the changed line moves to its place.
    void* object = Objects(index);
    // The object must be fetched before this, as it goes with the line.
    Delete(index);
    AddObject(line, object);
}

std::string TStringList::Text() const {
    std::string text;
    for (const Line& line : lines_)
        text.append(line.Text).append("\r\n");
    return text;
}

void TStringList::SetText(const std::string& text) {
    Clear();
    size_t start = 0;
    // A break ends a line and does not open another: "a\r\n\r\nb" gives "a", "" and "b", while
    // "a\n" gives just "a".
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            Add(text.substr(start));
            return;
        }
        Add(text.substr(start, end - start));
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        start = end + (crlf ? 2 : 1);
    }
}

bool TStringList::LoadFromFile(const std::string& path) {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath)) {
        LogFileFailure("load", path, GetLastError());
        return false;
    }
    std::string content;
    DWORD error = ERROR_SUCCESS;
    if (!ReadWholeFile(linuxPath, content, kMaxListFileSize, error)) {
        LogFileFailure("load", path, error);
        return false;
    }
    // The list is cleared only here, with the whole file already read, so a failure above leaves
    // it as it was.
    SetText(content);
    return true;
}

bool TStringList::SaveToFile(const std::string& path) const {
    std::string linuxPath;
    if (!WinPathToLinux(path, linuxPath)) {
        LogFileFailure("save", path, GetLastError());
        return false;
    }
    DWORD error = ERROR_SUCCESS;
    if (!ReplaceFileContent(linuxPath, Text(), error)) {
        LogFileFailure("save", path, error);
        return false;
    }
    return true;
}
