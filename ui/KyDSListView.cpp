/*
 * Fills a list view from a set of document types and keeps the tick marks in the rows' own images.
 * Fill chooses the objects, builds the columns from the display flags and makes a row for each
 * object that Skipped lets through. SetChecked and ToggleAtPointer then change the marks, and
 * GetChecked reads them back as copies. Fill has to run first, since it sets the Sources and
 * Display that making rows, clicks and hints depend on.
 */
#include "ui/KyDSListView.h"

#include "core/KyDataSources.h"
#include "core/LanguageTexts.h"
#include "kernel/KyFlags.h"
#include "kernel/KyIconLocations.h"
#include "kernel/KyObjects.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Mouse.h"
#include "platform/vcl/TImageList.h"
#include "platform/vcl/TListView.h"
#include "platform/vcl/TStringList.h"

namespace {

constexpr int kOwnerImages = 4;
constexpr int kTicksTag = 16;

bool IsTicked(const TListItem* row) {
    return row->ImageIndex() == kImageTickedBox || row->ImageIndex() == kImageLockedBox;
}

std::string ColumnText(const TListItem* row, int column) {
    if (column == 0)
        return row->Caption();
    const TStringList* texts = row->SubItems();
    return column - 1 < texts->Count() ? texts->Strings(column - 1) : std::string();
}

const KyObject* ItemOf(const TListItem* row) {
    return static_cast<const KyObject*>(row->Data);
}

} // namespace

KyDSListView::KyDSListView(TListView* listView)
    : ListView(listView), TickedItems(std::make_unique<KyObjects>()),
      Rows(std::make_unique<KyObjects>()), IconCache(std::make_unique<TStringList>()) {
    // Four blank entries stand for the form's own images, so that positions in the cache and in
    // the image list start level.
    for (int i = 0; i < kOwnerImages; ++i)
        IconCache->Add("");
    // The tag given to CustomSort comes back as data in OnCompare, which is how Compare learns the
    // column.
    ListView->OnColumnClick = [this](TObject*, TListColumn* column) {
        ListView->CustomSort(column->Tag);
    };
    ListView->OnCompare = [this](TObject*, TListItem* first, TListItem* second, int data,
                                 int& compare) { compare = Compare(first, second, data); };
    ListView->OnClick = [this](TObject*) { ToggleAtPointer(); };
    ListView->OnKeyPress = [this](TObject*, char& key) {
        if (key == ' ')
            ToggleAtPointer();
    };
    ListView->OnDblClick = [this](TObject*) {
        TPopupMenu* menu = ListView->PopupMenu();
        if (menu && menu->Items()->Count() > 0)
            menu->Items()->Items(0)->Click();
    };
    ListView->OnInfoTip = [this](TObject*, TListItem* item, std::string& tip) { tip = Hint(item); };
}

// The handlers capture this and the rows point into Rows, so both are taken off the list view,
// which must still exist here. Icons are deleted at index 4 again and again because the later ones
// move down.
KyDSListView::~KyDSListView() {
    for (auto* handler : {&ListView->OnClick, &ListView->OnDblClick})
        *handler = nullptr;
    ListView->OnColumnClick = nullptr;
    ListView->OnCompare = nullptr;
    ListView->OnKeyPress = nullptr;
    ListView->OnInfoTip = nullptr;
    ListView->Items()->Clear();
    if (TImageList* images = ListView->SmallImages())
        while (images->Count() > kOwnerImages)
            images->Delete(kOwnerImages);
}

void KyDSListView::Fill(const std::string& filter, KyDataSources* set, int display) {
    if (!set)
        return;
    Sources = set;
    Display = display;
    ListView->Items()->Clear();
    Rows->Clear();
    if (!filter.empty()) {
        if (const KyObjects* associations = set->GetAssociations(filter))
            Rows->Assign(*associations);
    } else if (display & kDisplayTypes) {
        for (int i = 0; i < set->Count(); ++i)
            Rows->AddCopy(set->Get(i));
    } else {
        Rows->Assign(set->BuildAllExtensions());
    }

    ListView->Columns()->Clear();
    struct ColumnMade {
        int bit;
        const char* key;
    };
    auto add = [this](int width, int tag, bool autoSize, const std::string& caption) {
        TListColumn* column = ListView->Columns()->Add();
        column->SetWidth(width);
        column->Tag = tag;
        column->SetCaption(caption);
        column->SetAutoSize(autoSize);
    };
    // The tick column is made even when ticks are off, with width 0, so column 0 stays the tick
    // and column 1 the icon in each display.
    add((display & kDisplayTicks) ? 20 : 0, kTicksTag, false, "");
    add(20, 0, false, "");
    // AddRow adds its texts in this same order, so a change here needs the same change there.
    // Display 1329 holds the bits 0x20 and 0x100, which makes title column 2 and extension column
    // 3.
    for (const ColumnMade& column : {ColumnMade{kDisplayTitle, "FDSProperties_dslvTitle"},
                                     ColumnMade{kDisplayExtension, "FDSProperties_dslvExt"},
                                     ColumnMade{kDisplayName, "FDSProperties_dslvName"},
                                     ColumnMade{kDisplayFlags, "FDSProperties_dslvFlags"}})
        if (display & column.bit)
            add(100, column.bit, true, GetLangString(column.key));

    for (int i = 0; i < Rows->Count(); ++i)
        if (!Skipped(*Rows->Get(i), filter))
            AddRow(Rows->Get(i));
    if (ListView->Items()->Count() > 0)
        ListView->SetSelected(ListView->Items()->Item(0));
    Application->ProcessMessages();
}

bool KyDSListView::Skipped(const KyObject& item, const std::string& filter) const {
    const bool dotted = !item.Title.empty() && item.Title[0] == '.';
    if (filter == "KyUniConv" && item.Name == filter && !dotted)
        return true;
    if (Sources->GetTypeState(item.Name) == 2 && Display != kDisplayAllTypes)
        return true;
    // In the ticked list an item flagged 0x08 is left out, save KyMime while GetInside finds at
    // least one object in it.
    if (Display == kDisplayTickedExtensions && (item.Flags & 0x08)) {
        const KyObjects* inside = Sources->GetInside("KyMime");
        return !(item.Name == "KyMime" && inside && inside->Count() > 0);
    }
    return false;
}

void KyDSListView::AddRow(KyObject* item) {
    TListItem* row = ListView->Items()->Add();
    row->Data = item;
    TStringList* texts = row->SubItems();
    // This empty text belongs to the icon column, so a title lands in Strings(1), which ColumnText
    // reads for column 2.
    texts->Add("");
    if (Display & kDisplayTitle)
        texts->Add(Sources->GetDisplayName(item->Title));
    if (Display & kDisplayExtension) {
        const bool plainUniConv =
            item->Name == "KyUniConv" && (item->Title.empty() || item->Title[0] != '.');
        texts->Add(plainUniConv ? std::string() : item->Title);
    }
    if (Display & kDisplayName)
        texts->Add(item->Name);
    if (Display & kDisplayFlags)
        texts->Add(FlagsToText(item->Flags & 0xFF));
    row->SetImageIndex((Display & kDisplayTicks) ? kImageEmptyBox : -1);

    TImageList* images = ListView->SmallImages();
    if (!images)
        return;
    // A negative index moves on to the next source: the icon location for the type's name or, when
    // that is empty, the set's icon for an empty title.
    int image = AddIconToImageList(*images, *IconCache, Sources->GetIconFile(item->Title));
    if (image < 0) {
        std::string location = ProgIDIconLocation(item->Name);
        if (location.empty())
            location = Sources->GetIconFile("");
        image = AddIconToImageList(*images, *IconCache, location);
    }
    row->SetSubItemImage(0, image);
}

// A row matches by name and title together, so one extension of a type can be ticked without the
// rest. Marks not in the list are emptied: the call replaces the ticks and does not add to them.
void KyDSListView::SetChecked(const KyObjects& list) {
    for (int i = 0; i < ListView->Items()->Count(); ++i) {
        TListItem* row = ListView->Items()->Item(i);
        const KyObject* item = ItemOf(row);
        row->SetImageIndex(kImageEmptyBox);
        if (item && list.IndexOf(item->Name, item->Title) >= 0) {
            row->SetImageIndex(Locked ? kImageLockedBox : kImageTickedBox);
            Changed = true;
        }
    }
    ListView->Repaint();
    Application->ProcessMessages();
}

// Reading the ticks also clears Changed. The reference is to TickedItems, which the next call
// empties, so copy it to keep the result.
KyObjects& KyDSListView::GetChecked() {
    TickedItems->Clear();
    for (int i = 0; i < ListView->Items()->Count(); ++i) {
        const TListItem* row = ListView->Items()->Item(i);
        if (IsTicked(row) && ItemOf(row))
            TickedItems->AddCopy(ItemOf(row));
    }
    Changed = false;
    return *TickedItems;
}

KyObject* KyDSListView::Selected() const {
    const TListItem* row = ListView->Selected();
    return row ? static_cast<KyObject*>(row->Data) : nullptr;
}

void KyDSListView::ToggleAtPointer() {
    if (Locked || (Display & kDisplayTicks) == 0)
        return;
    // Only a click on the tick column turns a mark; elsewhere it only selects the row.
    const TListColumn* ticks = ListView->Columns()->Items(0);
    const TPoint at = ScreenToClient(*ListView, GetCursorPos());
    if (!ticks || at.X >= ticks->Width())
        return;
    TListItem* row = ListView->Selected();
    if (!row)
        return;
    row->SetImageIndex(IsTicked(row) ? kImageEmptyBox : kImageTickedBox);
    Changed = true;
    if (OnChange)
        OnChange(nullptr);
}

// Ticked rows come first under the tick tag, and tag 0, the icon column, leaves rows equal. Other
// tags are looked up among the present columns, as a column's position depends on the display.
int KyDSListView::Compare(TListItem* first, TListItem* second, int tag) const {
    if (tag == 0)
        return 0;
    if (tag == kTicksTag)
        return IsTicked(first) == IsTicked(second) ? 0 : IsTicked(first) ? -1 : 1;
    for (int c = 0; c < ListView->Columns()->Count(); ++c) {
        if (ListView->Columns()->Items(c)->Tag != tag)
            continue;
        const int order = ColumnText(first, c).compare(ColumnText(second, c));
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    return 0;
}

// Sources is null until the first Fill, and until then the hint is empty.
std::string KyDSListView::Hint(TListItem* row) const {
    const KyObject* item = row ? ItemOf(row) : nullptr;
    if (!item || !Sources)
        return {};
    if (Display & kDisplayTypes)
        return Sources->GetInfoValue(item->Name, "DESCRIPTION");
    return "Indexed by " + Sources->GetInfoValue(item->Name, "TITLE");
}
