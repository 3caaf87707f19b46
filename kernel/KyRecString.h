// One field of a record: a KyObject (Name, Title, Flags) with its record number, index
// number, value text and an owned copy of binary data. The shared library fills these in
// the main program's result sets, so the layout is one definition for both.
#pragma once

#include "kernel/KyObject.h"

#include <cstdint>
#include <memory>

class KyWordsAdapter;

class KyRecString : public KyObject {
public:
    KyRecString() = default;
    // Reads a field value text ("Name:value").
    explicit KyRecString(const std::string& text) { Parse(text); }
    KyRecString(const std::string& name, const std::string& value);
    KyRecString(const std::string& name, const std::string& value, int flags);
    KyRecString(const std::string& name, const std::string& value, const void* data, int length);
    // A field definition, with an empty value.
    KyRecString(uint16_t rid, uint16_t iid, int flags, const std::string& name,
                const std::string& title);
    // A stored field as the record store reads it back, with an empty name.
    KyRecString(uint16_t rid, uint16_t iid, int flags, const std::string& value, const void* data,
                int length);
    // A copy of every part: name, title, flags, numbers, value, data and words.
    KyRecString(const KyRecString& other);
    KyRecString& operator=(const KyRecString&) = delete;

    const std::string& GetValue() const { return Value; }
    // The value as a decimal whole number; 0 when it is not one.
    int AsInteger() const;
    // "%d,%d,%d,%s,%s": RID, IID, Flags, Name, Title.
    std::string HeaderText() const;
    // Reads a field definition text; a bad number or a missing title sets Status 4096.
    // False when the line has fewer than four items.
    bool ParseHeader(const std::string& line);
    // "Name:value", or "Name:[[value]]" when the value holds a line break.
    std::string AsText() const;
    // Reads the first field value text of the text.
    void Parse(const std::string& text);
    void SetData(const void* data, int length);

    uint16_t RID = 0;
    uint16_t IID = 0;
    std::string Value;
    std::unique_ptr<char[]> Data;
    int DataLen = 0;
    // The words a caller already read from Value with the scanner WordsReader, as a read of
    // the index server would give them (each zero-ended, as the scanner's buffer held it),
    // read while the scanner's word limit was WordsLimit: the index server takes them instead
    // of reading Value again when it reads with that same scanner (a subject area read again
    // has another). Empty when none were read.
    std::string Words;
    int32_t WordsLimit = 0;
    const KyWordsAdapter* WordsReader = nullptr;
};
