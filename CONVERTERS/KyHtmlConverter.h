// The HTML converter's work on one page: its character set from the META tags, its title, and
// its text without scripts, styles, objects, tags and the common entities, in code page 1251
// with its character references decoded.
// All searches run in an upper-case copy of the page; each change is made in both copies.
#pragma once

#include <string>
#include <string_view>

class KyHtmlConverter {
public:
    // The page's bytes as read; cut: they are the head of a larger file. The text is held as a
    // list of lines would hold it, every line followed by CR LF, with its upper-case copy. A
    // page that begins with a UTF-16 byte-order mark is decoded here.
    KyHtmlConverter(std::string_view page, bool cut);

    // Fills the title and the body, their character references decoded after the conversion to
    // 1251 (DecodeCharacterReferences); the working copies are used up, so a second call finds
    // an empty page. False when some bytes formed no character of the page's character set
    // (each became "?").
    bool Convert();
    const std::string& Title() const { return title_; }
    const std::string& Body() const { return body_; }

    // Blanks every stretch from open through the next close after it; an open with no close
    // after it is blanked alone.
    void BlankElement(std::string_view open, std::string_view close);
    // Overwrites every occurrence of the (upper-case) entity with a replacement of its length.
    void ReplaceEntity(std::string_view entity, std::string_view replacement);
    // Scripts, objects, styles, tags and the entities &nbsp; &amp; &quot; &lt; &gt; out;
    // <br>, <tr> and <p> become line breaks.
    void StripMarkup();
    // Control characters become blanks (line breaks line feeds) and runs of blanks and line
    // feeds shrink to one character; the last four characters stay as they are.
    static std::string CollapseSpace(const std::string& text);
    // Cyrillic whose lower-case letters lie in 0xC0-0xDF, as in KOI8-R.
    static bool LooksKoi8(std::string_view text);

private:
    void ReadCharsetDeclarations();
    void ReadMetaTag(const std::string& tag);
    void TakeTitle();
    void BlankTags();
    bool ConvertToWindows1251();

    std::string original_; // O: the page as loaded
    std::string upper_;    // U: its upper-case copy, same length
    std::string charsetName_;
    bool decodedFromUtf16_ = false; // the text is already 1251
    bool utf16WellFormed_ = true;
    bool utf8Marked_ = false; // a UTF-8 byte-order mark decides whatever the META tags say
    bool looksUtf8_ = false;
    std::string title_;
    std::string body_;
};
