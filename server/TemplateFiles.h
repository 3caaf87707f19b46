// Template files as the page engine reads them. Each read looks at the file and reads it anew
// once it changed, so an edited template shows on the next page while an unchanged one is not
// opened and read for every page.
#pragma once

#include <memory>
#include <string>

// The content of the template at the Windows path; null when it is missing, a folder, larger
// than maxBytes or unreadable.
std::shared_ptr<const std::string> ReadTemplateFile(const std::string& winPath, size_t maxBytes);

// Whether the template's real path lies inside the folder (Windows paths). The answer is kept
// while neither the file nor a folder from the folder down to it changed.
bool TemplateLiesInside(const std::string& winPath, const std::string& winFolder);
