// The registered description of a file type, as the desktop's MIME database holds it
// (shared-mime-info: mime/globs2 and mime/<media>/<subtype>.xml under $XDG_DATA_HOME and
// each folder of $XDG_DATA_DIRS, the first folder first): the type whose "*.<extension>"
// glob weighs most, then that type's comment in the language asked for. The database is
// read as data from outside: a type name that could leave its folder is not followed, and a
// comment with no Windows-1251 form is not given.
#pragma once

#include <string>

// The description of the extension's type (extension with its dot, any case), in the
// language of that code ("ru", as the comments' xml:lang writes it) when the database has it,
// else the untranslated one; empty when the database knows no type for the extension.
std::string FileTypeDescription(const std::string& extension, const std::string& language);
