/*
 * Checks that a picked folder passes through OnAfterDialog, which may refuse or rewrite it before
 * it becomes the edit's text, and that Exit runs OnExit.
 */
#include "platform/vcl/TDirectoryEdit.h"

#include "platform/vcl/Forms.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TDirectoryEdit, APickedFolderGoesThroughOnAfterDialogAndLeavingRunsOnExit) {
    TForm form(nullptr);
    auto* edit = new TDirectoryEdit(&form);
    edit->SetParent(&form);
    edit->SetText("C:\\Zones");
    EXPECT_EQ(edit->Text(), "C:\\Zones");
    int exits = 0;
    edit->OnExit = [&](TObject*) { ++exits; };
    edit->Exit();
    EXPECT_EQ(exits, 1);

    std::vector<std::string> offered;
    // The name comes by reference, so the handler can replace it as well as refuse it. accept is
    // worked out first, from the name as picked: "D:\Changed" is accepted and then stored as
    // "D:\Changed\Below".
    edit->OnAfterDialog = [&](TObject*, std::string& name, bool& accept) {
        offered.push_back(name);
        accept = name != "D:\\Refused";
        if (name == "D:\\Changed")
            name = "D:\\Changed\\Below";
    };
    edit->ChooseFolder("D:\\Picked");
    EXPECT_EQ(edit->Text(), "D:\\Picked");
    edit->ChooseFolder("D:\\Refused");
    EXPECT_EQ(edit->Text(), "D:\\Picked") << "a refused pick leaves the text";
    edit->ChooseFolder("D:\\Changed");
    EXPECT_EQ(edit->Text(), "D:\\Changed\\Below");
    EXPECT_EQ(offered.size(), 3u);
}

} // namespace
