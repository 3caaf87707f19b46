// File, folder, name and size helpers shared by the kernel, the core and the control centre.
#pragma once

#include <cstdint>
#include <string>

class TStringList;

// The user's private temporary folder, with a trailing backslash.
std::string GetTempFolder();
// The path in double quotes when it holds a blank.
std::string QuotePath(const std::string& path);
// The text as a decimal whole number; -1 when it is not one.
int StrToIntSafe(const std::string& text);

inline constexpr int WALK_COUNT_SIZE = 2;
inline constexpr int WALK_DELETE = 4;
// On the files of folder + "\" + mask (platform wildcards) whose names do not begin with
// "." (folders passed over): WALK_COUNT_SIZE gives their total size; WALK_DELETE deletes
// them and gives 1, or -1 at the first that cannot be deleted.
int64_t WalkFiles(const std::string& folder, const std::string& mask, int mode);

// Appends the sub-folder names (filter "DIRECTORY") or the names without extension of the
// files whose upper-cased extension followed by "|" occurs in the filter (".LNG|").
void ListFiles(const std::string& folder, const std::string& filter, TStringList& list);

// name, or name + " 1", " 2" ..., the first the list does not hold (ignoring case).
std::string MakeUniqueName(const TStringList& list, const std::string& name);

// Every %NAME% replaced by the environment value (empty when unset or longer than 299
// characters); a "%" without its closing one is dropped.
std::string ExpandEnvText(const std::string& text);

// HKEY_CLASSES_ROOT: the extension's class and the class's DefaultIcon.
void RegisterFileIcon(const std::string& className, const std::string& extension,
                      const std::string& iconLocation);

// <CommonFilesDir>\Ombrelux Shared: document-type descriptions and plug-in package files.
std::string GetSharedFolder();

// A file name against a mask of '*' and '?' (case ignored): the whole name must be taken up,
// so "*.DOC" does not choose "X.DOCX"; "*" alone takes every name.
bool MatchMask(const std::string& name, const std::string& mask);

// "0.500 Mb", "1.0 Mb": one decimal from 1 MB up, three below; the point is ".".
std::string FormatSizeMb(int64_t bytes);
