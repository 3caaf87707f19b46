// The folder sources of a picture program, played by the test server's listing sources: the
// rows a listing answers come from a file written here, and the ProgIDs of the file-system and
// network sources name the listing classes. For programs that draw forms over folders that do
// not depend on the machine.
#pragma once

#include "kernel/KyRegistryUtils.h"
#include "platform/com/ComRuntime.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestServer.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

inline void WriteMachineList(const std::string& key, const std::vector<std::string>& lines) {
    TStringList list;
    for (const std::string& line : lines)
        list.Add(line);
    RegWriteList(HKEY_LOCAL_MACHINE, key, list);
}

// listing: "<source>\t<type asked>\t<name asked>\tDesc\tType\tData1\tData2" lines. False when
// the test server cannot be registered.
inline bool UseListingSources(const TempProgramFolder& folder, const std::string& listing) {
    folder.WriteFile("listing.txt", listing);
    setenv("KESTRO_TEST_LISTING", folder.Path("listing.txt").c_str(), 1);
    if (FAILED(RegisterTestServer()))
        return false;
    for (const auto& [progId, fake] :
         {std::pair{"KyFiles", "KyTestFolders"}, std::pair{"KyNetwork", "KyTestNetwork"}}) {
        CLSID clsid;
        if (SUCCEEDED(CLSIDFromProgID(fake, &clsid)))
            RegWriteString(HKEY_CLASSES_ROOT, std::string(progId) + "\\CLSID", "",
                           StringFromCLSID(clsid));
    }
    return true;
}
