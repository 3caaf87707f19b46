// The folder edit: a one-line edit with a button beside it that opens a folder dialog. The
// text is a Windows path; the dialog starts at the folder the text names and gives its choice
// back in Windows form. OnExit runs when the edit loses the keyboard, OnAfterDialog after a
// folder was picked, before the edit takes it.
#pragma once

#include "platform/vcl/Controls.h"

#include <functional>
#include <string>

class TDirectoryEdit : public TControl {
public:
    explicit TDirectoryEdit(TComponent* owner);
    std::string ClassName() const override { return "TDirectoryEdit"; }

    std::string Text() const override;
    void SetText(const std::string& text) override;
    std::string DialogTitle;

    // What a person's leaving the edit does: OnExit.
    void Exit();
    // What a person's pick in the folder dialog does: OnAfterDialog may change the name or
    // refuse it; an accepted name becomes the text.
    void ChooseFolder(const std::string& folder);
    // Opens the folder dialog; a folder that has no Windows form is not taken.
    void ShowDialog();

    TNotifyEvent OnExit;
    std::function<void(TObject* sender, std::string& name, bool& accept)> OnAfterDialog;

private:
    struct Parts;
    Parts* parts_; // children of the widget, freed with it
};
