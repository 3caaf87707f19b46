// Tests of the control centre's account dialogs: the English texts, the accounts file in a
// temporary program folder (sessions and anything else the folder holds stay there) and the
// accounts over it.
#pragma once

#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "platform/vcl/Forms.h"
#include "platform/win/MessageSink.h"
#include "tests/support/AccountsFile.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/ShippedLanguage.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <memory>

class AccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadShippedLanguage("English");
        ProgramDir = folder.WinPath();
        folder.WriteFile("KyUsers.ini", AccountsFileText());
        ClearRecordedMessages();
        users = OpenAccounts(folder.WinPath("KyUsers.ini"));
    }
    void TearDown() override {
        ExpectNoModalForms();
        ClearRecordedMessages();
        UnloadLanguage();
    }

    TempProgramFolder folder;
    std::unique_ptr<KyUserManager> users;
};
