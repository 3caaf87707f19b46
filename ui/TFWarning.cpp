#include "ui/TFWarning.h"

#include "core/KyUIForm.h"
#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/win/MessageSink.h"

namespace {

template <typename T>
T* Make(TForm* form, const char* name, int left, int top, int width, int height) {
    auto* control = new T(form);
    control->Name = name;
    control->SetParent(form);
    control->SetBounds(left, top, width, height);
    return control;
}

// The label takes the height of its wrapped text; the buttons go 15 pixels below it. Our
// form heights are client heights, so the caption's height is not part of the sum.
void FitToText(TForm& form, TLabel& text, TButton& ok, TButton* cancel) {
    text.SetAutoSize(true);
    const int bottom = text.Top() + text.Height();
    form.SetClientHeight(bottom + ok.Height() + 25);
    ok.SetTop(bottom + 15);
    if (cancel)
        cancel->SetTop(bottom + 15);
    text.SetAutoSize(false);
}

// With no display, and no answer set for a test, nobody could see the form: its text takes
// the message box's road to standard error and the log, and nothing waits.
bool NobodyToAnswer() {
    return OffscreenPlatform() && !ModalAnswerSet();
}

std::string WarningCaption() {
    return GetLangString("MAIN_Fcaption") + " - " + GetLangString("FWarning_Caption");
}

} // namespace

TFWarning::TFWarning(TComponent* owner) : TForm(owner) {
    Name = "FWarning";
    SetCaption("Warning");
    SetBorderStyle(bsDialog);
    SetBorderIcons(0);
    SetFormStyle(fsStayOnTop);
    SetClientWidth(329);
    SetClientHeight(110);
    ImageWarning = Make<TImage>(this, "ImageWarning", 8, 8, 32, 32);
    ImageWarning->SetPicture(spWarning);
    ImageWarning->Tag = -1;
    lbText = Make<TLabel>(this, "lbText", 56, 8, 257, 33);
    lbText->SetAutoSize(false);
    lbText->SetWordWrap(true);
    lbText->SetBounds(56, 8, 257, 33);
    lbText->Tag = -1;
    ImageInfo = Make<TImage>(this, "ImageInfo", 8, 8, 32, 32);
    ImageInfo->SetPicture(spInformation);
    ImageInfo->Tag = -1;
    ImageInfo->Hide();
    bbOk = Make<TBitBtn>(this, "bbOk", 127, 76, 75, 25);
    bbOk->SetCaption("OK");
    bbOk->SetDefault(true);
    ActiveControl = bbOk;
    bbOk->OnClick = [this](TObject* sender) { bbOkClick(sender); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
    ApplyLangToForm(this);
}

void TFWarning::FormShow(TObject*) {
    FitToText(*this, *lbText, *bbOk, nullptr);
}

void TFWarning::bbOkClick(TObject*) {
    Close();
}

TFConfirm::TFConfirm(TComponent* owner) : TForm(owner) {
    Name = "FConfirm";
    SetCaption("Confirmation message");
    SetBorderStyle(bsDialog);
    SetBorderIcons(0);
    SetClientWidth(305);
    SetClientHeight(100);
    Image1 = Make<TImage>(this, "Image1", 16, 8, 32, 32);
    Image1->SetPicture(spQuestion);
    Image1->Tag = -1;
    lbText = Make<TLabel>(this, "lbText", 72, 16, 216, 39);
    lbText->SetAutoSize(false);
    lbText->SetWordWrap(true);
    lbText->SetBounds(72, 16, 216, 39);
    lbText->Tag = -1;
    bbOk = Make<TBitBtn>(this, "bbOk", 88, 64, 75, 25);
    bbOk->SetCaption("&Ok");
    bbOk->ModalResult = mrOk;
    bbCancel = Make<TBitBtn>(this, "bbCancel", 176, 64, 75, 25);
    bbCancel->SetCaption("&Cancel");
    bbCancel->ModalResult = mrCancel;
    bbCancel->SetDefault(true);
    bbCancel->Cancel = true;
    ActiveControl = bbCancel;
    OnShow = [this](TObject* sender) { FormShow(sender); };
    ApplyLangToForm(this);
}

void TFConfirm::FormShow(TObject*) {
    FitToText(*this, *lbText, *bbOk, bbCancel);
}

// Both live until the process ends: freeing them after the window system is gone would
// touch it again.
TFWarning& WarningForm() {
    static TFWarning* const form = new TFWarning(nullptr);
    return *form;
}

TFConfirm& ConfirmForm() {
    static TFConfirm* const form = new TFConfirm(nullptr);
    return *form;
}

// The forms are fitted to the text before they are placed, so they centre at their shown
// height.
void ShowWarningForm(TForm* owner, const std::string& text) {
    // Only a modal one would wait for somebody.
    if (owner && NobodyToAnswer()) {
        MessageBoxA(nullptr, text, WarningCaption(), MB_ICONWARNING);
        return;
    }
    TFWarning& form = WarningForm();
    form.ImageInfo->Hide();
    form.ImageWarning->Show();
    form.SetCaption(WarningCaption());
    form.lbText->SetWidth(owner ? form.Width() - form.lbText->Left() - 15 : 257);
    form.lbText->SetCaption(text);
    form.FormShow(&form);
    if (owner) {
        form.Position = poDesigned;
        form.SetLeft((owner->Width() - form.Width()) / 2 + owner->Left());
        form.SetTop((owner->Height() - form.Height()) / 2 + owner->Top());
        if (!form.Visible())
            form.ShowModal();
        return;
    }
    // Shown all the same, so its layout is the same; with no display its text must still
    // reach somebody.
    if (OffscreenPlatform())
        TellUnseenMessage(WarningCaption(), text);
    form.Position = poScreenCenter;
    form.Show();
}

bool ConfirmBox(TControl* owner, const std::string& question) {
    if (NobodyToAnswer()) {
        // Its safe answer, whatever the box is given.
        MessageBoxA(nullptr, question, ConfirmForm().Caption(), MB_OKCANCEL | MB_ICONQUESTION);
        return false;
    }
    TFConfirm& form = ConfirmForm();
    form.lbText->SetCaption(question);
    form.FormShow(&form);
    if (owner) {
        form.Position = poDesigned;
        form.SetLeft(owner->Width() / 2 + owner->Left() - form.Width() / 2);
        form.SetTop(owner->Height() / 2 + owner->Top() - form.Height() / 2);
    } else {
        form.Position = poScreenCenter;
    }
    return form.ShowModal() == mrOk;
}

void KyMessageForms::ShowWarningForm(KyUIForm* owner, const std::string& text) {
    ::ShowWarningForm(owner, text);
}

bool KyMessageForms::ConfirmBox(KyUIForm* owner, const std::string& text) {
    return ::ConfirmBox(owner, text);
}
