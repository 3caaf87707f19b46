// A list view bound to a set of document types: its columns come from display flags, its
// rows are the types or their extensions, each row may carry a tick mark, a click on a header
// sorts by that column, a row's hint tells what the type is, and the type icons are added to
// the view's small image list once each.
#pragma once

#include "platform/vcl/Classes.h"

#include <memory>
#include <string>

class KyDataSources;
class KyObject;
class KyObjects;
class TListColumn;
class TListItem;
class TListView;
class TStringList;

// Display flags.
inline constexpr int kDisplayTicks = 0x10;
inline constexpr int kDisplayTitle = 0x20;
inline constexpr int kDisplayName = 0x40;
inline constexpr int kDisplayFlags = 0x80;
inline constexpr int kDisplayExtension = 0x100;
inline constexpr int kDisplayTypes = 0x200;
// The three displays the forms use: all types; extensions with tick marks; one type's
// extensions.
inline constexpr int kDisplayAllTypes = 609;
inline constexpr int kDisplayTickedExtensions = 1329;
inline constexpr int kDisplayTypeExtensions = 1313;

// Images 0 to 3 of the view's small image list belong to its form: blank, an empty box, a
// ticked box, a ticked box of a locked list.
inline constexpr int kImageEmptyBox = 1;
inline constexpr int kImageTickedBox = 2;
inline constexpr int kImageLockedBox = 3;

class KyDSListView {
public:
    explicit KyDSListView(TListView* listView);
    // Takes the icons it added out of the view's image list again.
    ~KyDSListView();
    KyDSListView(const KyDSListView&) = delete;
    KyDSListView& operator=(const KyDSListView&) = delete;

    // An empty filter shows every type (with kDisplayTypes) or every extension; a type's name
    // shows that type's extensions.
    void Fill(const std::string& filter, KyDataSources* set, int display);
    void SetChecked(const KyObjects& list);
    KyObjects& GetChecked();
    KyObject* Selected() const;

    int Display = 0;
    TListView* ListView;
    std::unique_ptr<KyObjects> TickedItems;
    KyDataSources* Sources = nullptr;
    std::unique_ptr<KyObjects> Rows;
    std::unique_ptr<TStringList> IconCache;
    TNotifyEvent OnChange;
    bool Locked = false;
    bool Changed = false;

private:
    bool Skipped(const KyObject& item, const std::string& filter) const;
    void AddRow(KyObject* item);
    void ToggleAtPointer();
    int Compare(TListItem* first, TListItem* second, int tag) const;
    std::string Hint(TListItem* item) const;
};
