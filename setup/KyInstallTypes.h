// The installer's document types: the program-wide DataSources list with the shipped
// listing sources and converters, their extensions, the file classes and icons of those
// extensions, and the types' description files in the shared folder.
#pragma once

// Adds only the types the list does not name yet and the files that are missing.
bool InstallDocumentTypes();
