/*
 * Checks the wording of result pages in English and Russian: plain texts, counted nouns and file
 * sizes. The lookups find their language files through the global ProgramDir, so the fixture
 * points it at a temporary folder holding the shipped files and puts the old value back
 * afterwards. Tests that need other language files aim ProgramDir at a second folder halfway
 * through, and the lookups must follow that change.
 */
#include "server/PageTexts.h"

#include "kernel/Appdef.h"
#include "tests/support/AnsiText.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PageTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"Language/English.lng", "Language/Russian.lng"})
            folder.WriteFile(file, ShippedFile(std::string("program/") + file));
        saved = ProgramDir;
        ProgramDir = folder.WinPath();
    }
    void TearDown() override { ProgramDir = saved; }

    TempProgramFolder folder;
    std::string saved;
};

TEST_F(PageTextsTest, EachTemplateFolderHasItsLanguage) {
    EXPECT_EQ(PageText("", "PAGE_NoMatch"), "No document holds all the words of the query.");
    EXPECT_EQ(PageText("ru", "PAGE_NoMatch"),
              Cp1251("Ни в одном документе нет всех слов запроса."));
    // Neither the template folder nor the key depends on letter case.
    EXPECT_EQ(PageText("RU", "page_nomatch"), PageText("ru", "PAGE_NoMatch"));
    EXPECT_EQ(PageText("de", "PAGE_NoMatch"), PageText("", "PAGE_NoMatch")) << "English behind";
    EXPECT_EQ(PageText("", "PAGE_NoSuchText"), "");

    // A language file of the administrator's own speaks for its folder; English stands behind
    // what it lacks.
    TempProgramFolder other;
    other.WriteFile("Language/English.lng", ShippedFile("program/Language/English.lng"));
    other.WriteFile("Language/Deutsch.lng",
                    "[Deutsch]\r\nPAGE_Folder=de\r\nPAGE_NoMatch=Kein Dokument\r\n");
    ProgramDir = other.WinPath();
    EXPECT_EQ(PageText("de", "PAGE_NoMatch"), "Kein Dokument");
    EXPECT_EQ(PageText("de", "PAGE_QueryEmpty"), PageText("", "PAGE_QueryEmpty"));
}

TEST_F(PageTextsTest, CountsTakeTheFormOfTheirNumber) {
    struct Case {
        int64_t n;
        std::string english, russian;
    };
    // Russian chooses by the last digits: 1, 21 and 1001 share a form, 2, 4 and 22 another, while
    // 11 to 14 and 111 take the form of 5 despite their last digit. English has its singular for 1
    // alone, not for 21. A negative count goes by its magnitude, so -1 reads as 1.
    const std::vector<Case> cases = {
        {0, "documents found", "документов найдено"},
        {1, "document found", "документ найден"},
        {2, "documents found", "документа найдено"},
        {4, "documents found", "документа найдено"},
        {5, "documents found", "документов найдено"},
        {11, "documents found", "документов найдено"},
        {12, "documents found", "документов найдено"},
        {14, "documents found", "документов найдено"},
        {21, "documents found", "документ найден"},
        {22, "documents found", "документа найдено"},
        {111, "documents found", "документов найдено"},
        {1001, "documents found", "документ найден"},
        {-1, "document found", "документ найден"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountedPageText("", "PAGE_DocumentsFound", c.n), c.english) << c.n;
        EXPECT_EQ(CountedPageText("ru", "PAGE_DocumentsFound", c.n), Cp1251(c.russian)) << c.n;
    }
    // A text with a single form serves any number, with %d replaced by it, and an empty text stays
    // empty.
    TempProgramFolder fresh;
    fresh.WriteFile("Language/Test.lng",
                    "PAGE_Folder=t\r\nPAGE_One=%d of one form\r\nPAGE_None=\r\n");
    ProgramDir = fresh.WinPath();
    EXPECT_EQ(CountedPageText("t", "PAGE_One", 7), "7 of one form");
    EXPECT_EQ(CountedPageText("t", "PAGE_None", 7), "");
}

TEST_F(PageTextsTest, SizesCarryTheirUnitInThePagesLanguage) {
    struct Case {
        int64_t bytes;
        std::string english, russian;
    };
    // Below ten units one decimal is kept, unless it is zero; from ten up the number is whole.
    // 10188 bytes are 9.949 KB and give 9.9, while 10189 are 9.9502 and round up to 10. 1024 *
    // 1024 - 41 bytes would round to 1024 KB, so they move on to 1 MB. GB is the last unit, hence
    // 5120 GB. Russian writes a decimal comma.
    const std::vector<Case> cases = {
        {0, "0 bytes", "0 байт"},
        {1, "1 byte", "1 байт"},
        {3, "3 bytes", "3 байта"},
        {1023, "1023 bytes", "1023 байта"},
        {1024, "1 KB", "1 КБ"},
        {1536, "1.5 KB", "1,5 КБ"},
        {10 * 1024 - 52, "9.9 KB", "9,9 КБ"},
        {10 * 1024 - 51, "10 KB", "10 КБ"},
        {14532, "14 KB", "14 КБ"},
        {1024 * 1024 - 41, "1 MB", "1 МБ"},
        {3 * 1024 * 1024 + 300 * 1024, "3.3 MB", "3,3 МБ"},
        {int64_t(5) << 40, "5120 GB", "5120 ГБ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SizeText("", c.bytes), c.english) << c.bytes;
        EXPECT_EQ(SizeText("ru", c.bytes), Cp1251(c.russian)) << c.bytes;
    }
}

} // namespace
