// Runs a converter as the indexing calls it: the source opened, then SELECT RData FROM
// <source>.tbDoc WHERE Desc="<path>", the RData fields read, the set released. Either from the
// built KyComDS4 library, which must be registered in the test's registry first
// (ConverterTest::RegisterLibrary), or from the class linked into the test. With it, what the
// converters' tests share: the document fixtures, texts in 1251 and UTF-16, and their folder.
#pragma once

#include "kernel/IKyDataSource.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "platform/com/ComRuntime.h"
#include "tests/support/AnsiText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ConverterAnswer {
    bool created = false;
    int status = 0;
    int flags = 0;
    // The fields of the RData record in their order: name and value.
    std::vector<std::pair<std::string, std::string>> fields;
    bool released = false; // ReleaseDataSet left no records behind

    // The value of the field of that name; empty when there is none.
    std::string Value(const std::string& name) const {
        for (const auto& field : fields)
            if (field.first == name)
                return field.second;
        return {};
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& field : fields)
            names.push_back(field.first);
        return names;
    }
};

// The source's answer to the SELECT; the source is then released.
inline ConverterAnswer SelectFrom(IKyDataSource* source, const std::string& winPath) {
    ConverterAnswer answer;
    answer.created = true;
    source->Open("[Kernel]\nAlias=Documents");
    KyDataSet set;
    set.Command = CMD_SELECT;
    set.TableName = "tbDoc";
    set.Fields->AddValue("RData", "");
    set.Where->AddValue("Desc", winPath);
    answer.status = source->Execute(&set);
    answer.flags = set.Flags;
    if (set.Records) {
        for (int i = 0; i < set.Records->Count(); ++i) {
            const KyRecString* field = set.Records->Get(i);
            answer.fields.emplace_back(field->Name, field->Value);
        }
    }
    source->ReleaseDataSet(&set);
    answer.released = set.Records == nullptr;
    source->Release();
    return answer;
}

// Through the built library: the class of that ProgID made by CoCreateInstance. The
// library's log lines go to its own log target (standard error), out of LogCapture's reach.
inline ConverterAnswer SelectDocument(const std::string& progId, const std::string& winPath) {
    CLSID clsid;
    void* object = nullptr;
    if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKyDataSource, &object)))
        return {};
    return SelectFrom(static_cast<IKyDataSource*>(object), winPath);
}

// Through the class as linked into the test program, so that its log lines reach LogCapture.
// A COM object: SelectFrom's Release deletes it.
template <class Converter> ConverterAnswer SelectDocumentHere(const std::string& winPath) {
    return SelectFrom(new Converter(), winPath);
}

// A private registry and temporary folder; the tests that go through the built library
// register it there first.
class ConverterTest : public testing::Test {
protected:
    static HRESULT RegisterLibrary() {
        return RegisterServerLibrary(TestLibraryWinPath(KESTRO_COMDS4_LIBRARY));
    }

    // A missing file and a folder named as a document of that extension: each refused with
    // status 0 and no fields, and one log line that the document cannot be opened.
    template <class Converter> void ExpectRefusesWhatIsNoFile(const std::string& extension) {
        folder.MakeDir("folder" + extension);
        for (const std::string& name : {"missing" + extension, "folder" + extension}) {
            LogCapture log;
            const ConverterAnswer answer = SelectDocumentHere<Converter>(folder.WinPath(name));
            EXPECT_EQ(answer.status, 0) << name;
            EXPECT_TRUE(answer.fields.empty()) << name;
            EXPECT_EQ(log.Count("Cannot open the document"), 1u) << name << ": " << log.All();
        }
    }

    TempProgramFolder folder;
};

// Little-endian UTF-16, as Word 97 and wide text files hold it.
inline std::string Utf16(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// A document of tests/fixtures/documents, and its bytes (empty when it cannot be read).
inline std::filesystem::path FixturePath(const std::string& name) {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "documents" /
           name;
}
inline std::string FixtureBytes(const std::string& name) {
    std::ifstream in(FixturePath(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A fixture converted through the built library: status 1, the fields of that name in that
// order, the file's name and size, the text (UTF-8 here, 1251 in the record), the flags, the
// set released, the same fields from the class linked into the test, and no log line.
template <class Converter>
void ExpectFixtureConverted(const std::string& progId, const std::string& file,
                            const std::vector<std::string>& names, const std::string& txt,
                            int flags) {
    LogCapture log;
    const std::string path = TestLibraryWinPath(FixturePath(file).c_str());
    const ConverterAnswer answer = SelectDocument(progId, path);
    ASSERT_TRUE(answer.created) << file;
    EXPECT_EQ(answer.status, 1) << file;
    EXPECT_EQ(answer.Names(), names) << file;
    EXPECT_EQ(answer.Value("NAME"), file);
    EXPECT_EQ(answer.Value("SIZE"), std::to_string(std::filesystem::file_size(FixturePath(file))))
        << file;
    EXPECT_EQ(answer.Value("TXT"), Cp1251(txt)) << file;
    EXPECT_EQ(answer.flags, flags) << file;
    EXPECT_TRUE(answer.released) << file;
    EXPECT_EQ(SelectDocumentHere<Converter>(path).fields, answer.fields) << file;
    EXPECT_TRUE(log.lines.empty()) << file << ": " << log.All();
}
