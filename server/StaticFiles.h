// Which file of the templates folder a request path names. The path comes from the network,
// decoded once by the parser: a path with a zero or control byte, a ".." segment, a drive or
// any other name Windows could not hold names nothing; "/" and "\" both separate; and the
// file's real path (links resolved) must lie inside the folder's real path.
#pragma once

#include <string>

// True when the templates folder is an existing folder that holds something: otherwise the
// server serves no file and renders no template.
bool TemplatesFolderUsable();

// The Windows-form path of the regular file the request path names inside the templates
// folder ("/" and an empty path name index.htm); empty when it names none.
std::string ResolveStaticFile(const std::string& requestPath);

// True for the names that are rendered as pages (.htm, .html; any letter case).
bool IsStaticPage(const std::string& fileName);
