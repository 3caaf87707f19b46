// Icon locations: where the registry says the icon of a file type or of a COM class is ("a
// file, a comma and an icon number"), and their pictures in image lists kept free of duplicates.
#pragma once

#include "platform/vcl/TImageList.h"

#include <string>

class TStringList;

// The description of a file type (extension with its dot) as the desktop's MIME database
// gives it, in the language of that code ("ru") where the database has one; "Document" when
// the database knows no type for the extension.
std::string GetFileTypeName(const std::string& extension, const std::string& language = "");
// The folder of the shell's icons, in Windows form; empty when longer than 500 characters.
std::string GetSystemFolder();
// GetSystemFolder() + "\Shell32.dll," + number.
std::string ShellIconLocation(int number);
// The class's ToolboxBitmap32, else the ProgID's DefaultIcon, else empty.
std::string ProgIDIconLocation(const std::string& progId);
// The icon of the file's type, environment variables expanded; ShellIconLocation(1) when its
// extension has no class, empty when the class has no icon.
std::string GetFileIconLocation(const std::string& fileName);
// Draws the location's icon over the colour at the picture's top left: the large icon when the
// picture is wider than a small icon, else the small one. False when no icon was found.
bool LoadIconToImage(TPicture& picture, TColor colour, const std::string& location);
// The image index of the location's icon, added once: the cache holds the location of image i
// in line i (compared without regard to case). -1, and nothing cached, when it cannot be loaded.
int AddIconToImageList(TImageList& images, TStringList& cache, const std::string& location);
