// Forms: top-level windows with their caption, border, position and state, shown modeless or
// modal, and the application object whose ProcessMessages keeps windows alive during long
// loops. A modal form ends when its ModalResult is set (a button's ModalResult, Close).
#pragma once

#include "platform/vcl/Controls.h"

#include <functional>
#include <string>

using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poScreenCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStyle { fsNormal, fsStayOnTop };
// The keys a form answers itself.
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_ESCAPE = 0x1B;
// Border icons, or-ed.
inline constexpr int biSystemMenu = 0x1;
inline constexpr int biMinimize = 0x2;
inline constexpr int biMaximize = 0x4;

class TForm : public TControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;
    std::string ClassName() const override { return "TForm"; }

    int ClientWidth() const { return Width(); }
    int ClientHeight() const { return Height(); }
    void SetClientWidth(int width) { SetWidth(width); }
    void SetClientHeight(int height) { SetHeight(height); }
    void SetBounds(int left, int top, int width, int height) override;

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle style);
    int BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(int icons);
    TPosition Position = poDesigned;
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style);
    // Takes the keyboard each time the form is shown.
    TControl* ActiveControl = nullptr;

    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);

    void SetVisible(bool visible) override;
    // Shows the form and waits until its ModalResult is set; gives that result. A close of
    // the program ends it as Cancel.
    TModalResult ShowModal();
    bool Modal() const { return modal_; }
    // OnClose decides what happens; a modal form ends with mrCancel.
    void Close();

    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result) { modalResult_ = result; }

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    std::function<void(TObject* sender, TCloseAction& action)> OnClose;

    // F1 anywhere on the form.
    TNotifyEvent OnHelpKey;

    // Enter clicks the focused button, or else the default button; Esc clicks the cancel
    // button; F1 runs OnHelpKey. Other keys go nowhere.
    void KeyPress(int key);

private:
    void ApplyWindowFlags();
    void WaitForModalResult();
    TFormStyle formStyle_ = fsNormal;
    TFormBorderStyle borderStyle_ = bsSizeable;
    int borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TModalResult modalResult_ = mrNone;
    bool modal_ = false;
};

// The form a control sits on (through its parents or owners), or none.
TForm* GetParentForm(TControl* control);

class TApplication {
public:
    // One pass over the pending window events; nothing when no window was ever made.
    void ProcessMessages();
};
extern TApplication* Application;

// The screen's size, for centring.
struct TScreen {
    int Width() const;
    int Height() const;
};
extern TScreen* Screen;

// Writes what the form's window shows on the screen to a PNG file (a Linux path), once the
// window system has drawn it. For the documentation's pictures; false when nothing could be
// taken, as on the offscreen platform.
bool SaveFormImage(TForm* form, const std::string& pngPath);

// Answers every modal form instead of a person: called once the form is shown, it sets
// fields, clicks buttons or ticks timers; a form it leaves without a result ends with
// mrCancel. An empty function gives the forms back to the event loop. For tests and
// scripted runs; a form shown modally never blocks while an answer is set.
void SetModalAnswer(std::function<void(TForm& form)> answer);
bool ModalAnswerSet();
// What a person's Enter or Esc does on the form, as its window passes the key on.
void SendKeyPress(TForm& form, int key);
