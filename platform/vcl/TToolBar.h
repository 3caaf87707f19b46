// The toolbar: a row of buttons laid out left to right, and dividers. With an image list each
// button shows its picture with its text below it; without one, its text only.
#pragma once

#include "platform/vcl/Controls.h"

#include <vector>

class TImageList;
class TToolBar;

class TToolButton : public TControl {
public:
    explicit TToolButton(TComponent* owner);
    std::string ClassName() const override { return "TToolButton"; }
    // What a person's click does: OnClick, while clickable.
    void Click();
    TNotifyEvent OnClick;

    // The picture of the bar's image list; -1 for none.
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    // The index of the picture the button draws: -1 while it has no bar, the bar no image
    // list, or the list no such image.
    int ShownImage() const { return shownImage_; }

private:
    friend class TToolBar;
    void ShowPicture();
    TToolBar* bar_ = nullptr;
    int imageIndex_ = -1;
    int shownImage_ = -1;
};

class TToolBar : public TControl {
public:
    explicit TToolBar(TComponent* owner);
    std::string ClassName() const override { return "TToolBar"; }
    // The button becomes the bar's last; a null button adds a divider.
    void Add(TToolButton* button);

    // Not owned; the buttons' pictures. The buttons draw the list as it is when set.
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* images);
    // The height that shows the buttons whole: their pictures and texts, and the bar's frame.
    int FittingHeight() const;

private:
    TImageList* images_ = nullptr;
    std::vector<TToolButton*> buttons_;
};
