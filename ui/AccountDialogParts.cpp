#include "ui/AccountDialogParts.h"

#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TImageList.h"

void SetNameBoxEditable(TEdit* box, bool editable) {
    box->SetReadOnly(!editable);
    box->SetColor(editable ? clWindow : clBtnFace);
}

void AddProgramIcon(TImageList& images, const std::string& fileName, bool greyed) {
    TPicture picture;
    picture.Width = images.Width;
    picture.Height = images.Height;
    picture.IconFile = ProgramDir + "\\Icons\\" + fileName;
    picture.IconSize = images.Width;
    picture.Background = clWindow;
    picture.Greyed = greyed;
    images.Add(picture);
}

std::string FormatLangString(const std::string& key, const std::string& argument) {
    std::string text = GetLangString(key);
    const size_t place = text.find("%s");
    if (place == std::string::npos)
        return text + " " + argument;
    return text.replace(place, 2, argument);
}
