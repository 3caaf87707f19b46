// The list view in report style: rows of a caption and sub-item texts under column headers,
// a small picture of an image list before each caption, one selected row at a time, and a
// pointer of the program's own on each row; in icon style the rows stand as pictures with
// their captions. The rows are read when the view paints, so texts changed on an item show
// at the next paint; Update asks for one at once. A column's header can be clicked, the rows
// sorted by the program's comparison, and a row shows the hint the program gives for it.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/TStringList.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TImageList;
class TListView;
class TPopupMenu;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

class TListColumn {
public:
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    int Width() const;
    void SetWidth(int width);
    // A column that sizes itself takes the width of its widest text.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    int Index() const { return index_; }
    int Tag = 0;

private:
    friend class TListColumns;
    TListColumn(TListView& view, int index) : view_(view), index_(index) {}
    TListView& view_;
    int index_;
    std::string caption_;
    bool autoSize_ = false;
};

class TListColumns {
public:
    TListColumn* Add();
    int Count() const { return static_cast<int>(columns_.size()); }
    // None for an index out of range.
    TListColumn* Items(int index) const;
    void Clear();

private:
    friend class TListView;
    explicit TListColumns(TListView& view) : view_(view) {}
    TListView& view_;
    std::vector<std::unique_ptr<TListColumn>> columns_;
};

class TListItem {
public:
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    // The texts of the columns after the first.
    TStringList* SubItems() { return &subItems_; }
    const TStringList* SubItems() const { return &subItems_; }
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    // The picture before the text of sub-item i; -1 for none.
    int SubItemImage(int index) const;
    void SetSubItemImage(int index, int image);
    void* Data = nullptr;

    TListView* ListView() const { return &view_; }
    int Index() const;
    bool Selected() const;
    void SetSelected(bool selected);
    bool Focused() const;
    void SetFocused(bool focused);
    // Scrolls the row into sight.
    void MakeVisible();
    // Redraws the row, for texts changed on SubItems.
    void Update();

private:
    friend class TListItems;
    explicit TListItem(TListView& view) : view_(view) {}
    TListView& view_;
    std::string caption_;
    TStringList subItems_;
    int imageIndex_ = -1;
    std::vector<int> subItemImages_;
};

class TListItems {
public:
    // A new row at the end.
    TListItem* Add();
    int Count() const { return static_cast<int>(items_.size()); }
    // None for an index out of range.
    TListItem* Item(int index) const;
    void Delete(int index);
    void Clear();
    int IndexOf(const TListItem* item) const;

private:
    friend class TListView;
    explicit TListItems(TListView& view) : view_(view) {}
    TListView& view_;
    std::vector<std::unique_ptr<TListItem>> items_;
};

class TListView : public TControl {
public:
    explicit TListView(TComponent* owner);
    ~TListView() override;
    std::string ClassName() const override { return "TListView"; }

    TListColumns* Columns() { return &columns_; }
    TListItems* Items() { return &items_; }

    TViewStyle ViewStyle() const { return viewStyle_; }
    void SetViewStyle(TViewStyle style);
    // Not owned; the pictures of ImageIndex in report style. None draws no pictures.
    TImageList* SmallImages() const { return smallImages_; }
    void SetSmallImages(TImageList* images);

    // The selected row, or none.
    TListItem* Selected() const;
    void SetSelected(TListItem* item);
    // The row with the keyboard's focus mark, or none.
    TListItem* ItemFocused() const;
    void SetItemFocused(TListItem* item);

    // After the selection changed, in code or by a person: once for the row that lost it,
    // once for the row that got it.
    std::function<void(TObject* sender, TListItem* item, bool selected)> OnSelectItem;
    // A person's double click on a row.
    TNotifyEvent OnDblClick;
    // What a person's double click on the item does: it is selected, then OnDblClick.
    void DblClick(TListItem* item);

    // A person's click on the rows (OnClick), a typed character (OnKeyPress, which may set
    // the key to 0 to swallow it) and a click on a column's header (OnColumnClick).
    TNotifyEvent OnClick;
    std::function<void(TObject* sender, char& key)> OnKeyPress;
    std::function<void(TObject* sender, TListColumn* column)> OnColumnClick;
    // What a person's click on the row does: it is selected, then OnClick.
    void Click(TListItem* item);
    void KeyPress(char key);
    void ColumnClick(TListColumn* column);

    // Orders the rows by OnCompare (negative: first before second), which gets data; rows that
    // compare equal keep their order. The selected row stays selected.
    void CustomSort(int data);
    std::function<void(TObject* sender, TListItem* first, TListItem* second, int data,
                       int& compare)>
        OnCompare;
    // The hint shown while the pointer rests on a row; empty shows none.
    std::function<void(TObject* sender, TListItem* item, std::string& tip)> OnInfoTip;
    std::string InfoTip(TListItem* item);

    // Not owned; a right click on the view opens it.
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu);

    // For the layer: the Qt side of the rows.
    struct View;
    View& Rows() const { return *view_; }

private:
    friend class TListItem;
    friend class TListItems;
    friend class TListColumn;
    friend class TListColumns;
    TListColumns columns_;
    TListItems items_;
    TViewStyle viewStyle_ = vsIcon;
    TImageList* smallImages_ = nullptr;
    TPopupMenu* popupMenu_ = nullptr;
    std::unique_ptr<View> view_;
};
