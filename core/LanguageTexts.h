// Language texts: every user-visible text is fetched by key from the chosen language file,
// with English.lng as the fallback. A line "key=value" defines a key (everything before the
// first "=", blanks included); keys ignore case; the first definition wins.
#pragma once

#include <string>
#include <unordered_map>

// The chosen file's path; empty until the application interface chooses the language.
extern std::string LanguageFile;
// The font charset of the language (DEFAULT_CHARSET, 1, until the file names one).
extern int LanguageCharset;

// Loads the chosen file, then English.lng of the program folder behind it (unless the
// chosen file is that one), once per process. Called on the main thread before any other
// thread asks for a text.
void LoadLanguage();
bool LanguageLoaded();
// Forgets the loaded texts and the chosen file, so a test starts from a fresh process state.
void UnloadLanguage();

// The key's text, unquoted, with every backslash-n pair made a line feed; empty when no file
// defines the key. Before any file is chosen, English.lng is read afresh for the call.
std::string GetLangString(const std::string& key);

// The key's text as it stands (no unquoting, no line feeds), as forms take it.
std::string GetLangText(const std::string& key);

// Every key of one language file, upper-cased, with its text as GetLangString gives it; the
// first definition of a key wins. Empty when the file cannot be read.
std::unordered_map<std::string, std::string> ReadLanguageFile(const std::string& file);

// The charset number a Windows font charset name stands for (any case), or -1.
int CharsetFromName(const std::string& name);
