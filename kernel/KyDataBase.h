// The store of one search zone: a folder with database.ini, the record store's files and the
// index server's files. Reads and writes [DataBase], keeps the zone's statistics, creates and
// removes the folder, and opens the zone's two sources, "Storage" and "Server".
#pragma once

#include "kernel/KyDataSource.h"
#include "kernel/KyDbStat.h"
#include "kernel/KyRecBlock.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class KyDataBase : public KyObject {
public:
    // Loads database.ini when a path is given; Status 259 when that fails.
    explicit KyDataBase(const std::string& iniPath);
    ~KyDataBase();

    // 0 with Status 4096 when Name or SubjectArea is missing.
    int Load(const std::string& iniPath);
    // Writes [DataBase] and the two lists; nothing when database.ini does not exist.
    int SaveIni();
    // A new zone <parent>\<name> (DefaultDBPath when parent is empty): 4096 for a name that
    // is not one plain folder name; 258 when the folder cannot be made, or exists and is
    // neither empty nor a zone's (nothing is deleted then); 259 when the sources fail.
    int Create(const std::string& name, const std::string& parentFolder, const std::string& title,
               const std::string& server, const std::string& subjectArea);
    // <parent>\<name>, or <DefaultDBPath>\<name> without a parent.
    static std::string FolderFor(const std::string& name, const std::string& parentFolder);
    // Tells the index server, then RemoveFiles; the result is the index server's answer.
    int Drop();
    // Deletes the zone's own files (each one that cannot be deleted is logged) and then, when
    // asked, the folder when nothing else is left in it. A folder that is a link loses the
    // link alone.
    void RemoveFiles(bool removeFolder = true);
    int OpenSources();
    // 1, or 0 when a source could not close cleanly: what it held since its last clean close
    // is then not on disk. The switched documents become active or deleted (in order) once
    // the store's sort indexes and the index server's words are on disk, before the store
    // closes: a kill at any moment leaves either the documents before the close or those after.
    int CloseSources(const std::vector<std::pair<int, bool>>& switched = {});
    // "Storage" or "Server" (exact), else none.
    KyDataSource* GetSource(const std::string& name) const;
    int64_t FolderSize() const;
    // An update's statistics: the counts summed, the folder size and the time taken anew.
    int SetStatistics(const KyDbStat& stat);

    std::unique_ptr<KyDataSource> ServerSource;
    std::unique_ptr<KyDataSource> StorageSource;
    std::string Server;
    std::string SubjectArea;
    std::string Folder;
    KyDbStat Stat;
    std::unique_ptr<KyRecBlock> DescInclude;
    std::unique_ptr<KyRecBlock> DescExclude;
    bool SourcesOpen = false;
    std::string IniPath;
    // Create made the folder (it did not take over an existing one).
    bool FolderMade = false;

private:
    int TellServer(int command);
};

// The names of the files a zone writes directly in its folder: database.ini, database.log,
// the record store's index, index.new and Stor_<n>.CNK, the sort indexes <field>.srec and
// <field>.sidx, the index server's Block_<n>.IND, .CNK and .JNL and Postings.KYP, the data
// module's Positions.KYP, and the temporaries renamed over database.ini, the sort indexes,
// Postings.KYP and Positions.KYP. Names as written,
// case and all. No other file of a zone folder is ever deleted.
bool IsZoneFileName(std::string_view name);
// Deletes the zone's files directly in folder; links among them are unlinked, never followed.
// Every other entry is kept and logged, but names beginning with "." are passed over. 1, or
// 0 when the folder cannot be listed or a file of the zone could not be deleted (logged).
int DeleteZoneFiles(const std::string& folder, const std::string& zoneName);

// A zone name is one plain folder name: no separator, drive colon, "..", control character
// or anything the file layer would refuse.
bool IsPlainZoneName(const std::string& name);
// A name a zone may be given or attached under: a plain folder name without "[", "]", ","
// or "$", which ini lists, the accounts file and the command protocol take as separators.
bool IsUsableZoneName(const std::string& name);
// Whether a command's status on a zone tells that the zone's files are damaged: the record
// store's 513, 516 and 517, the index server's 80.
bool IsZoneDamage(int status);
// Why the database.ini at the path gives no zone (missing, unreadable, empty, no [DataBase]
// section, no Name or no SubjectArea); empty when it gives one.
std::string ZoneIniFault(const std::string& iniPath);

using KyDataBaseAdapter = KyClassAdapter<KyDataBase>;
