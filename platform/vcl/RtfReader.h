// The rich-edit control's reading of rich text: the plain text of an RTF document, in 1251.
// A function over bytes that trusts none of them; TRichEdit loads files through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct RtfText {
    // Paragraphs (\par, \line, \sect, \page, \row) end with CR LF; \tab is a tab, and so is
    // \cell, except the last cell of a row.
    std::string Text;
    // What was wrong with the document, one line each, at most one per kind of fault.
    std::vector<std::string> Problems;
};

// True when the bytes begin as rich text does ("{\rtf"); the control reads anything else as
// plain text.
bool IsRichText(std::string_view bytes);

// Reads groups and control words up to the close of the outermost group, or the end of the
// bytes when the groups break off (a problem, the text read so far kept). \'hh bytes and raw
// text are read in the code page of the current font's \fcharset or \cpg (\fcharset0 and 1 are
// the document's \ansicpg), else of \ansicpg; a code page without a table here reads as
// Windows-1252. \uN is a Unicode character (negative N counts from 65536), followed by the
// \ucN characters that stand in for it, which are skipped. The font table is read for its
// code pages; the other destinations that hold no text (\*, colour and style tables, info,
// pictures, objects, field instructions, list numbering ...) are skipped. Groups nested deeper
// than 512 levels are skipped as a whole; \binN data is skipped, never read as text.
RtfText ReadRtfText(std::string_view rtf);
