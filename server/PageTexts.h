// The texts the server writes into a page itself (how many documents a search found, why it
// found nothing or was refused), in the language of the page's templates. Their keys begin
// with PAGE_ in the language files of <ProgramDir>\Language: a file's PAGE_Folder names the
// template folder (a command's document id, such as "ru") whose pages it speaks for, and
// English.lng speaks for every other folder and stands behind every file. The files are read
// once per program folder.
#pragma once

#include <cstdint>
#include <string>

// The key's text for pages of the folder; empty when no file defines it.
std::string PageText(const std::string& folder, const std::string& key);

// The form of the key's text for the number n, its forms cut at "|": one form serves every
// number; with two, the first is for 1 and the second for any other number (English); with
// three, they are for 1, 21, 31 ... (not 11), for 2-4, 22-24 ... (not 12-14), and for any
// other number (Russian). "%d" in the form becomes n.
std::string CountedPageText(const std::string& folder, const std::string& key, int64_t n);

// A document's size for a searcher: bytes below 1 KiB (PAGE_Bytes, counted), else KiB, MiB
// or GiB with one decimal below ten (PAGE_SizeKB, PAGE_SizeMB, PAGE_SizeGB, "%s" the number,
// PAGE_DecimalSeparator between its digits).
std::string SizeText(const std::string& folder, int64_t bytes);
