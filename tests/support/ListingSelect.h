// Runs a listing source as the kernel runs it: a SELECT command text cut apart into the data
// set's fields and conditions as the kernel cuts it, the rows read by field name as the walk and
// the folder tree read them. The source comes from the built KyComDS4 library (registered in the
// test's registry first) or from the class linked into the test, whose log lines the test reads;
// ListingTest asks both and checks that they agree.
#pragma once

#include "kernel/IKyDataSource.h"
#include "kernel/KyCommandText.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "kernel/KyTextParsing.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/ComServer.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct ReleasedSource {
    void operator()(IKyDataSource* source) const {
        if (source)
            source->Release();
    }
};
using ListingSource = std::unique_ptr<IKyDataSource, ReleasedSource>;

// As the kernel makes it: the class of the ProgID, from the registered library.
inline ListingSource ListingFromLibrary(const std::string& progId) {
    CLSID clsid;
    void* object = nullptr;
    if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKyDataSource, &object)))
        return nullptr;
    return ListingSource(static_cast<IKyDataSource*>(object));
}

template <class Class> ListingSource ListingInThisProcess() {
    void* factory = nullptr;
    void* object = nullptr;
    if (FAILED(GetClassFactory<Class>(IID_IClassFactory, &factory)))
        return nullptr;
    // The analyzer does not follow atomic reference counts and takes each Release for the last.
    // NOLINTBEGIN(clang-analyzer-cplusplus.NewDelete)
    const HRESULT made =
        static_cast<IClassFactory*>(factory)->CreateInstance(nullptr, IID_IKyDataSource, &object);
    static_cast<IClassFactory*>(factory)->Release();
    return SUCCEEDED(made) ? ListingSource(static_cast<IKyDataSource*>(object)) : nullptr;
    // NOLINTEND(clang-analyzer-cplusplus.NewDelete)
}

struct ListingAnswer {
    int status = 0;
    int flags = 0;
    bool records = false;
    std::string block;
    int width = 0;
    std::vector<std::string> rows; // "Field=value;..." in the block's field order
};

// The rows by field name, row by row, until the set ends.
inline std::vector<std::string> ReadListingRows(KyDataSet& set) {
    std::vector<std::string> rows;
    TStringList names;
    SplitText(set.Records ? set.Records->Name : "", names, ",");
    for (set.RowIndex = 0; !set.Eof(); set.Next()) {
        std::string row;
        for (int i = 0; i < names.Count(); ++i)
            row += (i > 0 ? ";" : "") + names.Strings(i) + "=" + set.FieldAsText(names.Strings(i));
        rows.push_back(row);
    }
    return rows;
}

inline ListingAnswer SelectListing(IKyDataSource* source, const std::string& command) {
    ListingAnswer answer;
    TStringList clauses;
    if (SplitClauses(command, "SELECT,FROM,WHERE", clauses) != 1)
        return answer;
    KyDataSet set;
    SplitSourceName(clauses.Values("FROM"), set.SourceName, set.TableName);
    ParseFieldList(clauses.Values("SELECT"), *set.Fields);
    ParseWhere(clauses.Values("WHERE"), *set.Where, " AND ");
    set.Command = CMD_SELECT;
    answer.status = source->Execute(&set);
    answer.flags = set.Flags;
    answer.records = set.Records != nullptr;
    if (set.Records) {
        answer.block = set.Records->Name;
        answer.width = set.RowWidth;
        answer.rows = ReadListingRows(set);
    }
    source->ReleaseDataSet(&set);
    return answer;
}

// A listing source's test: the library registered in a private registry, the shipped program
// folder for the icon locations, and the source twice, from the library and as Class linked in.
template <class Class> class ListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterServerLibrary(TestLibraryWinPath(KESTRO_COMDS4_LIBRARY)), S_OK);
        const std::filesystem::path program =
            std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "program";
        setenv("KESTRO_PROGRAM_DIR", std::filesystem::canonical(program).c_str(), 1);
    }

    // Both copies of the source, made once the test's settings are in place.
    void MakeSources(const std::string& progId) {
        library_ = ListingFromLibrary(progId);
        inProcess_ = ListingInThisProcess<Class>();
        ASSERT_NE(library_, nullptr);
        ASSERT_NE(inProcess_, nullptr);
    }

    // The library's answer, checked against the same class built into the test.
    ListingAnswer Both(const std::string& command) {
        ListingAnswer answer = SelectListing(library_.get(), command);
        const ListingAnswer same = SelectListing(inProcess_.get(), command);
        EXPECT_EQ(same.rows, answer.rows) << command;
        EXPECT_EQ(same.status, answer.status) << command;
        return answer;
    }

    // A command that lists: status 1, complete, the block's fields and the rows.
    struct ListedCase {
        const char* name;
        std::string command;
        std::string block;
        std::vector<std::string> rows;
    };
    void ExpectListed(const std::vector<ListedCase>& cases) {
        for (const ListedCase& c : cases) {
            const ListingAnswer answer = Both(c.command);
            EXPECT_EQ(answer.status, 1) << c.name;
            EXPECT_EQ(answer.flags, 18 | DS_COMPLETE) << c.name;
            EXPECT_EQ(answer.block, c.block) << c.name;
            EXPECT_EQ(answer.rows, c.rows) << c.name;
        }
    }

    TempProgramFolder tmp;

private:
    ListingSource library_;
    ListingSource inProcess_;
};
