/*
 * Answers a select request with rows for drives, folders and files. The constructor installs
 * OnSelect, which reads the request's type and name from the engine and takes one of three routes:
 * the root list, a path with a drive letter, or a path resolved below the personal folder. The
 * last two meet in ListFolder, which walks the folder through FolderWalkListing and lets
 * FolderWalkGuard turn away places the walk must not enter. A row is a run of AddField calls on
 * the engine, and SetComplete ends the answer.
 */
#include "DataSources/KyFilesImpl.h"

#include "DataSources/KyFileDateTime.h"
#include "kernel/KyIconLocations.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/FolderWalkGuard.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinDrives.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"
#include "platform/win/WinShellFolders.h"

#include <cstdint>

namespace {

// "C:\" and "C:\Docs" both take a name without doubling the backslash.
std::string JoinPath(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

// Called with the error of a failed listing. A folder starting with two backslashes counts as a
// share path, whose missing folder may also mean a missing mount point, so the wording differs
// there.
void LogUnlisted(const std::string& folder, DWORD error) {
    const bool unc = folder.compare(0, 2, "\\\\") == 0;
    std::string why;
    switch (error) {
    case ERROR_BAD_NETPATH:
        why = "its share is not mounted on this machine";
        break;
    case ERROR_PATH_NOT_FOUND:
        why = unc ? "the folder, or the mount point of its share, is not there"
                  : "the folder is not there";
        break;
    case ERROR_ACCESS_DENIED:
        why = "access is denied";
        break;
    case ERROR_INVALID_NAME:
        why = "the path is not a valid folder name";
        break;
    default:
        why = "error " + std::to_string(error);
        break;
    }
    PlatformLog("Nothing is listed in " + folder + ": " + why);
}

// An empty string stands for "the shell names no such folder".
std::string PersonalFolderPath() {
    std::string path;
    return SHGetSpecialFolderPathA(path, CSIDL_PERSONAL) ? path : std::string();
}

// "C:\Users\Docs" gives "Docs", a path without a backslash comes back whole, and one that ends in
// a backslash gives an empty string.
std::string LastPathPart(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 0 means the drive is not to be listed: ListDrives skips such a letter.
int DriveIcon(UINT type) {
    switch (type) {
    case DRIVE_REMOVABLE:
    case DRIVE_FIXED:
        return 8;
    case DRIVE_REMOTE:
        return 9;
    case DRIVE_CDROM:
        return 11;
    default:
        return 0;
    }
}

} // namespace

// The handler keeps a bare this pointer, so it must not be called after this object is gone. Its
// data set argument is ignored because OnSelect reads the request from engine_.
KyFilesImpl::KyFilesImpl() : KyEngineClass<KyDescDataSource>(18) {
    engine_.SetSelectHandler([this](KyDataSet*) { return OnSelect(); });
}

// Returns 0, without marking the engine complete, when a request lacks its type or name. Otherwise
// it returns 1 even if no row was added, so an empty or unreadable folder is a complete, empty
// answer.
int KyFilesImpl::OnSelect() {
    const std::string& name = engine_.RequestName();
    const std::string& type = engine_.Type();
    if (type == "ROOT" && name.empty()) {
        ListDrives();
    } else {
        if (type.empty() || name.empty())
            return 0;
        // Any other type is taken as the list of wanted extensions, for example ".DOC|.TXT|".
        const bool folderMode = type == "DIRECTORY" || type == "ROOT";
        // The first colon must be the second character: "C:\Docs" is used as it stands, while
        // "Docs\Letters" is looked for below the personal folder.
        if (name.find(':') == 1)
            ListFolder(engine_, name, type, folderMode);
        else
            ListPersonalPath(name, type, folderMode);
    }
    engine_.SetComplete(true);
    return 1;
}

void KyFilesImpl::ListDrives() {
    AddPersonalFolder();
    const DWORD drives = GetLogicalDrives();
    // Bit 0 of the mask is drive A, so C tests bit 2 (mask 4). A and B are left out.
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if ((drives & (DWORD{1} << (letter - 'A'))) == 0)
            continue;
        const int icon = DriveIcon(GetDriveTypeA(std::string(1, letter) + ":\\"));
        if (icon == 0)
            continue;
        engine_.AddField("Desc", std::string("(") + letter + ":)");
        engine_.AddField("Type", "DIRECTORY");
        engine_.AddField("Data1", ShellIconLocation(icon));
    }
}

void KyFilesImpl::AddPersonalFolder() {
    std::string part = LastPathPart(PersonalFolderPath());
    // Mended: a name the kernel's commands cannot carry is never offered as a root.
    if (IsForbiddenFileName(part)) {
        PlatformLog("The personal folder is not offered: its name \"" + part +
                    "\" holds a character Windows forbids");
        // Only the name is cleared. The row is still added, so the first root row remains the
        // personal folder's, with an empty Desc.
        part.clear();
    }
    engine_.AddField("Desc", part);
    engine_.AddField("Type", "DIRECTORY");
    engine_.AddField("Data1", ShellIconLocation(20));
}

void KyFilesImpl::ListPersonalPath(const std::string& name, const std::string& types,
                                   bool folderMode) {
    const std::string folder = BelowPersonalFolder(name);
    if (!folder.empty())
        ListFolder(engine_, folder, types, folderMode);
}

void KyFilesImpl::ListFolder(KyDescDataSource& engine, const std::string& folder,
                             const std::string& types, bool folderMode) {
    // The folder itself is checked before it is read; the same guard later checks the entries
    // against it.
    const FolderWalkGuard guard(folder);
    if (guard.CheckFolder() != FolderWalkGuard::Admitted) {
        PlatformLog("Nothing is listed in " + folder +
                    ": it lies in the kernel's own view of the system (/proc, /sys, /dev, /run)");
        return;
    }
    FolderWalkListing listing;
    if (!listing.List(IncludeTrailingBackslash(folder))) {
        // Read at once, before another call can replace the error. The two codes let through
        // silently mean only that there is nothing to list.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
            LogUnlisted(folder, error);
        return;
    }
    // Rows carry the name as it was requested, not the resolved folder, which differs for a path
    // below the personal folder.
    const std::string& requested = engine.RequestName();
    const std::string folderIcon = folderMode ? ShellIconLocation(3) : std::string();
    for (size_t entry = 0; entry < listing.Entries().size(); ++entry) {
        // A reference into the listing, not a copy, so the size and date that CanOpenForReading
        // refreshes are the ones the row gets.
        const WIN32_FIND_DATAA& data = listing.Entries()[entry].Data;
        const std::string& name = data.cFileName;
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The dot test drops "." and ".." along with dot-named entries. The hidden and system
        // attributes drop files only; a folder with them is still listed.
        if (name.empty() || name[0] == '.' ||
            (!isFolder &&
             (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0))
            continue;
        const std::string path = JoinPath(folder, name);
        std::string ext;
        if (!isFolder) {
            if (folderMode)
                continue;
            // "report.doc" becomes ".DOC" and is sought as ".DOC|"; the bar keeps it from matching
            // ".DOCX|". A file without an extension is sought as ".|".
            ext = AnsiUpperCase(ExtractFileExt(name));
            if (ext.empty())
                ext = ".";
            if (types.find(ext + "|") == std::string::npos)
                continue;
        }
        // Comes after the filters, so only entries that would become rows are checked and logged.
        // Here continue moves on to the next entry, while break just leaves the switch.
        switch (guard.CheckEntry(listing.Entries()[entry])) {
        case FolderWalkGuard::LeadsBack:
            PlatformLog("Skipped " + path + ": it leads back to a folder it lies in");
            continue;
        case FolderWalkGuard::KernelView:
            PlatformLog("Skipped " + path + ": it leads into the kernel's own view of the system");
            continue;
        case FolderWalkGuard::Admitted:
            break;
        }
        engine.AddField("Name", requested);
        if (isFolder) {
            engine.AddField("Desc", folderMode ? name : path);
            engine.AddField("Type", "DIRECTORY");
            engine.AddField("Data1", folderIcon);
            if (!folderMode)
                engine.AddField("Data2", std::string());
        } else {
            // Asked first: on a share the answer also brings the size and date up to date.
            const bool readable = listing.CanOpenForReading(entry);
            engine.AddField("Desc", path);
            engine.AddField("Type", ext);
            // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. Widening
            // before the shift keeps the high half from being lost.
            engine.AddField(
                "Data1", std::to_string((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow));
            // A file that cannot be read gets no date, as when its open failed, so an update
            // does not keep its stored document.
            engine.AddField("Data2",
                            readable ? FileDateTimeText(data.ftLastWriteTime) : std::string(" "));
        }
    }
}
