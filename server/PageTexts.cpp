/*
 * Finds page texts by template folder and builds counted phrases and sizes from them. Each lookup
 * goes through PageText, which locks, lets Loaded refresh the cache and falls back on English. It
 * returns copies, so a later reload cannot disturb a caller. The other two functions call it
 * without holding the lock, which is not recursive.
 */
#include "server/PageTexts.h"

#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/TStringList.h"

#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

using Texts = std::unordered_map<std::string, std::string>;

struct LoadedTexts {
    std::string ProgramFolder;
    Texts English;
    std::map<std::string, Texts> ByFolder; // upper-cased template folder -> texts
};

// Guards loaded. Loaded() returns a reference into it, so its caller must hold the lock for as
// long as it uses the result.
std::mutex textsLock;
LoadedTexts loaded;

const LoadedTexts& Loaded() {
    // An empty ProgramFolder means nothing has been read yet. A changed ProgramDir drops all the
    // old texts and reads the new folder.
    if (!loaded.ProgramFolder.empty() && loaded.ProgramFolder == ProgramDir)
        return loaded;
    loaded = LoadedTexts();
    loaded.ProgramFolder = ProgramDir;
    const std::string folder = ProgramDir + "\\Language";
    loaded.English = ReadLanguageFile(folder + "\\English.lng");
    TStringList names;
    ListFiles(folder, ".LNG|", names);
    for (int i = 0; i < names.Count(); ++i) {
        Texts texts = ReadLanguageFile(folder + "\\" + names.Strings(i) + ".lng");
        // Keys are sought in upper case here and in PageText. When two files name the same folder,
        // try_emplace keeps the one listed first.
        const auto pages = texts.find("PAGE_FOLDER");
        if (pages != texts.end() && !pages->second.empty())
            loaded.ByFolder.try_emplace(AnsiUpperCase(pages->second), std::move(texts));
    }
    return loaded;
}

const std::string* Find(const Texts& texts, const std::string& key) {
    const auto found = texts.find(key);
    return found == texts.end() ? nullptr : &found->second;
}

// Which of the forms serves n.
size_t FormFor(size_t forms, int64_t n) {
    // Negated as unsigned, so that the lowest int64_t has a magnitude too.
    const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    if (forms == 2)
        return magnitude == 1 ? 0 : 1;
    if (forms == 3) {
        // 21 has ones 1 and takes the first form, 11 is excepted and takes the third; 23 takes the
        // second, but 13 and 113 the third.
        const uint64_t tens = magnitude % 100;
        const uint64_t ones = magnitude % 10;
        if (ones == 1 && tens != 11)
            return 0;
        if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
            return 1;
        return 2;
    }
    return 0;
}

} // namespace

std::string PageText(const std::string& folder, const std::string& key) {
    const std::string upperKey = AnsiUpperCase(key);
    std::lock_guard<std::mutex> guard(textsLock);
    const LoadedTexts& texts = Loaded();
    const auto language = texts.ByFolder.find(AnsiUpperCase(folder));
    if (language != texts.ByFolder.end())
        if (const std::string* text = Find(language->second, upperKey))
            return *text;
    // Also reached when the folder's file exists but lacks this one key.
    const std::string* english = Find(texts.English, upperKey);
    return english ? *english : std::string();
}

std::string CountedPageText(const std::string& folder, const std::string& key, int64_t n) {
    std::vector<std::string> forms;
    std::string rest = PageText(folder, key);
    while (!rest.empty())
        forms.push_back(FetchToken(rest, "|"));
    // Without this return, forms.size() - 1 would wrap round and the index would fall outside the
    // empty vector.
    if (forms.empty())
        return {};
    const std::string& form = forms[std::min(FormFor(forms.size(), n), forms.size() - 1)];
    return StringReplaceAll(form, "%d", std::to_string(n));
}

std::string SizeText(const std::string& folder, int64_t bytes) {
    if (bytes < 1024)
        return CountedPageText(folder, "PAGE_Bytes", bytes);
    const char* const keys[] = {"PAGE_SizeKB", "PAGE_SizeMB", "PAGE_SizeGB"};
    // Tenths of the unit, rounded, so that 1023.96 KiB reads as 1 MiB rather than 1024 KiB.
    size_t unit = 0;
    // 1536 bytes give 15 tenths, "1.5" with a point as separator. The product limits bytes to a
    // tenth of the int64_t range.
    int64_t tenths = (bytes * 10 + 512) / 1024;
    // Tested after rounding: 1048535 bytes make 10240 tenths of a KiB, which become 10 tenths of a
    // MiB. The last unit has no upper limit.
    while (unit + 1 < std::size(keys) && tenths >= 10240) {
        tenths = (tenths + 512) / 1024;
        ++unit;
    }
    // From ten units up the tenths are rounded away, 105 giving "11"; below ten a zero decimal is
    // dropped, 20 giving "2".
    std::string number = std::to_string(tenths < 100 ? tenths / 10 : (tenths + 5) / 10);
    if (tenths < 100 && tenths % 10 != 0)
        number += PageText(folder, "PAGE_DecimalSeparator") + std::to_string(tenths % 10);
    return StringReplaceAll(PageText(folder, keys[unit]), "%s", number);
}
