// The desktop's file-open and font dialogs. Execute shows the dialog modally and gives true
// when a person chose; a test or a scripted run answers instead through SetDialogAnswer.
#pragma once

#include "platform/vcl/Graphics.h"

#include <functional>
#include <string>

class TControl;

class TOpenDialog {
public:
    // "Text|pattern;pattern|Text|pattern", as the class library writes filters.
    std::string Filter;
    std::string InitialDir; // Windows form
    std::string Title;
    // The chosen file in Windows form; a file that has none is not taken.
    std::string FileName;
    bool Execute(TControl* owner = nullptr);
};

class TFontDialog {
public:
    std::string FontName;
    int FontSize = 10;
    // fsBold, fsItalic and fsUnderline as a font's style holds them.
    int FontStyle = 0;
    // The desktop's dialog picks no colour: it keeps what was set.
    TColor FontColor = clBlack;
    bool Execute(TControl* owner = nullptr);
};

// Answers each open or font dialog instead of a person: it may set the dialog's fields and
// gives true for a choice. An empty function gives the dialogs back to the person.
void SetDialogAnswer(std::function<bool(TOpenDialog&)> openAnswer,
                     std::function<bool(TFontDialog&)> fontAnswer);
