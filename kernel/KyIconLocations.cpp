/*
 * Finds the text that tells where an icon lives and turns such a text into a picture. The lookups
 * go through the registry, or build a Shell32.dll location from the system folder, and give back a
 * file, a comma and a number. LoadIconToImage takes that text apart again, and AddIconToImageList
 * keeps the loaded pictures. The image list and its cache must grow in step, because a line's
 * position in the cache serves as the image's index.
 */
#include "kernel/KyIconLocations.h"

#include "kernel/KyFileUtils.h"
#include "kernel/KyRegistryUtils.h"
#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"
#include "platform/com/ComRuntime.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/FileTypeNames.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinShellFolders.h"

namespace {

constexpr size_t kMaxSystemFolder = 500;
constexpr size_t kMaxIconNumberText = 1000;

} // namespace

std::string GetFileTypeName(const std::string& extension, const std::string& language) {
    // On Linux the desktop registers a type's description in its MIME database.
    const std::string name = FileTypeDescription(extension, language);
    return name.empty() ? "Document" : name;
}

std::string GetSystemFolder() {
    std::string folder = GetSystemDirectoryA();
    // A path of 499 characters passes and one of 500 is refused. The log line shows just its first
    // 80 characters.
    if (folder.size() < kMaxSystemFolder)
        return folder;
    PlatformLog("The icon folder " + folder.substr(0, 80) + "... is longer than " +
                std::to_string(kMaxSystemFolder - 1) + " characters: no shell icon is found");
    return {};
}

std::string ShellIconLocation(int number) {
    return GetSystemFolder() + "\\Shell32.dll," + IntToStr(number);
}

std::string ProgIDIconLocation(const std::string& progId) {
    CLSID clsid;
    if (SUCCEEDED(CLSIDFromProgID(progId, &clsid))) {
        // The class's own bitmap wins over DefaultIcon; a missing or empty value falls through to
        // the read below.
        std::string bitmap = RegReadString(
            HKEY_CLASSES_ROOT, "CLSID\\" + StringFromCLSID(clsid) + "\\ToolboxBitmap32", "");
        if (!bitmap.empty())
            return bitmap;
    }
    return RegReadString(HKEY_CLASSES_ROOT, progId + "\\DefaultIcon", "");
}

std::string GetFileIconLocation(const std::string& fileName) {
    const std::string extension = ExtractFileExt(fileName);
    // The lookup takes two steps: the extension's key names a class, and the class's DefaultIcon
    // holds the location. Without an extension the first step is skipped, since an empty key name
    // would address the root itself.
    const std::string className =
        extension.empty() ? std::string() : RegReadString(HKEY_CLASSES_ROOT, extension, "");
    if (className.empty())
        return ShellIconLocation(1);
    return ExpandEnvText(RegReadString(HKEY_CLASSES_ROOT, className + "\\DefaultIcon", ""));
}

bool LoadIconToImage(TPicture& picture, TColor colour, const std::string& location) {
    // A comma in the first two characters belongs to the file's name, never to a number.
    const size_t comma = location.rfind(',');
    const bool numbered = comma != std::string::npos && comma >= 2;
    // Text after the comma that is no number counts as icon 0.
    const int number =
        numbered ? StrToIntDef(location.substr(comma + 1, kMaxIconNumberText), 0) : 0;
    // The quotes come off after the number is cut, so "C:\a.dll",3 gives the file C:\a.dll and the
    // number 3.
    const std::string file = Unquote(numbered ? location.substr(0, comma) : location);
    SHELL_ICON large, small;
    if (ExtractIconExA(file, number, &large, &small) == 0)
        return false;
    // The picture is touched only after the icon was found, so a failed load leaves it as it was.
    const bool wide = picture.Width > SMALL_ICON_SIZE;
    picture.IconFile = wide ? large.ImageFile : small.ImageFile;
    picture.IconSize = wide ? LARGE_ICON_SIZE : SMALL_ICON_SIZE;
    picture.Background = colour;
    return true;
}

int AddIconToImageList(TImageList& images, TStringList& cache, const std::string& location) {
    for (int i = 0; i < cache.Count(); ++i)
        if (AnsiSameText(cache.Strings(i), location))
            return i;
    TPicture picture;
    picture.Width = images.Width;
    picture.Height = images.Height;
    if (!LoadIconToImage(picture, clWhite, location))
        return -1;
    if (images.Count() == images.AllocBy)
        ++images.AllocBy;
    // Both lists are extended together, and only after a successful load; adding to one alone
    // would shift the index of each later icon.
    images.Add(picture);
    cache.Add(location);
    return images.Count() - 1;
}
