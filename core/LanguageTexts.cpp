/*
 * Loads key=value lines into one table and answers lookups from it without regard to the case of
 * keys. LoadLanguage builds the table under loadLock and then publishes it through the atomic
 * LanguageList, which lookups read without the lock. GetLangText returns the raw value, and
 * GetLangString builds on it by unquoting and making line breaks. LanguageFile has to be set
 * before the first load, because later loads return at once until UnloadLanguage.
 */
#include "core/LanguageTexts.h"

#include "kernel/Appdef.h"
#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/TStringList.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

std::string LanguageFile;
int LanguageCharset = 1;

namespace {

// The loaded lines as a lookup: upper-cased key -> raw value, first definition kept.
using LanguageTable = std::unordered_map<std::string, std::string>;

std::mutex loadLock;
std::unique_ptr<LanguageTable> loadedTable;
// Points to the table loadedTable owns; null means nothing is loaded.
std::atomic<const LanguageTable*> LanguageList{nullptr};

std::string EnglishFile() {
    return ProgramDir + "\\Language\\English.lng";
}

void AddFile(LanguageTable& table, const std::string& file) {
    TStringList lines;
    if (!lines.LoadFromFile(file))
        return;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.Strings(i);
        // The first equals sign splits the line, so A=b=c gives the key A and the value b=c.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            table.try_emplace(AnsiUpperCase(line.substr(0, equals)), line.substr(equals + 1));
    }
}

const std::string* Lookup(const LanguageTable& table, const std::string& key) {
    const auto found = table.find(AnsiUpperCase(key));
    return found == table.end() ? nullptr : &found->second;
}

} // namespace

// An unknown name gives -1, because 0 is itself a valid charset number.
int CharsetFromName(const std::string& name) {
    static const struct {
        const char* name;
        int number;
    } kCharsets[] = {
        {"ANSI_CHARSET", 0},     {"DEFAULT_CHARSET", 1},      {"SYMBOL_CHARSET", 2},
        {"MAC_CHARSET", 77},     {"SHIFTJIS_CHARSET", 128},   {"HANGEUL_CHARSET", 129},
        {"JOHAB_CHARSET", 130},  {"GB2312_CHARSET", 134},     {"CHINESEBIG5_CHARSET", 136},
        {"GREEK_CHARSET", 161},  {"TURKISH_CHARSET", 162},    {"HEBREW_CHARSET", 177},
        {"ARABIC_CHARSET", 178}, {"BALTIC_CHARSET", 186},     {"RUSSIAN_CHARSET", 204},
        {"THAI_CHARSET", 222},   {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
    };
    for (const auto& charset : kCharsets)
        if (AnsiSameText(name, charset.name))
            return charset.number;
    return -1;
}

void LoadLanguage() {
    std::lock_guard<std::mutex> guard(loadLock);
    if (LanguageList.load())
        return;
    auto table = std::make_unique<LanguageTable>();
    if (!LanguageFile.empty()) {
        // The chosen language goes in first: AddFile keeps existing keys, so English only fills
        // those it lacks.
        AddFile(*table, LanguageFile);
        if (!AnsiSameText(LanguageFile, EnglishFile()))
            AddFile(*table, EnglishFile());
    }
    loadedTable = std::move(table);
    // This must precede the GetLangString call below. With a LanguageFile set and LanguageList
    // still null, GetLangText would call LoadLanguage again and lock loadLock twice on one thread.
    LanguageList.store(loadedTable.get());
    const int charset = CharsetFromName(GetLangString("Charset"));
    if (charset >= 0)
        LanguageCharset = charset;
}

bool LanguageLoaded() {
    return LanguageList.load() != nullptr;
}

void UnloadLanguage() {
    std::lock_guard<std::mutex> guard(loadLock);
    // Cleared before the table is freed, so that LanguageList is not left pointing to a destroyed
    // table.
    LanguageList.store(nullptr);
    loadedTable.reset();
    LanguageFile.clear();
    LanguageCharset = 1;
}

std::string GetLangText(const std::string& key) {
    std::string value;
    // With nothing loaded and no file chosen, the English file is read anew on each call and not
    // kept, so a later LanguageFile can still be loaded.
    if (!LanguageList.load() && LanguageFile.empty()) {
        LanguageTable english;
        AddFile(english, EnglishFile());
        if (const std::string* found = Lookup(english, key))
            value = *found;
    } else {
        if (!LanguageList.load())
            LoadLanguage();
        if (const std::string* found = Lookup(*LanguageList.load(), key))
            value = *found;
    }
    return value;
}

std::string GetLangString(const std::string& key) {
    return StringReplaceAll(Unquote(GetLangText(key)), "\\n", "\n");
}

// Works on a table of its own and leaves the loaded one alone. The returned keys are upper-cased,
// and English fills no gaps.
std::unordered_map<std::string, std::string> ReadLanguageFile(const std::string& file) {
    LanguageTable table;
    AddFile(table, file);
    for (auto& [key, text] : table)
        text = StringReplaceAll(Unquote(text), "\\n", "\n");
    return table;
}
