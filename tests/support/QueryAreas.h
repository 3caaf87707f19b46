// Subject areas for the query tests: the fields of a document (NAME, TITLE, TXT, SIZE, DATE)
// and a dictionary of stop words, endings and the Cyrillic letters Ё and ё, in a program
// folder of the test's own. Texts are written in UTF-8 and read in 1251.
#pragma once

#include "kernel/Appdef.h"
#include "kernel/KySubjectArea.h"
#include "tests/support/AnsiText.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The subject area <name> with its dictionary Dict<name>: Flags as given, MinWordLen 2,
// MaxWordLen 19, WildChar *, "-" inside words, Ё and ё as letters.
inline std::unique_ptr<KySubjectArea> MakeQueryArea(const TempProgramFolder& folder,
                                                    const std::string& name, int flags = 0) {
    const std::string dict = "Dict" + name;
    folder.WriteFile("SubjectAreas/" + name + ".ini",
                     "[SubjectArea]\r\nTitle=Query documents\r\nDictionary=" + dict +
                         "\r\n[Recs]\r\nCount=6\r\nDefaultRec=TXT\r\n"
                         "Data0=1,1,RF_INDEX|RF_STORE,NAME,Name\r\n"
                         "Data1=2,1,RF_INDEX|RF_STORE,TXT,Text\r\n"
                         "Data2=3,1,RF_INDEX|RF_STORE,TITLE,Title\r\n"
                         "Data3=4,0,RF_STORE,SIZE,Size\r\n"
                         "Data4=5,0,RF_STORE,DATE,Date\r\n"
                         "Data5=6,0,RF_STORE|RF_DATADESC,DD,Descriptor\r\n"
                         "[Indexes]\r\nCount=1\r\nData0=0,1,RF_INDEX,WORDS,Words\r\n"
                         "[ExtraInfo]\r\nSortRecs=NAME,SIZE,DATE\r\nEx=TITLE,NAME\r\n");
    folder.WriteFile(dict + "/Dict.ini", "[Dictionary]\r\nMinWordLen=2\r\nMaxWordLen=19\r\nFlags=" +
                                             std::to_string(flags) +
                                             "\r\nWildChar=*\r\nAllowDelimiters=-\r\n"
                                             "AllowSymbols=" +
                                             Cp1251("Ёё") + "\r\n");
    folder.WriteFile(dict + "/wrdstop.wrd", "THE\r\nAND\r\nOF\r\n");
    folder.WriteFile(dict + "/wrdexept.wrd", "NEWS\r\n");
    folder.WriteFile(dict + "/wrdend.wrd", "ING\r\nS\r\n");
    ProgramDir = folder.WinPath();
    auto area = std::make_unique<KySubjectArea>(name);
    EXPECT_EQ(area->Load(), 1) << name;
    area->Words()->MaxWordLen = 19;
    return area;
}
