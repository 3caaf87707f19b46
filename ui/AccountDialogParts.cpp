/*
 * Locks or unlocks a name box in state and colour together, and adds a shipped icon file to an
 * image list.
 */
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
    // The picture takes the list's own size, so set that before adding icons.
    picture.Width = images.Width;
    picture.Height = images.Height;
    picture.IconFile = ProgramDir + "\\Icons\\" + fileName;
    picture.IconSize = images.Width;
    picture.Background = clWindow;
    picture.Greyed = greyed;
    images.Add(picture);
}
