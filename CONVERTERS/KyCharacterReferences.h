// Character references of HTML pages (&#8212; &#x2014; &mdash;), read in a text that is already
// in code page 1251: the HTML converter decodes them in the title and the body after their
// character-set conversion, so no decoded character is converted again.
#pragma once

#include <string>
#include <string_view>

// The text with each reference replaced by its 1251 character, or by a blank when 1251 lacks
// the character or it is 0, a control character, a surrogate or past U+10FFFF. References are
// decimal (at most 7 digits) and hexadecimal (&#x, at most 6 digits), with 128-159 read as
// windows-1252 as browsers read them, and the HTML 4.01 named entities with &apos; and
// &numero;, by their exact names; each ends with ";". Anything else stays as it is, and a
// decoded "&" starts no reference.
std::string DecodeCharacterReferences(std::string_view text);
