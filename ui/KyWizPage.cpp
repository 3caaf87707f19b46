#include "ui/KyWizPage.h"

KyWizPage::KyWizPage(KyWizControl& control, const std::string& name)
    : TForm(nullptr), control_(control) {
    Name = name;
    SetBorderStyle(bsSingle);
    SetBorderIcons(0);
    SetFormStyle(fsStayOnTop);
    SetClientWidth(492);
    SetClientHeight(353);

    ScrollBox1 = Make<TPanel>(this, "ScrollBox1", 8, 8, 169, 304);
    ScrollBox1->SetBevelOuter(bvLowered);
    Image1 = Make<TImage>(ScrollBox1, "Image1", 2, 2, 165, 300);
    Image1->SetPicture(spComputer);
    Bevel1 = Make<TPanel>(this, "Bevel1", 8, 318, 476, 2);
    Bevel1->SetBevelOuter(bvLowered);
    bbBack = Make<TBitBtn>(this, "bbBack", 244, 324, 75, 25);
    bbNext = Make<TBitBtn>(this, "bbNext", 322, 324, 75, 25);
    bbCancel = Make<TBitBtn>(this, "bbCancel", 409, 324, 75, 25);
}

TLabel* KyWizPage::MakeText(TControl* parent, const char* name, int left, int top, int width,
                            int height) {
    TLabel* label = Make<TLabel>(parent, name, left, top, width, height);
    label->SetAutoSize(false);
    label->SetWordWrap(true);
    label->SetBounds(left, top, width, height);
    return label;
}
