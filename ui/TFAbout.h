// The About box of the control centre: the program's name, slogan, version, build, maker,
// copyright and two links, the home page and the mail address, all texts from the language
// file. Made once and shown modelessly as often as asked.
#pragma once

#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

#include <functional>
#include <string>

class TFAbout : public TForm {
public:
    explicit TFAbout(TComponent* owner);
    std::string ClassName() const override { return "TFAbout"; }

    TImage* Image[5];
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* lbBuild;
    TLabel* Label5;
    TLabel* lbCopyRight;
    TPanel* Panel1;
    TLabel* lbHomePage;
    TLabel* Label7;
    TButton* btOK;

    // Opens an address in the desktop's handler for it; xdg-open by default.
    std::function<void(const std::string& address)> OpenAddress;

    void FormCreate(TObject* sender);
    void btOKClick(TObject* sender);
    void lbHomePageClick(TObject* sender);
    void Label7Click(TObject* sender);
};
