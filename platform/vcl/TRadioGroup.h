// The radio group: a framed box with a caption and one radio button per item, of which at
// most one is chosen. OnClick runs on a person's choice only, never on SetItemIndex.
#pragma once

#include "platform/vcl/Controls.h"

#include <string>

class TRadioGroup : public TControl {
public:
    explicit TRadioGroup(TComponent* owner);
    std::string ClassName() const override { return "TRadioGroup"; }

    std::string Text() const override;
    void SetText(const std::string& text) override;

    void AddItem(const std::string& text);
    int ItemCount() const;
    std::string Item(int index) const;
    void SetItem(int index, const std::string& text);
    // -1 for none; an index out of range chooses none.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // What a person's click on item index does: it is chosen, then OnClick.
    void Click(int index);

    TNotifyEvent OnClick;
};
