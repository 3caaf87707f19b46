/*
 * Checks how language texts and the charset reach the components of a form, and that the language
 * files under program/Language define the keys the program uses. One fixture writes a small
 * English.lng into a temporary program folder, points LanguageFile at it and walks a sample form
 * whose component names match the keys. The other reads the source tree itself: it gathers wanted
 * keys from real forms, literal calls and subject area fields, then looks each one up in the
 * English and Russian files. Loaded language state is shared by the whole process, so both
 * fixtures unload it after a test.
 */
#include "core/LanguageForms.h"

#include "core/LanguageTexts.h"
#include "core/TFActionProcess.h"
#include "core/TFRenameDB.h"
#include "kernel/Appdef.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/MessageSink.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestAnswers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A key is built from the form's Name and the component's Name, so pnInfo on FSample takes its
// caption from FSample_pnInfo and its hint from FSample_pnInfoHint. Renaming a component here
// breaks its match with the texts written in SetUp.
class TFSample : public TForm {
public:
    TFSample() : TForm(nullptr) {
        Name = "FSample";
        pnInfo = new TPanel(this);
        pnInfo->Name = "pnInfo";
        pnInfo->SetParent(this);
        lbKept = new TLabel(pnInfo);
        lbKept->Name = "lbKept";
        lbKept->SetParent(pnInfo);
        lbKept->SetCaption("Designed");
        // A Tag of -1 keeps the text walk off this label. The language file does define
        // FSample_lbKept, so a walk that ignored the Tag would show up as the caption "Replaced".
        lbKept->Tag = -1;
        lbInner = new TLabel(pnInfo);
        lbInner->Name = "lbInner";
        lbInner->SetParent(pnInfo);
        // A component with no caption and no font: it must add no key to the list and raise no
        // message in the charset walk.
        Timer = new TTimer(this);
        Timer->Name = "Timer";
    }
    TPanel* pnInfo;
    TLabel* lbKept;
    TLabel* lbInner;
    TTimer* Timer;
};

class LanguageForms : public ::testing::Test {
protected:
    // Unloading comes first so that a list loaded by an earlier test can't answer for this folder.
    // No test here calls LoadLanguage; setting LanguageFile is enough for the walks to find the
    // texts.
    void SetUp() override {
        UnloadLanguage();
        ProgramDir = folder.WinPath();
        folder.WriteFile("Language/English.lng",
                         "Charset=russian_charset\r\nFSample_Caption=\"Quoted\"\r\n"
                         "FSample_pnInfo=Info\r\nFSample_pnInfoHint=Info hint\r\n"
                         "FSample_lbInner=Inner\\nline\r\nFSample_lbKept=Replaced\r\n");
        LanguageFile = folder.WinPath("Language/English.lng");
    }
    void TearDown() override { UnloadLanguage(); }
    TempProgramFolder folder;
};

TEST_F(LanguageForms, TheWalkFillsControlsSkipsTagMinusOneAndSetsTheCharset) {
    TFSample form;
    ApplyLangToForm(&form);
    EXPECT_EQ(form.Caption(), "\"Quoted\"") << "form texts are taken as they stand";
    EXPECT_EQ(form.pnInfo->Caption(), "Info");
    EXPECT_EQ(form.pnInfo->Hint(), "Info hint");
    // The file holds a backslash and an n, and the caption keeps both characters. GetLangString,
    // by contrast, strips the quotes and turns the pair into a line break.
    EXPECT_EQ(form.lbInner->Caption(), "Inner\\nline");
    EXPECT_EQ(form.lbKept->Caption(), "Designed");
    EXPECT_EQ(form.Font()->Charset(), 204);
    EXPECT_EQ(form.lbInner->Font()->Charset(), 204);
    // The skipped label keeps its font as well as its caption, while the others get 204 from the
    // russian_charset line.
    EXPECT_EQ(form.lbKept->Font()->Charset(), DEFAULT_CHARSET);
    // The keys come from the form and not from the file: FSample_lbInnerHint is listed though no
    // text defines it, and lbKept is left out because of its Tag. The form itself asks for a
    // caption only.
    const std::vector<std::string> keys = {
        "FSample_Caption", "FSample_pnInfo",      "FSample_pnInfoHint",
        "FSample_lbInner", "FSample_lbInnerHint",
    };
    EXPECT_EQ(FormLangKeys(&form, form.Name), keys);
}

TEST_F(LanguageForms, CharsetWalkSkipsTimersAndNamesWhatHasNoFont) {
    // The component with no font is named in a plain message.
    AnswerMessageBoxes(IDOK);
    TFSample form;
    ClearRecordedMessages();
    // Declared after the form, so it is destroyed first, while its owner still exists. It has no
    // Name, which is why the message can only give its class.
    TComponent stray(&form);
    ApplyCharsetToForm(&form);
    EXPECT_EQ(form.lbKept->Font()->Charset(), 204) << "the charset walk knows no Tag";
    // Exactly one message: the timer has no font either but is passed over in silence, so only the
    // stray component is reported.
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].Text, "TComponent");
}

// Every key the forms ask for, every literal key the sources fetch and every field title of
// the shipped subject areas is defined in every shipped language file.
class ShippedLanguageFiles : public ::testing::Test {
protected:
    void TearDown() override { UnloadLanguage(); }
    // Two folders up from tests/core. The source tree must be there when the tests run, since
    // canonical throws for a path that doesn't exist.
    const fs::path source = fs::canonical(fs::path(__FILE__).parent_path() / ".." / "..");
};

// Binary mode keeps the carriage returns, which callers have to allow for. A file that can't be
// opened gives an empty text, so a missing language file shows up as all its keys missing.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The key is what stands before the first =, with blanks kept, so "MSG_Z =x" defines "MSG_Z " and
// not "MSG_Z". Lines without = define nothing, while an empty value still counts as defined.
std::set<std::string> DefinedKeys(const fs::path& file) {
    std::set<std::string> keys;
    std::istringstream lines(ReadText(file));
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            keys.insert(AnsiUpperCase(line.substr(0, equals)));
    }
    return keys;
}

TEST_F(ShippedLanguageFiles, DefineEveryKeyTheProgramAsksFor) {
    TempProgramFolder folder;
    std::set<std::string> wanted;
    // The forms, each walked as its language texts are applied.
    const std::vector<std::function<std::unique_ptr<TForm>()>> forms = {
        [] { return std::make_unique<TFActionProcess>(nullptr); },
        [] { return std::make_unique<TFRenameDB>(nullptr); },
    };
    for (const auto& make : forms) {
        const auto form = make();
        for (const std::string& key : FormLangKeys(form.get(), form->Name))
            wanted.insert(key);
    }
    // Literal keys of the sources.
    const std::regex call(R"re(GetLang(?:String|Text)\(\s*"([^"]+)"\s*\))re");
    // Only a key written as a literal directly in the call is seen, as in GetLangString("MSG_X");
    // one put together at run time is not checked. The match is made on plain text, so a call
    // inside a comment counts too.
    for (const char* dir :
         {"core", "ui", "server", "service", "setup", "kernel", "DataSources", "CONVERTERS"}) {
        if (!fs::exists(source / dir))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(source / dir)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h")
                continue;
            const std::string text = ReadText(entry.path());
            for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
                wanted.insert((*it)[1]);
        }
    }
    // Field titles of the shipped subject areas: <field>_TITLE for each line of [Recs].
    const std::regex field(R"(^Data\d+=[^,]*,[^,]*,[^,]*,([^,\r]+))");
    for (const auto& entry : fs::directory_iterator(source / "program" / "SubjectAreas")) {
        std::istringstream lines(ReadText(entry.path()));
        bool recs = false;
        for (std::string line; std::getline(lines, line);) {
            // Each section header turns the collecting on or off, so Data lines of other sections
            // are passed over. In [Recs], a line such as Data1=a,b,c,Name,d gives Name_TITLE: the
            // fourth value, cut at a comma or carriage return.
            if (!line.empty() && line[0] == '[')
                recs = line.rfind("[Recs]", 0) == 0;
            std::smatch match;
            if (recs && std::regex_search(line, match, field))
                wanted.insert(match[1].str() + "_TITLE");
        }
    }
    // Guards against a scan that found next to nothing, with which the loop below would pass
    // without checking much.
    ASSERT_GT(wanted.size(), 20u);
    for (const char* language : {"English", "Russian"}) {
        const auto defined =
            DefinedKeys(source / "program" / "Language" / (std::string(language) + ".lng"));
        for (const std::string& key : wanted)
            EXPECT_TRUE(defined.count(AnsiUpperCase(key))) << key << " missing from " << language;
    }
}

} // namespace
