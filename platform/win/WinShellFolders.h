// The shell's folders and its icons. The personal folder is the user's XDG documents folder
// unless the registry says otherwise; the shell's icons are the image files of the icon set in
// the program folder, found by number through that folder's index Icons.ini.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

inline constexpr int CSIDL_PERSONAL = 0x0005;

// The personal folder (CSIDL_PERSONAL): the value "Personal" of the key
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders" of HKEY_CURRENT_USER.
// When it is missing, the default is written there first, as the shell keeps that key: the
// Windows form of XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config by default),
// else of $HOME/Documents. FALSE for another folder, or when the default has no Windows form.
BOOL SHGetSpecialFolderPathA(std::string& path, int folder);

// The full path of a folder named below the personal folder relative to that folder's parent
// ("Documents\Reports" for "C:\Users\Ann\Documents\Reports"), the personal folder given in
// full. Empty when the name does not start with the personal folder's own name followed by a
// backslash or the end, or when that name is empty or holds a character Windows forbids.
std::string BelowPersonalFolder(const std::string& personal, const std::string& name);
// The same below this user's personal folder; empty also when there is none.
std::string BelowPersonalFolder(const std::string& name);

// The folder of the shell's icons, in Windows form: <program folder>\Icons, the program folder
// being $KESTRO_PROGRAM_DIR when set, else the folder of the running program. Empty with the
// last error set when it has no Windows form.
std::string GetSystemDirectoryA();

inline constexpr int SMALL_ICON_SIZE = 16;
inline constexpr int LARGE_ICON_SIZE = 32;

// An icon as the shell hands it out: the image file that shows it (Windows form) and its size in
// pixels.
struct SHELL_ICON {
    std::string ImageFile;
    int Width = 0;
    int Height = 0;
};

// The icon of number index in the file, into large and small (either may be null); gives the
// number of icons filled in. A PNG or ICO image file holds icon 0 only. Any other name is looked
// up in the index Icons.ini of its folder: section [<file name>] (Shell32.dll for the shell's
// own icons), key <index>, value the name of a PNG or ICO image file of that folder. The set
// holds one size of each image, so the large and the small icon show the same file.
UINT ExtractIconExA(const std::string& file, int index, SHELL_ICON* large, SHELL_ICON* small);
