/*
 * Builds a tabbed modal dialog over Edited, a private copy of one document type's configuration.
 * Execute loads the copy and shows the form; FormShow then picks the tabs from TypeState and
 * starts the first page, and each page's show handler fills its controls from the copy. Adding or
 * deleting an extension changes the copy at once, while masks and inside ticks stay in their
 * controls until Apply or OK takes them. MasksEdited, NoIncludeMasks and InsideShown record what
 * may be taken, so their order of reset matters. The set itself is read here for lookups, and the
 * modal result tells the caller how the dialog ended.
 */
#include "ui/TFDSProperties.h"

#include "core/KyDataSources.h"
#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "kernel/KyIconLocations.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TListView.h"
#include "platform/vcl/TMemo.h"
#include "platform/vcl/TPageControl.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/ShellOpen.h"
#include "ui/KyDSListView.h"
#include "ui/LangPlaces.h"
#include "ui/PlaceControl.h"

#include <cctype>

namespace {

constexpr int kHelpContext = 4036;

std::string UpperAscii(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can be.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

void AddTickImages(TImageList& images) {
    const std::string folder = GetSystemFolder();
    // The order here is the order of the images in the list: blank at 0, empty box at 1, ticked at
    // 2, locked at 3. Reordering the names would shift the index of each picture.
    for (const char* file : {"", "tick-empty.png", "tick-ticked.png", "tick-locked.png"}) {
        TPicture picture;
        picture.Width = images.Width;
        picture.Height = images.Height;
        // The first entry has no file, so its picture is added with only its size set and holds
        // position 0.
        if (*file)
            LoadIconToImage(picture, clWhite, folder + "\\" + file);
        images.Add(picture);
    }
}

// Creates the controls once for a form that is shown many times; what depends on the type is
// filled in later by Execute, FormShow and the page handlers.
TFDSProperties::TFDSProperties(TComponent* owner) : TForm(owner), OpenHelp(OpenWithDesktop) {
    Name = "FDSProperties";
    SetClientWidth(492);
    SetClientHeight(353);
    SetBorderStyle(bsSingle);
    SetBorderIcons(0);
    Position = poScreenCenter;

    Image1 = PlaceControl<TImage>(this, this, "Image1", 8, 16, 96, 96);
    Image1->SetPicture(spFile);
    // Image1 and Image2 lie on the same spot, and the page handlers show one and hide the other.
    Image2 = PlaceControl<TImage>(this, this, "Image2", 8, 16, 96, 96);
    Image2->SetPicture(spFolder);
    PC = PlaceControl<TPageControl>(this, this, "PC", 112, 8, 372, 300);
    PC->HelpContext = kHelpContext;
    auto page = [this](const char* name, const char* caption) {
        auto* sheet = new TTabSheet(this);
        sheet->Name = name;
        sheet->SetPageControl(PC);
        sheet->SetCaption(caption);
        return sheet;
    };
    pInformation = page("pInformation", "Information");
    pAssociations = page("pAssociations", "Associations");
    pInside = page("pInside", "Types Inside");
    pMasks = page("pMasks", "Masks");

    Image = PlaceControl<TImage>(this, pInformation, "Image", 16, 16, 32, 32);
    lbTitle = PlaceControl<TLabel>(this, pInformation, "lbTitle", 60, 20, 290, 20);
    lbTitle->Font()->SetStyle(fsBold);
    lbDescription = PlaceControl<TLabel>(this, pInformation, "lbDescription", 60, 52, 290, 120);
    lbDescription->SetAutoSize(false);
    lbDescription->SetBounds(60, 52, 290, 120);
    lbDescription->SetWordWrap(true);
    lbHelp = PlaceControl<TLabel>(this, pInformation, "lbHelp", 60, 180, 210, 90);
    lbHelp->Font()->SetColor(clBlue);
    lbHelp->Font()->SetStyle(fsUnderline);
    lbHelp->SetCursor(crHandPoint);
    lbHelp->OnClick = [this](TObject* sender) { lbHelpClick(sender); };
    for (TControl* data : {static_cast<TControl*>(Image), static_cast<TControl*>(lbTitle),
                           static_cast<TControl*>(lbDescription), static_cast<TControl*>(lbHelp)})
        data->Tag = -1;

    DSListView = PlaceControl<TListView>(this, pAssociations, "DSListView", 8, 8, 350, 214);
    DSListView->SetViewStyle(vsReport);
    DSListView->Tag = -1;
    lbExt = PlaceControl<TLabel>(this, pAssociations, "lbExt", 8, 236, 70, 20);
    edExt = PlaceControl<TEdit>(this, pAssociations, "edExt", 80, 232, 100, 24);
    edExt->Tag = -1;
    sbAdd = PlaceControl<TButton>(this, pAssociations, "sbAdd", 188, 232, 80, 24);
    sbDelete = PlaceControl<TButton>(this, pAssociations, "sbDelete", 274, 232, 80, 24);
    DSListViewInside = PlaceControl<TListView>(this, pInside, "DSListViewInside", 8, 8, 350, 256);
    DSListViewInside->SetViewStyle(vsReport);
    DSListViewInside->Tag = -1;
    lbMasksInclude = PlaceControl<TLabel>(this, pMasks, "lbMasksInclude", 8, 8, 170, 18);
    lbMasksExclude = PlaceControl<TLabel>(this, pMasks, "lbMasksExclude", 186, 8, 170, 18);
    mMasksInclude = PlaceControl<TMemo>(this, pMasks, "mMasksInclude", 8, 28, 170, 236);
    mMasksExclude = PlaceControl<TMemo>(this, pMasks, "mMasksExclude", 186, 28, 170, 236);
    for (TMemo* memo : {mMasksInclude, mMasksExclude}) {
        memo->Tag = -1;
        // Runs for each change of a memo, whatever its cause, which is why FillMasks clears
        // MasksEdited after it has set the lines.
        memo->OnChange = [this](TObject*) {
            MasksEdited = true;
            bbApply->SetEnabled(true);
        };
    }

    bbOk = PlaceControl<TBitBtn>(this, this, "bbOk", 246, 318, 75, 25);
    bbOk->SetKind(bkOK);
    bbOk->SetDefault(true);
    bbOk->ModalResult = mrNone; // OK takes the masks and ticks before it closes
    bbCancel = PlaceControl<TBitBtn>(this, this, "bbCancel", 327, 318, 75, 25);
    bbCancel->SetKind(bkCancel);
    // Set after SetKind, which gives a cancel button its own modal result in the VCL. With none,
    // closing is left to bbCancelClick, which first resets Changed.
    bbCancel->ModalResult = mrNone;
    bbApply = PlaceControl<TButton>(this, this, "bbApply", 408, 318, 75, 25);

    ApplyLangToForm(this);
    TreeViewStateImages.AllocBy = 8;
    ImageList1.AllocBy = 8;
    AddTickImages(TreeViewStateImages);
    AddTickImages(ImageList1);
    DSListView->SetSmallImages(&TreeViewStateImages);
    DSListViewInside->SetSmallImages(&ImageList1);
    AssocView = std::make_unique<KyDSListView>(DSListView);
    InsideView = std::make_unique<KyDSListView>(DSListViewInside);
    AssocView->OnChange = [this](TObject* sender) { MarkChanged(sender); };
    InsideView->OnChange = [this](TObject* sender) { MarkChanged(sender); };
    // An empty configuration keeps Edited non-null before the first Execute.
    Edited = std::make_unique<KyDatasourceConfig>("");

    // The show handlers are attached last, so that no page can run one before the views and Edited
    // exist.
    OnShow = [this](TObject* sender) { FormShow(sender); };
    pInformation->OnShow = [this](TObject* sender) { pInformationShow(sender); };
    pAssociations->OnShow = [this](TObject* sender) { pAssociationsShow(sender); };
    pInside->OnShow = [this](TObject* sender) { pInsideShow(sender); };
    edExt->OnChange = [this](TObject*) { sbAdd->SetEnabled(!Trim(edExt->Text()).empty()); };
    sbAdd->OnClick = [this](TObject* sender) { sbAddClick(sender); };
    sbDelete->OnClick = [this](TObject* sender) { sbDeleteClick(sender); };
    bbApply->OnClick = [this](TObject* sender) { bbApplyClick(sender); };
    bbOk->OnClick = [this](TObject* sender) { bbOkClick(sender); };
    bbCancel->OnClick = [this](TObject* sender) { bbCancelClick(sender); };
}

// The list views go before the form frees their controls.
TFDSProperties::~TFDSProperties() {
    AssocView.reset();
    InsideView.reset();
}

// Keeps a pointer to the set, so the set must outlive the showing. Returns the modal result and
// leaves it to the caller to read Edited.
TModalResult TFDSProperties::Execute(KyDataSources& set, const std::string& type, int mode) {
    TypeName = type;
    TypeSet = &set;
    Mode = mode;
    // The dialog is shown again for every opening: nothing of the last type stays.
    Edited = std::make_unique<KyDatasourceConfig>("");
    // A type the set has no configuration for leaves Edited empty.
    if (const KyDatasourceConfig* config = set.FindConfig(type))
        Edited->Assign(config);
    // Undoes the disabling that pInformationShow does when there is no type name.
    pAssociations->SetEnabled(true);
    pInside->SetEnabled(true);
    // Must be read before FormShow puts default masks into Edited. It remembers that the type had
    // no include masks of its own, so bbOkClick can take the defaults out again.
    NoIncludeMasks = Edited->MasksInclude.Count() == 0;
    // Reset before ShowModal, because FormShow may open the inside page at once and set it to
    // true.
    InsideShown = false;
    return ShowModal();
}

// Prefers the language file and falls back on the set's own information. For a type DOC and the
// key TITLE it looks up DOC_TITLE first.
std::string TFDSProperties::LocalText(const std::string& key) const {
    if (TypeName.empty())
        return {};
    const std::string text = GetLangString(TypeName + "_" + key);
    return text.empty() && TypeSet ? TypeSet->GetInfoValue(TypeName, key) : text;
}

void TFDSProperties::MarkChanged(TObject*) {
    Changed = true;
    bbApply->SetEnabled(true);
}

void TFDSProperties::FormShow(TObject*) {
    // Without a set the state is 3, which hides the inside page only.
    TypeState = TypeSet ? TypeSet->GetTypeState(TypeName) : 3;
    SetCaption(LocalText("TITLE") + " - " + GetLangString("FDSProperties_Caption"));
    bbApply->SetEnabled(false);
    AssocChanged = false;
    // pInformationShow turns auto-size on, so the label may still have the size of the last type's
    // link; this restores its full area.
    lbHelp->SetAutoSize(false);
    lbHelp->SetBounds(lbHelp->Left(), lbHelp->Top(), 210, 90);
    edExt->SetText("");
    sbAdd->SetEnabled(false);
    Changed = false;
    // The last opening may have hidden some tabs, so all are shown before the state hides its own.
    for (TTabSheet* sheet : {pInformation, pAssociations, pInside, pMasks})
        sheet->SetTabVisible(true);
    // State 2 leaves only the information page; state 1 keeps all four pages, and other states
    // lose the inside page.
    if (TypeState == 2)
        for (TTabSheet* sheet : {pInside, pAssociations, pMasks})
            sheet->SetTabVisible(false);
    if (TypeState != 1)
        pInside->SetTabVisible(false);
    // Mode 1 starts on the information page in each state. With mode 0, state 1 starts on the
    // inside page, state 2 on information, the only page left, and state 3 on the associations.
    TTabSheet* first = Mode == 1 || TypeState == 2 ? pInformation
                       : TypeState == 1            ? pInside
                                                   : pAssociations;
    // A page that is active already shows anew for this opening.
    if (PC->ActivePage() == first && first->OnShow)
        first->OnShow(first);
    else
        PC->SetActivePage(first);
    // A type without include masks is shown with one for each extension, so ".HTML" gives
    // "*.HTML". They are only a proposal: OK clears them unless the masks were edited.
    if (Edited->MasksInclude.Count() == 0)
        for (int i = 0; i < Edited->Associations.Count(); ++i)
            Edited->MasksInclude.Add(new KyObject("*" + Edited->Associations.Get(i)->Title));
    FillMasks();
    // Change notices raised while the pages and memos were filled enable Apply, so it is switched
    // off once more at the end.
    bbApply->SetEnabled(false);
}

void TFDSProperties::FillMasks() {
    for (auto [memo, masks] : {std::pair{mMasksInclude, &Edited->MasksInclude},
                               std::pair{mMasksExclude, &Edited->MasksExclude}}) {
        TStringList lines;
        for (int i = 0; i < masks->Count(); ++i)
            lines.Add(masks->Get(i)->Name);
        memo->SetLines(lines);
    }
    // Cleared after the lines are set, so that only later edits count.
    MasksEdited = false;
}

void TFDSProperties::pInformationShow(TObject*) {
    if (!TypeName.empty()) {
        TPicture picture;
        picture.Width = picture.Height = 32;
        // The icon is sought in three places: the set's file for the title, then the icon location
        // registered for the type name, then the set's icon for no name.
        if (!LoadIconToImage(picture, clBtnFace, TypeSet->GetIconFile(Edited->Title))) {
            std::string location = ProgIDIconLocation(TypeName);
            if (location.empty())
                location = TypeSet->GetIconFile("");
            LoadIconToImage(picture, clBtnFace, location);
        }
        Image->SetPicture(picture);
        lbTitle->SetCaption(LocalText("TITLE"));
        std::string description = LocalText("DESCRIPTION");
        if (description.empty())
            description = TypeSet->GetDisplayName(TypeName);
        lbDescription->SetCaption(description);
        lbHelp->SetAutoSize(true);
        lbHelp->SetCaption(LocalText("HELPLINK"));
    } else {
        pAssociations->SetEnabled(false);
        pInside->SetEnabled(false);
        lbDescription->SetCaption("No description.");
    }
    // The masks page has no show handler, so it keeps the picture of the page shown before it.
    Image1->Show();
    Image2->Hide();
}

// The list view fills itself from a whole set, so the edited copy is wrapped in a set holding this
// one type. sbAddClick and sbDeleteClick call this to show their change.
void TFDSProperties::pAssociationsShow(TObject*) {
    shownAssociations_ = std::make_unique<KyDataSources>();
    auto* shown = new KyDatasourceConfig(TypeName);
    shown->Assign(Edited.get());
    // Set after Assign, so that the copy has the name Fill is asked for, whatever Assign brought
    // along.
    shown->Name = TypeName;
    shownAssociations_->Add(shown);
    shownAssociations_->SharedFolder = TypeSet->SharedFolder;
    AssocView->Fill(TypeName, shownAssociations_.get(), kDisplayTypeExtensions);
    sbAdd->SetEnabled(false);
    DSListView->SetFocus();
    Image1->Show();
    Image2->Hide();
}

void TFDSProperties::pInsideShow(TObject*) {
    InsideView->Locked = Locked;
    InsideView->Fill("", TypeSet, kDisplayTickedExtensions);
    // The ticks are set after Fill has made the rows, and come from the edited copy rather than
    // from the set.
    InsideView->SetChecked(Edited->Inside);
    InsideShown = true;
    DSListViewInside->SetFocus();
    Image1->Hide();
    Image2->Show();
}

void TFDSProperties::sbAddClick(TObject*) {
    // Brings the input to one form: " html " becomes ".HTML", and so does ".Html". Blank input is
    // dropped before the first character is read.
    std::string extension = UpperAscii(Trim(edExt->Text()));
    if (extension.empty())
        return;
    if (extension[0] != '.')
        extension = "." + extension;
    // The configuration supplies the flags of the new entry, so a type unknown to the set cannot
    // take extensions.
    const KyDatasourceConfig* config = TypeSet->FindConfig(TypeName);
    if (!config) {
        ShowMessage(GetLangString("MSG_CANT_ADD_TYPE"));
        return;
    }
    // Tested against the set, changed in the copy only: the set takes it on OK.
    // Extensions are file names' ends: ".html" and ".HTML" are one extension.
    const KyObjects& all = TypeSet->BuildAllExtensions();
    const KyObject* owner = nullptr;
    for (int i = 0; i < all.Count() && !owner; ++i)
        if (AnsiSameText(all.Get(i)->Title, extension))
            owner = all.Get(i);
    // An extension of another type is refused. One this type owns in the set goes on, so an
    // extension deleted from the copy during this opening can be added again.
    if (owner && owner->Name != TypeName) {
        ShowMessage(FillLangPlaces("MSG_TYPE_ASSIGNED", {extension, owner->Name}));
        return;
    }
    // The copy may already hold the extension, perhaps added a moment ago; then no second entry is
    // made.
    bool held = false;
    for (int i = 0; i < Edited->Associations.Count() && !held; ++i)
        held = AnsiSameText(Edited->Associations.Get(i)->Title, extension);
    if (!held) {
        auto* item = new KyObject(TypeName, config->Flags);
        item->Title = extension;
        Edited->Associations.Add(item);
    }
    AssocChanged = true;
    pAssociationsShow(nullptr);
    MarkChanged(nullptr);
    // With only proposed masks nothing is added, since OK clears those. Otherwise the mask goes
    // into both the copy and the memo, because TakeMasks rebuilds the list from the memo's lines.
    if (!NoIncludeMasks) {
        Edited->MasksInclude.Add(new KyObject("*" + extension));
        mMasksInclude->AddLine("*" + extension);
    }
}

void TFDSProperties::sbDeleteClick(TObject*) {
    if (const KyObject* selected = AssocView->Selected()) {
        // The entry must leave the copy before the refresh, which rebuilds the list from it.
        Edited->Associations.DeleteItem(selected->Name, selected->Title);
        AssocChanged = true;
        pAssociationsShow(nullptr);
    }
    MarkChanged(nullptr);
}

// Replaces both mask lists by the memos' lines, trimmed and without blank ones: "*.HTM ", an empty
// line and "*.TXT" give two masks.
void TFDSProperties::TakeMasks() {
    for (auto [memo, masks] : {std::pair{mMasksInclude, &Edited->MasksInclude},
                               std::pair{mMasksExclude, &Edited->MasksExclude}}) {
        TStringList lines;
        memo->GetLines(lines);
        masks->Clear();
        for (int i = 0; i < lines.Count(); ++i)
            if (!Trim(lines.Strings(i)).empty())
                masks->Add(new KyObject(Trim(lines.Strings(i))));
    }
}

void TFDSProperties::TakeInside() {
    // Only ticks shown during this opening replace the stored inside types.
    if (InsideShown)
        Edited->Inside.Assign(InsideView->GetChecked());
}

// Takes pending ticks and masks into Edited while the dialog stays open; the set is not written.
void TFDSProperties::bbApplyClick(TObject*) {
    if (TypeState == 1)
        TakeInside();
    if (MasksEdited) {
        TakeMasks();
        MasksEdited = false;
        // The masks are now the user's own, even if they equal the proposed ones, so a later OK
        // must keep them.
        NoIncludeMasks = false;
        Changed = true;
    }
    bbApply->SetEnabled(false);
}

void TFDSProperties::bbOkClick(TObject*) {
    // An enabled Apply button means edits are pending. They are taken first, since that step may
    // also reset NoIncludeMasks, which the next test reads.
    if (bbApply->Enabled())
        bbApplyClick(nullptr);
    // Untouched proposals are removed, so a type that had no include masks still has none after
    // OK.
    if (NoIncludeMasks && !MasksEdited)
        Edited->MasksInclude.Clear();
    TakeInside();
    SetModalResult(mrOk);
}

void TFDSProperties::bbCancelClick(TObject*) {
    // Tells a caller that looks at Changed that nothing is to be kept; the edits left in Edited go
    // when the next Execute replaces it.
    Changed = false;
    SetModalResult(mrCancel);
}

void TFDSProperties::lbHelpClick(TObject*) {
    // An empty caption means the type has no help link, so a click does nothing.
    if (lbHelp->Caption().empty() || !TypeSet)
        return;
    const std::string file = TypeSet->GetHelpFile(TypeName);
    // OpenHelp can be replaced and may be empty; calling an empty std::function would throw.
    if (FileExists(file) && OpenHelp)
        OpenHelp(file);
}
