/*
 * Builds the about box in code, with pictures, texts, two links and an OK button. The constructor
 * places the controls at fixed pixel positions, connects the click handlers and calls FormCreate
 * last, which loads the captions and then corrects two labels that may have grown too wide. Both
 * links open through OpenAddress, which is OpenWithDesktop unless replaced.
 */
#include "ui/TFAbout.h"

#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "platform/win/ShellOpen.h"

#include <algorithm>

namespace {

// The form owns the label and frees it. Only left and top are set, so the width follows the
// caption, which the shift at the end of FormCreate relies on.
TLabel* MakeLabel(TForm* form, const char* name, int left, int top, const char* face, int pixels,
                  TColor color, int style) {
    auto* label = new TLabel(form);
    label->Name = name;
    label->SetParent(form);
    label->SetLeft(left);
    label->SetTop(top);
    label->Font()->SetName(face);
    label->Font()->SetHeight(pixels);
    label->Font()->SetColor(color);
    label->Font()->SetStyle(style);
    return label;
}

// Gives the label the look of a link only; the click handler is attached in the constructor.
TLabel* MakeLink(TForm* form, const char* name, int left, int top) {
    TLabel* link = MakeLabel(form, name, left, top, "Arial", 13, clBlue, fsBold | fsUnderline);
    link->SetCursor(crHandPoint);
    return link;
}

} // namespace

TFAbout::TFAbout(TComponent* owner) : TForm(owner), OpenAddress(OpenWithDesktop) {
    Name = "FAbout";
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    Position = poScreenCenter;
    SetClientWidth(492);
    SetClientHeight(353);
    SetColor(clWhite);

    const struct {
        int left, top;
        TStockPicture picture;
    } pictures[] = {{10, 10, spComputer},
                    {18, 64, spDrive},
                    {18, 144, spNetwork},
                    {18, 192, spFolder},
                    {34, 240, spFile}};
    // The bound of 5 must match the rows of the table above. The first picture is 48 pixels
    // square, the others 40.
    for (int i = 0; i < 5; ++i) {
        Image[i] = new TImage(this);
        Image[i]->Name = "Image" + std::to_string(i + 1);
        Image[i]->SetParent(this);
        Image[i]->SetBounds(pictures[i].left, pictures[i].top, i == 0 ? 48 : 40, i == 0 ? 48 : 40);
        Image[i]->SetPicture(pictures[i].picture);
    }
    Label1 = MakeLabel(this, "Label1", 155, 7, "Arial", 32, clBlack, fsBold);
    Label2 = MakeLabel(this, "Label2", 155, 55, "Arial", 19, clBlack, 0);
    // AutoSize goes off before the bounds are set, or the label would fit itself to its text
    // again. The wrapped text has 44 pixels from 55 down to 99, where Label3 begins.
    Label2->SetAutoSize(false);
    Label2->SetWordWrap(true);
    Label2->SetBounds(155, 55, 326, 44);
    Label3 = MakeLabel(this, "Label3", 155, 99, "Arial", 13, clBlack, 0);
    lbBuild = MakeLabel(this, "lbBuild", 407, 99, "Arial", 13, clBlack, 0);
    Label5 = MakeLabel(this, "Label5", 155, 192, "Times New Roman", 21, clNavy, 0);
    lbCopyRight = MakeLabel(this, "lbCopyRight", 397, 197, "Arial", 13, clNavy, 0);
    Panel1 = new TPanel(this);
    Panel1->Name = "Panel1";
    Panel1->SetParent(this);
    Panel1->SetBounds(155, 215, 330, 9);
    Panel1->SetBevelOuter(bvNone);
    Panel1->SetColor(clBlue);
    lbHomePage = MakeLink(this, "lbHomePage", 155, 280);
    Label7 = MakeLink(this, "Label7", 155, 301);
    btOK = new TButton(this);
    btOK->Name = "btOK";
    btOK->SetParent(this);
    btOK->SetBounds(404, 320, 81, 25);
    // Makes Enter press OK.
    btOK->SetDefault(true);
    ActiveControl = btOK;

    btOK->OnClick = [this](TObject* sender) { btOKClick(sender); };
    lbHomePage->OnClick = [this](TObject* sender) { lbHomePageClick(sender); };
    Label7->OnClick = [this](TObject* sender) { Label7Click(sender); };
    // Must stay last, since it uses the labels, the bar and the button made above.
    FormCreate(this);
}

void TFAbout::FormCreate(TObject*) {
    SetCaption(GetLangString("MAIN_Fcaption"));
    Label1->SetCaption(GetLangString("ABOUT_Fname"));
    Label2->SetCaption(GetLangString("ABOUT_Frekl"));
    Label3->SetCaption(GetLangString("ABOUT_Fver"));
    lbBuild->SetCaption(GetLangString("BUILD"));
    Label5->SetCaption(GetLangString("ABOUT_Fcompany"));
    lbCopyRight->SetCaption(GetLangString("ABOUT_Fcopyright"));
    lbHomePage->SetCaption(GetLangString("ABOUT_Fwww"));
    Label7->SetCaption(GetLangString("ABOUT_Fmail"));
    btOK->SetCaption(GetLangString("ABOUT_btOk"));
    // Done before the widths are read below, since a change of character set can change them.
    ApplyCharsetToForm(this);
    // A longer text than the designed one ends at the blue bar's right end, not past the box.
    const int right = Panel1->Left() + Panel1->Width();
    // The bar ends at 155 + 330 = 485, so lbBuild at 407 has 78 pixels. A width of 100 moves it to
    // 385; a width of 400 would give 85, which is raised to Label3's left edge, 155.
    for (TLabel* label : {lbBuild, lbCopyRight})
        if (label->Left() + label->Width() > right)
            label->SetLeft(std::max(Label3->Left(), right - label->Width()));
}

void TFAbout::btOKClick(TObject*) {
    Close();
}

// The target is a program constant, so translating the caption does not change where the link
// leads.
void TFAbout::lbHomePageClick(TObject*) {
    OpenAddress(AppHomePage);
}

// The same language text serves as caption and as target, so it must hold a bare mail address.
void TFAbout::Label7Click(TObject*) {
    OpenAddress("mailto:" + GetLangString("ABOUT_Fmail"));
}
