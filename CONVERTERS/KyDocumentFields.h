// The fields a converter's record holds besides the document's text: its file name and
// folder from the path, and the file's last-write date and time, size and day number.
#pragma once

#include <string>

struct KyDocumentFile;

struct KyDocumentFields {
    std::string Name;   // NAME: the file name with its extension
    std::string Folder; // FOLDER: without a trailing backslash, except at a root ("C:\")
    std::string Date;   // DATE: 2004.01.29
    std::string Time;   // TIME: 9:05:07
    std::string Size;   // SIZE: bytes, decimal
    std::string DT;     // DT: days since 1899-12-30
};

// From the path and what ReadDocumentFile found of the file.
KyDocumentFields DocumentFields(const std::string& path, const KyDocumentFile& document);

// From the file itself, opened but not read; false, with a log line, when it cannot be opened.
bool ReadDocumentFields(const std::string& path, KyDocumentFields& fields);
