// Document-type configurations: the program-wide set of document types under the program
// key's DataSources list, and a zone's chosen (type, extension) lines in its database.ini.
// Each type keeps its extensions, the types it processes inside its own documents, its
// default inside types and its include and exclude masks in lists of their own.
#pragma once

#include "kernel/KyClassAdapter.h"
#include "kernel/KyObjects.h"
#include "platform/win/WinRegistry.h"

#include <string>

class KyDatasourceConfig : public KyObject {
public:
    explicit KyDatasourceConfig(const std::string& name);
    KyDatasourceConfig(const KyDatasourceConfig&) = delete;
    KyDatasourceConfig& operator=(const KyDatasourceConfig&) = delete;

    // Header, extensions, masks and inside types of other; its defaults only for a
    // container type.
    void Assign(const KyDatasourceConfig* other);

    KyObjects Associations;
    KyObjects Inside;
    KyObjects Default;
    KyObjects MasksInclude;
    KyObjects MasksExclude;

    // The sub-lists (inside, default, include, exclude: bits 1, 2, 4, 8) that held items when the
    // set was loaded: an administrator who empties one must see it stay empty, so those are written
    // even empty.
    int HeldAtLoad = 0;
};

class KyDataSources : public KyClassAdapter<KyDatasourceConfig> {
public:
    // An empty path loads the program-wide set (the program's hive, else HKEY_LOCAL_MACHINE,
    // copied to the program's hive); a zone folder loads its database.ini.
    explicit KyDataSources(const std::string& zonePath);
    // An empty set that loads nothing, to be filled by the copy operations.
    KyDataSources();
    ~KyDataSources();

    int LoadFromRegistry(HKEY hive);
    int LoadFromIni(const std::string& iniFile);
    void SaveToRegistry(HKEY hive);
    // False when the file could not be written (logged).
    bool SaveToIni(const std::string& iniFile);
    bool SaveActiveToIni(const std::string& zonePath);

    // Adds the other's types that are missing and assigns every one of them; saves to the
    // program's hive and to HKEY_LOCAL_MACHINE. Gives the number of types added.
    int MergeFrom(const KyDataSources& other);
    void AssignMatching(const KyDataSources& other);
    void AssignActive(const KyDataSources& other);
    bool Unplug(const std::string& type);

    KyObjects& BuildAllExtensions();
    KyObject* FindByExtension(const std::string& extension);
    // The item that now holds the extension; of another type when that one owns it already.
    KyObject* AddExtension(const std::string& type, const std::string& extension);
    bool RemoveExtension(const std::string& type, const std::string& extension);

    KyDatasourceConfig* FindConfig(const std::string& type) const;
    KyObjects* GetAssociations(const std::string& type) const;
    KyObjects* GetInside(const std::string& type) const;
    KyObjects* GetDefaults(const std::string& type) const;
    // 3 not in the set, 2 a folder-tree source, 1 a container type, 0 any other type.
    int GetTypeState(const std::string& type) const;
    std::string GetInfoValue(const std::string& type, const std::string& key) const;
    std::string GetDisplayName(const std::string& title) const;
    std::string GetIconFile(const std::string& text);
    std::string GetHelpFile(const std::string& type) const;

    // ".doc|.rtf|" of the active lines; the inside extensions of a type the same way.
    std::string GetExtensionsText() const;
    std::string GetInsideText(const std::string& type) const;
    bool MatchesMasks(const std::string& type, const std::string& fileName) const;

    KyObjects AllExtensions;
    std::string SharedFolder;
    std::string ZonePath;
    KyObjects Active;

private:
    void FoldDuplicates();
};

// One stored list line: name, ",", decimal flags, ",", title (the title may hold commas).
// A line whose flags part is empty loses its title.
KyObject ParseDataSourceLine(const std::string& line);
