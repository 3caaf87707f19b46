// The check list box: rows of text, each with a tick box a person ticks, one row selected at
// a time, a pointer of the program's own on each row and one picture before every row's
// text.
#pragma once

#include "platform/vcl/Controls.h"

#include <string>

class TImageList;

class TCheckListBox : public TControl {
public:
    explicit TCheckListBox(TComponent* owner);
    std::string ClassName() const override { return "TCheckListBox"; }

    void AddItem(const std::string& text, void* object = nullptr);
    void Clear();
    int Count() const;
    // Empty, none or false for an index out of range.
    std::string Item(int index) const;
    void* Objects(int index) const;
    bool Checked(int index) const;
    // In code: no OnClickCheck.
    void SetChecked(int index, bool checked);
    // -1 for none; an index out of range chooses none. In code: no OnClick.
    int ItemIndex() const;
    void SetItemIndex(int index);

    // Not owned; image `index` of the list is drawn before every row's text.
    void SetPicture(TImageList* images, int index);

    // What a person's click on a row does: it is selected, then OnClick.
    void Click(int index);
    // What a person's click on a row's tick box does: the row is selected, its tick turns
    // over, then OnClickCheck.
    void ClickCheck(int index);

    TNotifyEvent OnClick;
    TNotifyEvent OnClickCheck;

private:
    bool settingChecks_ = false;
    TImageList* pictureImages_ = nullptr;
    int pictureIndex_ = -1;
};
