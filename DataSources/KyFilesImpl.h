// The COM class KyFilesImpl: the file-system source. It lists the roots (the personal folder
// and the drives), the sub-folders of a folder, and in file mode the files whose extension is
// in the request's Type list, as rows of the indexing walk and the folder tree.
#pragma once

#include "DataSources/KyDescDataSource.h"
#include "DataSources/KyEngineClass.h"

#include <string>

class KyFilesImpl : public KyEngineClass<KyDescDataSource> {
public:
    KyFilesImpl();

    // The rows of one folder through the engine (the network source lists below its shares with
    // it too): in folder mode its sub-folders with their own names, else its sub-folders and
    // the files whose upper-case extension followed by "|" occurs in types, with full paths.
    static void ListFolder(KyDescDataSource& engine, const std::string& folder,
                           const std::string& types, bool folderMode);

private:
    int OnSelect();
    void ListDrives();
    void AddPersonalFolder();
    void ListPersonalPath(const std::string& name, const std::string& types, bool folderMode);
};
