// The program definition: process-wide values naming the program and locating its settings
// and files. The program entry sets ProgramDir; LoadProgramDefinition (the kernel's first
// step) sets the rest from the kernel init text. Written on the main thread at start-up,
// read by every thread afterwards. The shared library keeps its own copy.
#pragma once

#include "platform/win/WinRegistry.h"

#include <string>

extern std::string AppVendor;
extern std::string AppName;
extern std::string AppVersion;
extern std::string KernelInitText;
extern std::string ProgramDir; // without a trailing backslash
extern std::string DefaultDBPath;
extern HKEY AppRootKey; // null until the init text is read

// The product's home page, opened from the About box and the Help menu.
inline constexpr char AppHomePage[] = "https://www.ombrelux.example/kestrova/";

// Set by the application interface. The stop flag belongs to the main thread's loops: a
// preview, an indexing run or a folder-tree fill tests it between steps.
extern bool ProcessStopFlag;
extern bool DebugFailedFiles; // the data module writes FailedFiles.log
extern bool DebugDescList;    // each preview writes DescList.txt
extern bool DebugRequests;    // the HTTP server dumps requests and page data

// The value of a key in a key=value text: the text after the first "=" of the first line
// (lines end at CR or LF) whose part before the "=" equals the key, ignoring case.
std::string InitTextValue(const std::string& text, const std::string& key);

// Reads the kernel init text: AppVendor, AppName, AppVersion, KernelInitText, AppRootKey
// (HKEY_CURRENT_USER only for UserRegKey exactly "HKCU"), then ProgramDir from the program
// key's Path under HKEY_LOCAL_MACHINE when that value is set. True when vendor, name and
// version are all given, so the kernel may go on to load its registry lists.
bool LoadProgramDefinition(const std::string& initText);

// "SOFTWARE\<vendor>\<name>\<version>".
std::string ProgramKey();
