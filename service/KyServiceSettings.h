// The service host's settings (qkyservice.ini, section SERVICE, in the service's folder) and
// its plain log QkyService.log beside it.
#pragma once

#include <string>

struct KyServiceSettings {
    std::string Folder; // the service program's folder, Windows form, with its backslash
    std::string DisplayName = "Kestrova Service";
    std::string ApplName;
    std::string ClassName;
    std::string ApplTitle;
    int Timeout = 5; // seconds between two checks of the main program
};

// Reads the settings of the folder; a Timeout that is not a whole number of at least one
// second is taken as 5, with a line in the log.
KyServiceSettings ReadServiceSettings(const std::string& folder);

// Appends the text and a line break to the log; the line is dropped when the file cannot be
// opened.
void WriteServiceLog(const std::string& folder, const std::string& text);
// Creates the log empty, or empties it.
void ResetServiceLog(const std::string& folder);
