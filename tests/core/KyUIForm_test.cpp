/*
 * Checks how a form's bounds travel to and from the registry as a "left,top,width,height" text
 * stored under the form's name. One test writes such texts, loads them into a form of known bounds
 * and compares the four resulting numbers; the other saves a shown form and reads the text back.
 * Both set AppRootKey to HKEY_CURRENT_USER first, so that hive counts as the program's own.
 */
#include "core/KyUIForm.h"

#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

namespace {

class TFMainSample : public KyUIForm {
public:
    // Name doubles as the registry value name: the tests read and write "FMain" under kKey, so
    // another name here would break them.
    TFMainSample() : KyUIForm(nullptr) { Name = "FMain"; }
    void OnUINotify(int code, KyDbStat*) override { last = code; }
    int last = 0;
};

const char* const kKey = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0\\Config\\Common";

TEST(KyUIForm, LoadPosition) {
    struct Case {
        const char* name;
        const char* user;    // the program's hive; null for none
        const char* machine; // HKEY_LOCAL_MACHINE
        // Mode 1 applies position and size together; mode 0 takes 100,50 from "100,50,800,0" and
        // keeps the 300 by 200 size.
        int mode;
        int left, top, width, height;
    };
    const Case cases[] = {
        {"whole rectangle", "10,20,640,480", nullptr, 1, 10, 20, 640, 480},
        {"blanks around the items", " 10,20 ,640, 480", nullptr, 1, 10, 20, 640, 480},
        {"a zero height changes nothing", "100,50,800,0", nullptr, 1, 1, 2, 300, 200},
        {"fewer than four items", "100,50,800", nullptr, 1, 1, 2, 300, 200},
        {"other modes only move", "100,50,800,0", nullptr, 0, 100, 50, 300, 200},
        {"machine value when the program's is empty", "", "7,8,500,400", 1, 7, 8, 500, 400},
        {"no value anywhere", nullptr, nullptr, 1, 1, 2, 300, 200},
        {"items that are no numbers", "x,-5px,640,480", nullptr, 1, 0, -5, 640, 480},
    };
    for (const auto& c : cases) {
        TempProgramFolder folder;
        AppRootKey = HKEY_CURRENT_USER;
        if (c.user)
            RegWriteString(HKEY_CURRENT_USER, kKey, "FMain", c.user);
        if (c.machine)
            RegWriteString(HKEY_LOCAL_MACHINE, kKey, "FMain", c.machine);
        TFMainSample form;
        form.SetBounds(1, 2, 300, 200);
        form.LoadPosition(kKey, c.mode);
        EXPECT_EQ(form.Left(), c.left) << c.name;
        EXPECT_EQ(form.Top(), c.top) << c.name;
        EXPECT_EQ(form.Width(), c.width) << c.name;
        EXPECT_EQ(form.Height(), c.height) << c.name;
    }
}

TEST(KyUIForm, SavePositionOnlyOfANormalWindow) {
    TempProgramFolder folder;
    AppRootKey = HKEY_CURRENT_USER;
    TFMainSample form;
    form.Show();
    form.SetBounds(10, 20, 640, 480);
    form.SavePosition(kKey);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, "FMain"), "10,20,640,480");
    for (const TWindowState state : {wsMaximized, wsMinimized}) {
        // New bounds before the state change make a wrong save visible: the stored text would no
        // longer be 10,20,640,480.
        form.SetBounds(30, 40, 700, 500);
        form.SetWindowState(state);
        form.SavePosition(kKey);
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, "FMain"), "10,20,640,480") << state;
        form.SetWindowState(wsNormal);
    }
    form.OnUINotify(UI_INDEX_PROGRESS, nullptr);
    EXPECT_EQ(form.last, 8);
}

} // namespace
