// The class library's string list: lines with optional objects, name=value lookup, sorted
// and duplicate-free modes. Comparisons ignore case through the 1251 tables unless
// CaseSensitive is set. Files are read with any line ending and written with CR LF.
#pragma once

#include <string>
#include <vector>

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& Strings(int index) const;
    void PutString(int index, const std::string& text);
    void* Objects(int index) const;
    void PutObject(int index, void* object);

    // In a sorted list Add inserts in order and honours Duplicates; returns the index,
    // or -1 when a duplicate was ignored.
    int Add(const std::string& text);
    int AddObject(const std::string& text, void* object);
    void Insert(int index, const std::string& text);
    void Delete(int index);
    void Clear();
    void AddStrings(const TStringList& other);
    void Assign(const TStringList& other);

    int IndexOf(const std::string& text) const;
    // Binary search of a sorted list: true when found; index is where it is or would go.
    bool Find(const std::string& text, int& index) const;
    void Sort();

    // "name=value" lines.
    int IndexOfName(const std::string& name) const;
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    std::string Values(const std::string& name) const;
    // An empty value removes the line, as the class library does.
    void SetValue(const std::string& name, const std::string& value);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates = dupIgnore;
    bool CaseSensitive = false;

    // The lines joined, each followed by CR LF; SetText splits at CR LF, LF or CR.
    std::string Text() const;
    void SetText(const std::string& text);

    // Windows-form paths. False (the list unchanged on load) when the file cannot be read
    // or written.
    bool LoadFromFile(const std::string& path);
    bool SaveToFile(const std::string& path) const;

private:
    struct Line {
        std::string Text;
        void* Object = nullptr;
    };
    int Compare(const std::string& a, const std::string& b) const;
    const Line& At(int index) const;

    std::vector<Line> lines_;
    bool sorted_ = false;
};
