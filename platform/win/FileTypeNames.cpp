/*
 * Finds the text that describes a file extension by reading shared-mime-info files. A call turns
 * the extension into UTF-8, works out the mime folders from the environment and compares a stamp
 * of their globs files with the one kept in a static Database; a difference makes it read the
 * globs again. The strongest matching glob gives a type name, and that type's XML file yields a
 * comment, which is turned to ANSI and remembered. Folder order settles ties between globs and
 * decides which XML file is used.
 */
#include "platform/win/FileTypeNames.h"

#include "platform/charset/Utf8Conversion.h"
#include "platform/win/WholeFiles.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Debian's globs2 is under 100 KB and a type's file a few KB; anything far larger is no
// database of ours to read.
constexpr size_t kMaxGlobsFile = 16u << 20;
constexpr size_t kMaxTypeFile = 1u << 20;
// The weight the older globs file, which has none, gives every pattern.
constexpr int kDefaultWeight = 50;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The mime folders, the one that overrides the others first.
std::vector<std::string> MimeFolders() {
    std::vector<std::string> folders;
    std::string home = Env("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME counts as unset. If HOME is no absolute path either, home stays
    // empty and no user folder is listed.
    if (home.empty() || home[0] != '/') {
        const std::string user = Env("HOME");
        home = user.empty() || user[0] != '/' ? std::string() : user + "/.local/share";
    }
    if (!home.empty())
        folders.push_back(home + "/mime");
    std::string dirs = Env("XDG_DATA_DIRS");
    if (dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    // With "/a::b:/c" this adds /a/mime and /c/mime. The empty part and the relative b are passed
    // over, so the result does not depend on the current folder.
    for (size_t from = 0; from <= dirs.size();) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos)
            to = dirs.size();
        const std::string dir = dirs.substr(from, to - from);
        if (!dir.empty() && dir[0] == '/')
            folders.push_back(dir + "/mime");
        from = to + 1;
    }
    return folders;
}

// Folds A to Z and passes other bytes through, which keeps multi-byte UTF-8 sequences whole
// whatever the locale.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = AsciiLower(c);
    return lower;
}

// "media/subtype" of the characters type names use; never a name that climbs out of the
// folder or into another.
bool IsTypeName(std::string_view type) {
    // Exactly one slash with text on both sides is required: text/plain passes, while a/b/c and
    // text/.x fail. ReadGlobs drops names that fail, so Describe can build a file path from the
    // type.
    const size_t slash = type.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == type.size() ||
        type.find('/', slash + 1) != std::string_view::npos ||
        type.find("..") != std::string_view::npos || type[slash + 1] == '.')
        return false;
    for (const char c : type) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view("/!#$&^_.+-").find(c) != std::string_view::npos;
        if (!plain)
            return false;
    }
    return true;
}

struct Glob {
    int weight = kDefaultWeight;
    size_t folder = 0; // the place of its folder: earlier ones win a tie
    std::string type;
    std::string extension; // as the pattern writes it, after "*."
    bool caseSensitive = false;
};

// Empty parts are kept, so a::b split at the colon gives three parts. They are views into line and
// must not outlive its text.
std::vector<std::string_view> Split(std::string_view line, char separator) {
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        const size_t to = line.find(separator, from);
        parts.push_back(line.substr(from, to == std::string_view::npos ? to : to - from));
        if (to == std::string_view::npos)
            return parts;
        from = to + 1;
    }
}

// A glob of the one form an extension can match: "*." and a text with no further wildcard.
std::optional<std::string> ExtensionOfPattern(std::string_view pattern) {
    // At least one character must follow the dot. So *.tar.gz gives tar.gz, while *~ and *.[ch]
    // give nothing.
    if (pattern.size() < 3 || pattern.substr(0, 2) != "*." ||
        pattern.find_first_of("*?[", 2) != std::string_view::npos)
        return std::nullopt;
    return std::string(pattern.substr(2));
}

// A weighted line reads 50:text/plain:*.txt:cs, an unweighted one starts with the type, and first
// is the index of the type in either. A line that does not fit is skipped alone.
void ReadGlobs(const std::string& text, bool weighted, size_t folder,
               std::unordered_map<std::string, std::vector<Glob>>& globs) {
    for (std::string_view line : Split(text, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string_view> parts = Split(line, ':');
        const size_t first = weighted ? 1 : 0;
        if (parts.size() < first + 2)
            continue;
        Glob glob;
        glob.folder = folder;
        if (weighted) {
            int weight = 0;
            for (const char c : parts[0]) {
                // The bound is tested before each further digit, so weight cannot overflow: 1000
                // may still grow to 10000, but one more digit is refused.
                if (c < '0' || c > '9' || weight > 1000) {
                    weight = -1;
                    break;
                }
                weight = weight * 10 + (c - '0');
            }
            // An empty weight field never enters the loop and would pass as 0, hence the second
            // test.
            if (weight < 0 || parts[0].empty())
                continue;
            glob.weight = weight;
        }
        const std::optional<std::string> extension = ExtensionOfPattern(parts[first + 1]);
        if (!extension || !IsTypeName(parts[first]))
            continue;
        glob.type = std::string(parts[first]);
        glob.extension = *extension;
        for (size_t i = first + 2; i < parts.size(); ++i)
            for (std::string_view flag : Split(parts[i], ','))
                glob.caseSensitive = glob.caseSensitive || flag == "cs";
        // The key is lower case for the lookup, while the glob keeps the pattern's own spelling,
        // which Strongest needs for case-sensitive globs.
        globs[AsciiLower(glob.extension)].push_back(std::move(glob));
    }
}

// One reading of the database's globs, kept while its files stay the same.
struct Database {
    std::string stamp;
    std::vector<std::string> folders;
    std::unordered_map<std::string, std::vector<Glob>> globs; // by the lower-case extension
    std::map<std::pair<std::string, std::string>, std::string> descriptions;
};

// Holds the folder paths in order as well as the stamps of both globs files, so a changed
// environment variable brings a reload too.
std::string DatabaseStamp(const std::vector<std::string>& folders) {
    std::string stamp;
    for (const std::string& folder : folders) {
        stamp += folder + "|";
        for (const char* name : {"/globs2", "/globs"})
            stamp += FileVersionStamp(folder + name) + "|";
    }
    return stamp;
}

void Load(Database& db) {
    db.globs.clear();
    db.descriptions.clear();
    for (size_t i = 0; i < db.folders.size(); ++i) {
        std::string text;
        DWORD error = 0;
        // The older globs is read just when reading globs2 fails, so a folder does not supply its
        // patterns twice. The index i ranks the folder in ties.
        if (ReadWholeFile(db.folders[i] + "/globs2", text, kMaxGlobsFile, error))
            ReadGlobs(text, true, i, db.globs);
        else if (ReadWholeFile(db.folders[i] + "/globs", text, kMaxGlobsFile, error))
            ReadGlobs(text, false, i, db.globs);
    }
}

// Returns null or a pointer into db.globs, good until the next Load. The extension must come in
// its original case for the case-sensitive globs.
const Glob* Strongest(const Database& db, const std::string& extension) {
    const auto found = db.globs.find(AsciiLower(extension));
    if (found == db.globs.end())
        return nullptr;
    const Glob* best = nullptr;
    for (const Glob& glob : found->second) {
        if (glob.caseSensitive && glob.extension != extension)
            continue;
        // Weight decides before folder: 60 in folder 2 beats 50 in folder 0, but at 50 each folder
        // 0 wins. On a full tie the glob read first stays.
        if (!best || glob.weight > best->weight ||
            (glob.weight == best->weight && glob.folder < best->folder))
            best = &glob;
    }
    return best;
}

// Cuts the code into six-bit groups behind a lead byte that tells the length: 0x416 becomes 0xD0
// 0x96. Codes from 0x110000 up append nothing.
void AppendUtf8(uint32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x110000) {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The XML's five entities and its character references; an unknown entity stays as written.
std::string DecodeEntities(std::string_view text) {
    static const std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Decoding is a single pass, so an ampersand that comes out of an entity never starts
        // another one. A semicolon more than ten characters on is not taken as the end, which
        // leaves a stray ampersand in prose alone.
        const size_t end = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        if (end == std::string_view::npos || end - i > 10) {
            out += text[i];
            continue;
        }
        const std::string_view name = text.substr(i + 1, end - i - 1);
        bool decoded = false;
        for (const auto& [entity, c] : named)
            if (name == entity) {
                out += c;
                decoded = true;
            }
        if (!decoded && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const char* digits = name.data() + (hex ? 2 : 1);
            char* stop = nullptr;
            // The copy gives strtoul the terminator a view lacks. A stop at that terminator means
            // no characters were left over, and the empty test refuses a bare #x. From #1046 comes
            // 0x416.
            const std::string number(digits, name.data() + name.size());
            const unsigned long code = std::strtoul(number.c_str(), &stop, hex ? 16 : 10);
            if (!number.empty() && *stop == '\0' && code > 0 && code < 0x110000) {
                AppendUtf8(static_cast<uint32_t>(code), out);
                decoded = true;
            }
        }
        if (!decoded) {
            out += text[i];
            continue;
        }
        i = end;
    }
    return out;
}

// The value of the comment tag's xml:lang attribute; empty for the untranslated comment.
std::string LanguageOfTag(std::string_view tag) {
    // Reads from the first quote of either kind to the next of the same kind, so xml:lang="ru"
    // gives ru. A value with no closing quote counts as untranslated.
    const size_t at = tag.find("xml:lang");
    if (at == std::string_view::npos)
        return {};
    const size_t quote = tag.find_first_of("\"'", at);
    if (quote == std::string_view::npos)
        return {};
    const size_t end = tag.find(tag[quote], quote + 1);
    return end == std::string_view::npos ? std::string()
                                         : std::string(tag.substr(quote + 1, end - quote - 1));
}

// The type file's comments, by language, in UTF-8.
std::map<std::string, std::string> ReadComments(std::string text) {
    // A comment of the XML itself may quote a tag; it is no part of the data.
    for (size_t open; (open = text.find("<!--")) != std::string::npos;) {
        const size_t close = text.find("-->", open + 4);
        text.erase(open, close == std::string::npos ? std::string::npos : close + 3 - open);
    }
    std::map<std::string, std::string> comments;
    for (size_t at = 0; (at = text.find("<comment", at)) != std::string::npos;) {
        const size_t tagEnd = text.find('>', at);
        if (tagEnd == std::string::npos)
            break;
        // The mark searched for is eight characters long, so this is the one after it. It tells a
        // comment tag from a tag whose longer name begins alike.
        const char after = text[at + 8];
        if (after != '>' && after != ' ' && after != '\t' && after != '\n' && after != '\r') {
            at = tagEnd;
            continue;
        }
        const size_t close = text.find("</comment>", tagEnd);
        if (close == std::string::npos)
            break;
        const std::string language = LanguageOfTag(std::string_view(text).substr(at, tagEnd - at));
        // When a language occurs twice, emplace keeps the first comment.
        comments.emplace(language, DecodeEntities(std::string_view(text).substr(
                                       tagEnd + 1, close - tagEnd - 1)));
        at = close;
    }
    return comments;
}

// The first folder whose XML file can be read decides alone: if it holds no usable comment, the
// result is empty and later folders are not tried.
std::string Describe(const Database& db, const std::string& type, const std::string& language) {
    for (const std::string& folder : db.folders) {
        std::string text;
        DWORD error = 0;
        if (!ReadWholeFile(folder + "/" + type + ".xml", text, kMaxTypeFile, error))
            continue;
        const std::map<std::string, std::string> comments = ReadComments(std::move(text));
        // The empty string is the untranslated comment's key, tried when the wanted one is
        // missing, empty or not convertible.
        for (const std::string& wanted : {language, std::string()}) {
            const auto found = comments.find(wanted);
            std::string ansi;
            if (found != comments.end() && !found->second.empty() &&
                Utf8ToAnsi(found->second, ansi))
                return ansi;
        }
        return {};
    }
    return {};
}

} // namespace

std::string FileTypeDescription(const std::string& extension, const std::string& language) {
    std::string utf8;
    if (extension.size() < 2 || extension[0] != '.' || !AnsiToUtf8(extension.substr(1), utf8))
        return {};
    static std::mutex lock;
    static Database db;
    // Held through the file reads too, because a Load in another call would free the glob this one
    // points to.
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> folders = MimeFolders();
    const std::string stamp = DatabaseStamp(folders);
    if (stamp != db.stamp) {
        // This stamp was taken before the files are read, so a file that changes during Load no
        // longer matches at the next call and is read again.
        db.stamp = stamp;
        db.folders = std::move(folders);
        Load(db);
    }
    const Glob* glob = Strongest(db, utf8);
    if (!glob)
        return {};
    const auto key = std::make_pair(glob->type, language);
    const auto known = db.descriptions.find(key);
    if (known != db.descriptions.end())
        return known->second;
    // An empty description is kept as well, so a type without a usable comment is searched for
    // once until the next reload.
    return db.descriptions[key] = Describe(db, glob->type, language);
}
