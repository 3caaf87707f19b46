// Whether a path really lies inside a folder: both are resolved to their real Linux paths
// (links followed, "." and ".." applied), so neither a ".." segment nor a symbolic link can
// lead out of the folder.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

// Windows-form paths. True only for an existing entry strictly below an existing folder.
bool PathLiesInside(const std::string& winPath, const std::string& winFolder);

// A set of folders (a zone's include folders) resolved once, against which paths, the links a
// walk meets and files already open are judged on their real paths.
class RealFolderSet {
public:
    // Windows-form folders; one that names nothing here is left out.
    explicit RealFolderSet(const std::vector<std::string>& winFolders);

    // An existing entry that is one of the folders or lies below one.
    bool Holds(const std::string& winPath) const;
    // What a path is as a link: none, one whose real target the set holds, or one whose
    // target it does not hold (a link that leads nowhere too).
    enum LinkKind { NoLink, LinkInside, LinkOutside };
    LinkKind JudgeLink(const std::string& winPath) const;
    // An open file whose real path, as the system gives it for the descriptor, the set holds:
    // what is judged is the file that is read, whatever its path names by now.
    bool HoldsFile(HANDLE file) const;

private:
    bool HoldsReal(const std::string& realPath) const;

    std::vector<std::string> realFolders_;
};
