/*
 * Checks how a path is shortened to fit a label of given width and height. Each test puts a label
 * on a form, measures text with that label's own canvas, and passes the limits so derived to
 * SetPathCaption. It then reads back the caption and the label's size, which must stay within
 * those limits.
 */
#include "core/KyPathCaption.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

namespace {

TEST(SetPathCaption, CutsFoldersToTheLabelsWidth) {
    TForm form(nullptr);
    TLabel label(&form);
    label.SetParent(&form);
    const int lineHeight = label.Canvas()->TextHeight("A") + 5;
    const std::string longPath =
        "C:\\Documents\\Projects\\Kestrova\\Reports\\2026\\December\\summary.doc";
    // Measured from the expected caption plus two pixels, so the limit follows whatever font the
    // label has instead of a fixed pixel count.
    const int width = label.Canvas()->TextWidth("C:\\Documents\\..\\December\\summary.doc") + 2;
    struct Case {
        const char* name;
        std::string path;
        int width;
        std::string caption;
    };
    const Case cases[] = {
        {"fits whole", "C:\\Docs\\a.doc", width, "C:\\Docs\\a.doc"},
        {"folders after the head give way", longPath, width,
         "C:\\Documents\\..\\December\\summary.doc"},
        {"a head of one folder", "C:\\" + std::string(40, 'x') + "\\bbbbbbbb\\c.doc",
         label.Canvas()->TextWidth("C:\\" + std::string(40, 'x') + "\\..\\c.doc") + 2,
         "C:\\" + std::string(40, 'x') + "\\..\\c.doc"},
    };
    for (const auto& c : cases) {
        SetPathCaption(c.path, &label, c.width, lineHeight);
        EXPECT_EQ(label.Caption(), c.caption) << c.name;
        EXPECT_LE(label.Width(), c.width) << c.name;
        EXPECT_LE(label.Height(), lineHeight) << c.name;
    }
}

TEST(SetPathCaption, ALongNameGetsABlankToWrapAt) {
    TForm form(nullptr);
    TLabel label(&form);
    label.SetParent(&form);
    label.SetWordWrap(true);
    const int lineHeight = label.Canvas()->TextHeight("A") + 5;
    const std::string name(80, 'n');
    // Half of the 80-letter name fills this width, so dropping folders cannot make the name fit on
    // one line.
    const int width = label.Canvas()->TextWidth(std::string(40, 'n'));
    SetPathCaption("C:\\Docs\\" + name + ".doc", &label, width, 2 * lineHeight);
    const std::string caption = label.Caption();
    ASSERT_EQ(caption.rfind("C:\\Docs\\..\\", 0), 0u) << caption;
    const size_t blank = caption.find(' ');
    ASSERT_NE(blank, std::string::npos) << caption;
    // The kept head "C:\Docs\..\" is 11 characters long, so a blank at 30 or later falls inside
    // the name, not next to a folder.
    EXPECT_GE(blank, 30u);
    EXPECT_GE(label.Canvas()->TextWidth(caption.substr(0, blank)), width);
    EXPECT_LE(label.Width(), width);
    EXPECT_LE(label.Height(), 2 * lineHeight);
}

} // namespace
