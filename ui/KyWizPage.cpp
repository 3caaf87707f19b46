/*
 * Builds the frame common to the wizard pages and opens their help. The constructor places the
 * picture, the line and the three buttons, leaving the buttons without captions or click handlers.
 * The help key leads to ShowHelp, which passes its target to the replaceable OpenHelp.
 */
#include "ui/KyWizPage.h"

#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/ShellOpen.h"
#include "ui/DesktopAddress.h"

KyWizPage::KyWizPage(KyWizControl& control, const std::string& name, int helpContext)
    : TForm(nullptr), HelpContext(helpContext),
      OpenHelp([](const std::string& target) { OpenWithDesktop(DesktopAddress(target)); }),
      control_(control) {
    Name = name;
    SetBorderStyle(bsSingle);
    SetBorderIcons(0);
    SetFormStyle(fsStayOnTop);
    SetClientWidth(492);
    SetClientHeight(353);

    ScrollBox1 = Make<TPanel>(this, "ScrollBox1", 8, 8, 169, 304);
    ScrollBox1->SetBevelOuter(bvLowered);
    // 165 x 300 at offset 2 leaves a 2-pixel rim inside the 169 x 304 panel.
    Image1 = Make<TImage>(ScrollBox1, "Image1", 2, 2, 165, 300);
    TPicture picture;
    picture.Width = 165;
    picture.Height = 300;
    picture.IconFile = ProgramDir + "\\Icons\\wizard.png";
    Image1->SetPicture(picture);
    // Ends at 8 + 476 = 484, level with bbCancel at 409 + 75, which leaves a margin of 8 in the
    // width of 492.
    Bevel1 = Make<TPanel>(this, "Bevel1", 8, 318, 476, 2);
    Bevel1->SetBevelOuter(bvLowered);
    bbBack = Make<TBitBtn>(this, "bbBack", 244, 324, 75, 25);
    bbNext = Make<TBitBtn>(this, "bbNext", 322, 324, 75, 25);
    bbCancel = Make<TBitBtn>(this, "bbCancel", 409, 324, 75, 25);
    OnHelpKey = [this](TObject*) { ShowHelp(); };
}

void KyWizPage::ShowHelp() {
    // The help file of the language the texts come from; English before one is chosen.
    std::string language = ExtractFileName(LanguageFile);
    // German.lng becomes German, whatever the case of the extension, and with HelpContext 30 the
    // target ends in \Help\German.htm#30.
    if (language.size() > 4 && AnsiSameText(language.substr(language.size() - 4), ".lng"))
        language.resize(language.size() - 4);
    if (language.empty())
        language = "English";
    if (OpenHelp)
        OpenHelp(ProgramDir + "\\Help\\" + language + ".htm#" + std::to_string(HelpContext));
}

TLabel* KyWizPage::MakeText(TControl* parent, const char* name, int left, int top, int width,
                            int height) {
    TLabel* label = Make<TLabel>(parent, name, left, top, width, height);
    label->SetAutoSize(false);
    label->SetWordWrap(true);
    // Bounds are set again because a label with AutoSize on may have resized itself since Make
    // placed it.
    label->SetBounds(left, top, width, height);
    return label;
}
