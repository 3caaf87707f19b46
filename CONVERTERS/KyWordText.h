// The text of a Word document's "WordDocument" stream: its file information block (FIB), the
// piece table of a Word 6.0/95 document saved complex, and the bytes turned into 1251 text.
// Kept apart from the compound file around it, so any bytes can be handed to it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// byte -> byte; 0 marks a byte that is not text.
using KyCharTable = std::array<unsigned char, 256>;

// Cell ends and field separators to tabs, breaks and field marks to carriage returns, curly
// quotes to straight ones.
extern const KyCharTable WordCharTable;

// The text of a range of a document: runs of UTF-16 text (Latin, Cyrillic and the punctuation
// 1251 has) converted to 1251, runs of 8-bit text mapped through the table.
std::string DecodeTextBytes(std::string_view bytes, const KyCharTable& table);

// Blanks the field codes GOTOBUTTON, PAGEREF, EMBED, PAGE and TOC with the word after each.
void BlankFieldCodes(std::string& text);
// Every occurrence of the word (case counts, also inside a longer word) becomes blanks, with
// what follows it up to the first blank or carriage return from its third character on.
void BlankFieldCode(std::string& text, std::string_view word);

class TSDoc {
public:
    // The stream's bytes stay the caller's and must outlive the object.
    explicit TSDoc(std::string_view wordDocument);

    // The document's text: a complex Word 6.0/95 document's pieces in piece-table order, any
    // other its range fcMin..fcMac; empty for an encrypted document. False when the stream's
    // fields are damaged: the text is then empty or partial, and fault says why.
    bool GetText(std::string& text, std::string& fault);

private:
    bool FindPieceTable(std::string& fault);
    // The text of the bytes first..last (last included), both cut to the stream.
    std::string ReadRange(int64_t first, int64_t last) const;
    int32_t FibInt32(int64_t offset) const;

    std::string_view stream_;
    // The piece table, once found: its CP array, the piece descriptors and its end.
    int64_t cpStart_ = 0;
    int64_t pieceCount_ = 0;
    int64_t descriptorStart_ = 0;
    int64_t tableEnd_ = 0;
};
