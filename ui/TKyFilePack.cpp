/*
 * Installs a plug-in file: Install registers a library directly and treats any other file as a
 * package. For a package, ReadHeader fills FileNames, FileSizes and HeaderLength, and ExtractFiles
 * relies on them to unpack into a staging folder. InstallPackage then checks the settings, asks
 * for confirmation, moves the files to the shared folder, registers the libraries and adds the
 * document types, subject area and file types. Until the confirmation, packed files are written
 * only to the staging folder. StagingGuard in Install owns that folder and clears it whichever way
 * InstallPackage returns.
 */
#include "ui/TKyFilePack.h"

#include "core/KyDataSources.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyIniUtils.h"
#include "kernel/KyRegistryUtils.h"
#include "kernel/KySubjectArea.h"
#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinLibraries.h"
#include "platform/win/WinPaths.h"
#include "platform/win/WinRandom.h"
#include "server/ServerGlobals.h"
#include "ui/LangPlaces.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <regex>

namespace {

// The fixed part: H, the size list's closing 0 and the names text's NUL.
constexpr int32_t MinimumHeaderLength = 9;
// A header lists names and sizes only; anything larger is not a package.
constexpr int32_t MaximumHeaderLength = 16 * 1024 * 1024;
constexpr size_t MaximumSettingsSize = 4 * 1024 * 1024;

void ShowBox(const std::string& text) {
    MessageBoxA(nullptr, text, GetLangString("MAIN_Fcaption"), MB_OK);
}

void ShowFailure(const std::string& what) {
    ShowBox(GetLangString("INSTPLUG_MSG_FAIL") + " " + what);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    std::string path = folder;
    path += '\\';
    path += name;
    return path;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return AnsiUpperCase(a) == AnsiUpperCase(b);
}

// Owns one handle and closes it at the end of the scope, so ExtractFiles closes each output file
// before it creates the next and before any is moved. Copying is deleted because two owners would
// close the same handle twice.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (IsOpen())
            CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// Reads at an explicit offset, so a call does not depend on where an earlier one stopped. A short
// read, as at the end of the file, counts as failure: 4 bytes asked for and 3 read gives false.
bool ReadExactly(HANDLE file, int64_t offset, void* buffer, DWORD count) {
    const OVERLAPPED at = AtOffset(offset);
    DWORD read = 0;
    return ReadFile(file, buffer, count, &read, &at) && read == count;
}

// The names text's lines (CR LF, LF or CR); a line break at the end opens no empty name.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF is one break. Counted as two, it would add an empty name between "a" and "b",
            // and ReadHeader would refuse the package because names and sizes no longer match in
            // number.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Walks the path part by part, accepting either separator. In "a\..\b" the second part is "..",
// which returns true; "a..b" is a single part and does not count.
bool HasDotDotPart(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find_first_of("\\/", start);
        const size_t stop = end == std::string::npos ? path.size() : end;
        if (path.compare(start, stop - start, "..") == 0 && stop - start == 2)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// The staging folder's files (plain files only: we made each one) and the folder itself.
void RemoveStagingFolder(const std::string& folder) {
    std::vector<WIN32_FIND_DATAA> entries;
    if (ListFolderEntries(folder, entries))
        for (const WIN32_FIND_DATAA& entry : entries)
            DeleteFileA(InFolder(folder, entry.cFileName));
    // RemoveDirectoryA removes only an empty folder, so the files have to go first.
    RemoveDirectoryA(folder);
}

// Returns a new folder inside the shared folder, or an empty string when no random bytes come or
// eight tries fail. The name ends in 16 hex digits made from 8 random bytes; the byte 0xA7 adds
// "a7". Staging inside the shared folder matters later: MoveFileExA is called without the copy
// flag, so it cannot move a file to another volume.
std::string MakeStagingFolder(const std::string& shared) {
    if (GetFileAttributesA(shared) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryA(shared);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string bytes = RandomByteString(8);
        if (bytes.empty())
            return {};
        std::string name = shared + "\\~kypack-";
        for (const unsigned char b : bytes) {
            name += "0123456789abcdef"[b >> 4];
            name += "0123456789abcdef"[b & 15];
        }
        if (CreatePrivateDirectoryA(name))
            return name;
    }
    return {};
}

// Install holds this while InstallPackage runs, so each early return there still removes the
// staging folder and what is left in it. An empty name, from a failed MakeStagingFolder, removes
// nothing.
struct StagingGuard {
    std::string folder;
    ~StagingGuard() {
        if (!folder.empty())
            RemoveStagingFolder(folder);
    }
};

// The packed file of that name (any case), or empty.
std::string FindPackedName(const TStringList& names, const std::string& wanted) {
    for (int i = 0; i < names.Count(); ++i)
        if (EqualsIgnoringCase(names.Strings(i), wanted))
            return names.Strings(i);
    return {};
}

// The subject area's definition file replaced by the package's and read again; searches
// wait on the query lock meanwhile, so none reads the dictionary while it changes.
bool ReplaceSubjectArea(const std::string& stagedFile, KySubjectArea& area) {
    std::string from, to;
    const std::string target = ProgramDir + "\\SubjectAreas\\" + area.Name + ".ini";
    if (!WinPathToLinux(stagedFile, from) || !WinPathToLinux(target, to))
        return false;
    std::string content;
    DWORD error = 0;
    // The new content is read before the lock is taken, so searches wait only for the replacement
    // and the reload.
    if (!ReadWholeFile(from, content, MaximumSettingsSize, error))
        return false;
    std::lock_guard<TCriticalSection> guard(QueryLock);
    // When the replacement fails, Load is not called and the area keeps what it had loaded.
    if (!ReplaceFileContent(to, content, error))
        return false;
    area.Load();
    return true;
}

} // namespace

// Refusing ":" covers Windows stream names such as "a.txt:b" as well as drives. Two dots are
// refused only as the whole name, so "..a" passes.
bool IsSafePackFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of("\\/:") == std::string::npos;
}

// Subfolders are allowed here, unlike in a packed file name: "plug\a.dll" passes, while "\a.dll",
// "C:a.dll" and "plug\..\a.dll" do not.
bool IsSafeSharedPath(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/')
        return false;
    return path.find(':') == std::string::npos && !HasDotDotPart(path);
}

std::string FindBadPackSetting(const std::string& iniFile) {
    static const std::regex extension(R"(\.[A-Za-z0-9_-]{1,16})");
    TStringList lines;
    ReadIniList(iniFile, "NewFileTypes", lines);
    for (int i = 0; i < lines.Count(); ++i) {
        // The parsed Title holds the extension and the icon, parted by "|", and Name is the class
        // name. From ".abc|a.ico" FetchToken takes ".abc", which matches; "abc" without the dot or
        // a bare "." refuses the line.
        const KyObject item = ParseDataSourceLine(lines.Strings(i));
        std::string title = item.Title;
        const std::string ext = FetchToken(title, "|");
        if (!std::regex_match(ext, extension) || item.Name.find('\\') != std::string::npos)
            return lines.Strings(i);
    }
    ReadIniList(iniFile, "Objects", lines);
    for (int i = 0; i < lines.Count(); ++i)
        if (!IsSafeSharedPath(lines.Strings(i)))
            return lines.Strings(i);
    return {};
}

std::string PackConfirmationText(const KyPackContents& contents) {
    std::string text = GetLangString("INSTPLUG_HEADER1") + "\n\n" + contents.Descriptions;
    if (!contents.Objects.empty()) {
        text += "\n" + GetLangString("INSTPLUG_OBJECTS") + "\n";
        for (const std::string& object : contents.Objects)
            text += object + "\n";
    }
    text += "\n" + GetLangString("INSTPLUG_FILES") + "\n";
    for (const KyPackContents::File& file : contents.Files)
        text += file.Name + (file.Replaces ? " " + GetLangString("INSTPLUG_REPLACES") : "") + "\n";
    if (!contents.SubjectAreaFile.empty())
        text += "\n" +
                FillLangPlaces("INSTPLUG_AREA", {contents.SubjectAreaFile, contents.SubjectArea}) +
                "\n";
    return text + "\n" + GetLangString("INSTPLUG_HEADER2");
}

bool KyFormsPackConfirmation::ConfirmPackage(const KyPackContents& contents) {
    return forms_.ConfirmBox(nullptr, PackConfirmationText(contents));
}

TKyFilePack::TKyFilePack(IKyPackConfirmation& confirmation) : confirmation_(confirmation) {}

// An empty PackageFile marks that no header is loaded. ReadHeader clears it first and sets it
// last, so after a failed read ExtractFiles returns at once instead of using an earlier package's
// lists.
void TKyFilePack::ClearHeader() {
    FileNames.Clear();
    Remark.Clear();
    FileSizes.Clear();
    PackageFile.clear();
}

bool TKyFilePack::ReadHeader(const std::string& file) {
    ClearHeader();
    const FileHandle package(CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    int64_t fileSize = 0;
    uint8_t lengthBytes[4];
    if (!package.IsOpen() || !GetFileSizeEx(package.Get(), &fileSize) ||
        !ReadExactly(package.Get(), 0, lengthBytes, 4))
        return false;
    // A stored length of 0x80000000 or more turns negative here and fails the minimum check below.
    HeaderLength = static_cast<int32_t>(GetLE32(lengthBytes));
    if (HeaderLength < MinimumHeaderLength || HeaderLength > MaximumHeaderLength ||
        HeaderLength >= fileSize)
        return false;
    const size_t length = static_cast<size_t>(HeaderLength);
    std::string header(length, '\0');
    // The length bytes were read already and stay zero in this buffer, so a position in header is
    // also the position in the file.
    if (!ReadExactly(package.Get(), 4, header.data() + 4, static_cast<DWORD>(length - 4)))
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(header.data());

    // Every part must end inside the header that was read.
    size_t at = 4;
    // The sum is 64 bits wide so that it cannot wrap and slip past the file size check: in 32
    // bits, 0xFFFFFFFF and 2 would add up to 1.
    uint64_t total = 0;
    std::vector<uint32_t> sizes;
    // A zero closes the list, so 10, 20, 0 means two files, and a packed file cannot have size
    // zero.
    for (;;) {
        if (at + 4 > length)
            return false;
        const uint32_t size = GetLE32(bytes + at);
        at += 4;
        if (size == 0)
            break;
        sizes.push_back(size);
        total += size;
    }
    const size_t namesEnd = header.find('\0', at);
    if (namesEnd == std::string::npos)
        return false;
    const std::vector<std::string> names = SplitLines(header.substr(at, namesEnd - at));
    // The remark may lack its NUL: find then gives npos, and the minimum ends the remark with the
    // header. When the names' NUL is the header's last byte, the remark is empty.
    const size_t remarkEnd = std::min(header.find('\0', namesEnd + 1), length);
    const std::string remark = header.substr(namesEnd + 1, remarkEnd - namesEnd - 1);
    // Names and sizes are paired by position, so their counts must match. The file data starts at
    // HeaderLength + 1: with a length of 40 and sizes 10 and 20, it begins at 41 and the package
    // needs at least 71 bytes.
    if (names.size() != sizes.size() ||
        static_cast<uint64_t>(HeaderLength) + 1 + total > static_cast<uint64_t>(fileSize))
        return false;
    for (size_t i = 0; i < sizes.size(); ++i) {
        FileNames.Add(names[i]);
        FileSizes.Add(IntToStr(sizes[i]));
    }
    for (const std::string& line : SplitLines(remark))
        Remark.Add(line);
    PackageFile = file;
    return true;
}

bool TKyFilePack::ExtractFiles(const std::string& folder) {
    if (PackageFile.empty())
        return false;
    const FileHandle package(
        CreateFileA(PackageFile, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    if (!package.IsOpen())
        return false;
    // The offset carries over from one file to the next, because the contents lie back to back in
    // list order.
    int64_t offset = static_cast<int64_t>(HeaderLength) + 1;
    std::vector<char> buffer(64 * 1024);
    for (int i = 0; i < FileNames.Count(); ++i) {
        const std::string& name = FileNames.Strings(i);
        // A refused name stops the unpacking partway. Files written before it stay in the folder
        // for the caller to remove, as StagingGuard does.
        if (!IsSafePackFileName(name))
            return false;
        // CREATE_NEW opens no existing entry, so a link is never written through.
        const FileHandle out(
            CreateFileA(IncludeTrailingBackslash(folder) + name, GENERIC_WRITE, 0, CREATE_NEW));
        // A name listed twice also ends here, since its first copy already exists.
        if (!out.IsOpen())
            return false;
        const std::string& sizeText = FileSizes.Strings(i);
        int64_t left = 0;
        if (std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), left).ec !=
            std::errc())
            return false;
        while (left > 0) {
            // A file of 150,000 bytes goes in chunks of 65,536, 65,536 and 18,928, so memory use
            // does not grow with the file.
            const DWORD chunk = static_cast<DWORD>(std::min<int64_t>(left, buffer.size()));
            DWORD written = 0;
            if (!ReadExactly(package.Get(), offset, buffer.data(), chunk) ||
                !WriteFile(out.Get(), buffer.data(), chunk, &written) || written != chunk)
                return false;
            offset += chunk;
            left -= chunk;
        }
    }
    return true;
}

// The library stays loaded, as every server library of the COM layer does: what its
// registration left in its static storage, and the classes it may soon be asked for, live on.
bool TKyFilePack::RegisterServerDll(const std::string& library) {
    // Each failure shows its own reason here; the callers then add their general failure message.
    // True means that the entry point was found and called.
    const HMODULE module = LoadLibraryA(library);
    if (!module) {
        ShowMessage(LibraryErrorText());
        return false;
    }
    using RegisterFunction = long (*)();
    const FARPROC entry = GetProcAddress(module, "DllRegisterServer");
    if (!entry) {
        ShowMessage("Can't find DLLRegisterServer proc in " + library);
        return false;
    }
    reinterpret_cast<RegisterFunction>(entry)();
    return true;
}

// InstallPackage calls this after FindBadPackSetting has accepted the same lines, so extensions
// and class names are not checked again here.
void TKyFilePack::RegisterFileTypes(const std::string& iniFile) {
    const std::string shared = GetSharedFolder();
    TStringList lines;
    ReadIniList(iniFile, "NewFileTypes", lines);
    for (int i = 0; i < lines.Count(); ++i) {
        const KyObject item = ParseDataSourceLine(lines.Strings(i));
        std::string icon = item.Title;
        const std::string extension = FetchToken(icon, "|");
        // An icon containing ":\" counts as a full path and is kept; a plain "a.ico" is placed
        // under the shared folder.
        if (icon.find(":\\") == std::string::npos)
            icon = InFolder(shared, icon);
        RegisterFileIcon(item.Name, extension, icon);
    }
}

void TKyFilePack::AddConvertersOld(const TStringList& lines) {
    const std::string key = ProgramKey() + "\\DataSources";
    TStringList stored;
    RegReadList(AppRootKey, key, stored);
    std::vector<KyObject> entries;
    for (int i = 0; i < stored.Count(); ++i)
        entries.push_back(ParseDataSourceLine(stored.Strings(i)));
    for (int i = 0; i < lines.Count(); ++i) {
        // Only the first two commas split the line, so "A,3,b,c" has the name "A", flags 3 and the
        // title "b,c". Flags that are not a number become 0.
        std::string rest = lines.Strings(i);
        KyObject entry;
        entry.Name = FetchToken(rest, ",");
        entry.Flags = StrToIntDef(FetchToken(rest, ","), 0);
        entry.Title = rest;
        // An entry with the same name and title is replaced and moves to the end, so installing
        // twice adds no duplicate. With "A,1,T" stored and "A,3,T" given, only "A,3,T" remains.
        std::erase_if(entries, [&entry](const KyObject& old) {
            return old.Name == entry.Name && old.Title == entry.Title;
        });
        entries.push_back(entry);
    }
    TStringList out;
    for (const KyObject& entry : entries)
        out.Add(entry.Name + "," + IntToStr(entry.Flags) + "," + entry.Title);
    RegWriteList(HKEY_LOCAL_MACHINE, key, out);
    RegWriteList(AppRootKey, key, out);
}

bool TKyFilePack::Install(const std::string& file, KyDataSources& types, KySubjectArea* area) {
    // Upper-casing the extension makes "a.dll" and "a.So" count as libraries too.
    const std::string extension = AnsiUpperCase(ExtractFileExt(file));
    if (extension == ".DLL" || extension == ".SO") {
        if (RegisterServerDll(file))
            return true;
        ShowBox(GetLangString("INSTPLUG_MSG_FAIL"));
        return false;
    }
    if (!ReadHeader(file)) {
        ShowFailure(file);
        return false;
    }
    StagingGuard staging{MakeStagingFolder(GetSharedFolder())};
    if (staging.folder.empty()) {
        ShowFailure(GetSharedFolder());
        return false;
    }
    return InstallPackage(file, types, area, staging.folder);
}

bool TKyFilePack::InstallPackage(const std::string& file, KyDataSources& types, KySubjectArea* area,
                                 const std::string& staging) {
    if (!ExtractFiles(staging)) {
        ShowFailure(file);
        return false;
    }
    const std::string settingsName = FindPackedName(FileNames, "kypack.ini");
    const std::string settings = InFolder(staging, settingsName);
    // Without kypack.ini the version is empty, which sorts before "4.0" in the text comparison and
    // is refused. Past that check settingsName is therefore not empty.
    const std::string version =
        settingsName.empty() ? "" : ReadIniString(settings, "DataSources", "Version");
    if (version < "4.0") {
        ShowMessage(GetLangString("INSTPLUG_MSG_BAD_VERSION") + "  " + version);
        return false;
    }
    const std::string bad = FindBadPackSetting(settings);
    if (!bad.empty()) {
        ShowFailure(bad);
        return false;
    }

    const std::string shared = GetSharedFolder();
    // Keeps the spelling used in the package, so the exact comparison with each name below finds
    // it. Empty when there is no current area or the package holds no file for it.
    const std::string areaName = area ? FindPackedName(FileNames, area->Name + ".ini") : "";
    KyPackContents contents;
    TStringList converters, sourceLines;
    ReadIniList(settings, "Converters", converters);
    for (int i = 0; i < converters.Count(); ++i) {
        std::string description = converters.Strings(i);
        // The part before "|" is the data source line, which AddConvertersOld takes for older
        // packages; the rest is its description. Without a description, the line itself is shown.
        const std::string line = FetchToken(description, "|");
        sourceLines.Add(line);
        contents.Descriptions += (description.empty() ? line : description) + "\n";
    }
    TStringList objects;
    ReadIniList(settings, "Objects", objects);
    for (int i = 0; i < objects.Count(); ++i)
        contents.Objects.push_back(objects.Strings(i));
    for (int i = 0; i < FileNames.Count(); ++i) {
        const std::string& name = FileNames.Strings(i);
        // Every target is looked at before the question and before any move, so a link or folder
        // standing in the way refuses the package while the existing shared files are still
        // untouched.
        const DWORD target = GetLinkAttributes(InFolder(shared, name));
        if (target != INVALID_FILE_ATTRIBUTES &&
            (target & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
            ShowFailure(InFolder(shared, name));
            return false;
        }
        // The definition file is kept out of this list, so the moving loop leaves it in the
        // staging folder, where ReplaceSubjectArea reads it.
        if (name != areaName)
            contents.Files.push_back({name, target != INVALID_FILE_ATTRIBUTES});
    }
    // Only the packages of 4.5 and later put a subject area's definition in place.
    if (!areaName.empty() && version >= "4.5") {
        contents.SubjectAreaFile = areaName;
        contents.SubjectArea = area->Name;
    }
    if (!confirmation_.ConfirmPackage(contents))
        return false;

    // kypack.ini stays in the staging folder until the end: it is read again below.
    for (const KyPackContents::File& packed : contents.Files) {
        if (packed.Name == settingsName)
            continue;
        if (!MoveFileExA(InFolder(staging, packed.Name), InFolder(shared, packed.Name),
                         MOVEFILE_REPLACE_EXISTING)) {
            ShowFailure(InFolder(shared, packed.Name));
            return false;
        }
    }
    // One failed library does not stop the others from being tried, but it keeps the document
    // types, subject area and file types from being added. The files already moved stay in place.
    bool registered = true;
    for (const std::string& object : contents.Objects) {
        if (!RegisterServerDll(InFolder(shared, object))) {
            ShowFailure(InFolder(shared, object));
            registered = false;
        }
    }
    bool installed = registered;
    if (registered) {
        // A 4.2 package adds its converters to the registry list. From 4.5 on, the document types
        // come from kypack.ini and are merged into the caller's types, and only those packages
        // replace a subject area or register file types.
        if (version < "4.5") {
            AddConvertersOld(sourceLines);
        } else {
            KyDataSources added;
            added.LoadFromIni(settings);
            types.MergeFrom(added);
            // A failed replacement still lets the file types be registered, but Install then
            // returns false and shows no success message.
            if (!areaName.empty() && !ReplaceSubjectArea(InFolder(staging, areaName), *area)) {
                ShowFailure(areaName);
                installed = false;
            }
            RegisterFileTypes(settings);
        }
    }
    // The settings file is moved after a failed registration too, and whether this move succeeds
    // does not change the result.
    MoveFileExA(settings, InFolder(shared, settingsName), MOVEFILE_REPLACE_EXISTING);
    if (installed)
        ShowBox(GetLangString("INSTPLUG_MSG_OK"));
    return installed;
}
