// A MIME database of the desktop's form in a test's own folder: the globs of the types it
// knows and each type's comments by language, so that file type names never come from the
// host's installed data.
#pragma once

#include "tests/support/TempProgramFolder.h"

#include <string>
#include <utility>
#include <vector>

struct MimeType {
    std::string type;               // "application/x-letter"
    std::vector<std::string> globs; // "50:*.ltr" lines without the type
    // Language code (empty for the untranslated one) and comment, in UTF-8.
    std::vector<std::pair<std::string, std::string>> comments;
};

// Writes mime/globs2 and the types' files under the relative folder (by default the folder
// TempProgramFolder names as XDG_DATA_HOME).
inline void WriteMimeDatabase(const TempProgramFolder& folder, const std::vector<MimeType>& types,
                              const std::string& dataFolder = "data") {
    std::string globs = "# made by the test\n";
    for (const MimeType& type : types) {
        for (const std::string& glob : type.globs) {
            const size_t colon = glob.find(':');
            globs += glob.substr(0, colon) + ":" + type.type + ":" + glob.substr(colon + 1) + "\n";
        }
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mime-type "
                          "xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\" "
                          "type=\"" +
                          type.type + "\">\n";
        for (const auto& [language, comment] : type.comments)
            xml += language.empty()
                       ? "  <comment>" + comment + "</comment>\n"
                       : "  <comment xml:lang=\"" + language + "\">" + comment + "</comment>\n";
        xml += "</mime-type>\n";
        folder.WriteFile(dataFolder + "/mime/" + type.type + ".xml", xml);
    }
    folder.WriteFile(dataFolder + "/mime/globs2", globs);
}
