// The fields a converter's record holds besides the document's text: its file name and
// folder from the path, and the file's last-write date and time, size and day number; how a
// converter adds them, and the guard its select handler runs in.
#pragma once

#include "platform/win/MessageSink.h"

#include <exception>
#include <string>

class KyRecBlock;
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

// Where SIZE stands against DT in a converter's record. Each converter keeps its own order:
// the HTML and text converters put DT first.
enum class KyFieldOrder { SizeBeforeDT, DTBeforeSize };

// Adds NAME, FOLDER, DATE, TIME, then SIZE and DT in the given order.
void AddDocumentFields(KyRecBlock& record, const KyDocumentFields& fields, KyFieldOrder order);

// Runs a converter's select handler for the document at path. An exception it throws is logged
// as "<kind> <path> cannot be converted: <why>" and answers 0, so none reaches the engine.
template <class Convert>
int ConvertGuarded(const std::string& kind, const std::string& path, Convert&& convert) {
    try {
        return convert();
    } catch (const std::exception& error) {
        PlatformLog(kind + " " + path + " cannot be converted: " + error.what());
        return 0;
    }
}
