// A program folder with a small subject area "Test" (fields NAME, TXT, DD, KEY, SIZE) and its
// dictionary, registered in the test registry, and the test COM servers registered, so a
// kernel can create and use zones.
#pragma once

#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/com/ComRuntime.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/WinPaths.h"
#include "tests/support/TempProgramFolder.h"

#include <stdexcept>
#include <string>

inline const char* const kTestInitText =
    "Vendor=Ombrelux\nName=Intranet Kestrova\nVersion=4.5.0\nUserRegKey=HKLM";

// Writes the subject area and dictionary, the registry lists and the program key's Path,
// registers the test servers, and points ProgramDir and DefaultDBPath into the folder.
inline void SetUpTestZones(const TempProgramFolder& folder) {
    folder.WriteFile("SubjectAreas/Test.ini",
                     "[SubjectArea]\r\nTitle=Test documents\r\nDictionary=Dict\r\n"
                     "[Recs]\r\nCount=5\r\nDefaultRec=TXT\r\n"
                     "Data0=1,1,RF_INDEX|RF_STORE,NAME,Name\r\n"
                     "Data1=2,2,RF_INDEX|RF_STORE,TXT,Text\r\n"
                     "Data2=3,0,RF_STORE,DD,Descriptor\r\n"
                     "Data3=4,3,RF_INDEX|RF_NOTPARSE,KEY,Key\r\n"
                     "Data4=5,0,RF_STORE,SIZE,Size\r\n"
                     "[Indexes]\r\nCount=1\r\nData0=0,1,RF_INDEX,NAME,Name\r\n"
                     "[ExtraInfo]\r\nSortRecs=NAME,SIZE\r\n");
    folder.WriteFile("Dict/Dict.ini", "[Dictionary]\r\nMinWordLen=1\r\nMaxWordLen=19\r\n"
                                      "WildChar=*\r\nAllowDelimiters=-\r\n");
    folder.WriteFile("Dict/wrdstop.wrd", "THE\r\nAND\r\n");
    folder.WriteFile("Dict/wrdexept.wrd", "NEWS\r\n");
    folder.WriteFile("Dict/wrdend.wrd", "ING\r\nS\r\n");
    folder.MakeDir("zones");
    ProgramDir = folder.WinPath();
    DefaultDBPath = folder.WinPath("zones");
    const std::string key = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0";
    RegWriteString(HKEY_LOCAL_MACHINE, key, "Path", ProgramDir);
    TStringList areas;
    areas.Add("Test");
    RegWriteList(HKEY_LOCAL_MACHINE, key + "\\SubjectAreas", areas);
    std::string serverPath;
    if (!LinuxPathToWin(KESTRO_TEST_SERVER, serverPath) ||
        RegisterServerLibrary(serverPath) != S_OK)
        throw std::runtime_error("cannot register the test server");
}
