/*
 * Lets the user tick the folders of the zone in a tree that works on the controller's include and
 * exclude lists. FormShow fills the tree once and keeps it until ClearTree empties it, so ticks
 * survive a trip to another page. Next goes on only with at least one included folder, and tells
 * the controller when the statistics no longer match.
 */
#include "ui/TFWDir.h"

#include "core/KyDataModule.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyRecBlock.h"
#include "platform/vcl/TTreeView.h"
#include "ui/KyDirTreeView.h"
#include "ui/KyWizControl.h"
#include "ui/TFWarning.h"

TFWDir::TFWDir(KyWizControl& control) : KyWizPage(control, "FWDir", 5010) {
    Label1 = MakeText(this, "Label1", ContentLeft, 12, ContentWidth, 32);
    Label2 = MakeText(this, "Label2", ContentLeft, 46, ContentWidth, 32);
    tvDir = Make<TTreeView>(this, "tvDir", ContentLeft, 82, ContentWidth, 228);
    tvDir->SetSortType(stText);
    bbNext->SetDefault(true);

    OnShow = [this](TObject* sender) { FormShow(sender); };
    bbNext->OnClick = [this](TObject* sender) { bbNextClick(sender); };
    bbBack->OnClick = [this](TObject* sender) { bbBackClick(sender); };
    bbCancel->OnClick = [this](TObject* sender) { bbCancelClick(sender); };
    FormCreate();
}

// Defined here because the header only declares KyDirTreeView, and the unique_ptr needs the
// complete type to delete it.
TFWDir::~TFWDir() = default;

void TFWDir::FormCreate() {
    Font()->SetCharset(LanguageCharset);
    SetCaption(GetLangString("WIZF_Fcaption"));
    Label1->SetCaption(GetLangString("WIZF_Ftext1"));
    Label2->SetCaption(GetLangString("WIZF_Ftext2"));
    bbBack->SetCaption(GetLangString("WIZS_Bback"));
    bbNext->SetCaption(GetLangString("WIZS_Bnext"));
    bbCancel->SetCaption(GetLangString("WIZS_Bcancel"));
    // Without a data module DirTree stays null, which is why the other methods test it before use.
    if (DataModule)
        DirTree = std::make_unique<KyDirTreeView>(tvDir, *DataModule);
}

void TFWDir::ClearTree() {
    if (DirTree)
        DirTree->Clear();
}

void TFWDir::FormShow(TObject*) {
    tvDir->SetFocus();
    control_.RestorePagePosition(this);
    // Lets the page paint before the tree is filled.
    Application->ProcessMessages();
    if (!DirTree || DirTree->Filled)
        return;
    DirTree->Fill(control_.ZoneName, *control_.DescInclude, control_.NetworkMode,
                  control_.IsNew ? kTreeClickable : kTreeClickable | kTreeKeepStored,
                  *control_.DescExclude);
    if (TTreeNode* top = tvDir->Items()->GetFirstNode())
        top->Expand();
    tvDir->Repaint();
    Application->ProcessMessages();
}

void TFWDir::bbNextClick(TObject*) {
    // Saved before the check, so the position is kept even when the page stays open.
    control_.SavePagePosition(this);
    if (control_.DescInclude->Count() == 0) {
        ShowWarningForm(this, GetLangString("MSG_FWDIR_DEF"));
        return;
    }
    // The mark is only set here, never cleared, so an unchanged tree leaves an earlier one
    // standing.
    if (DirTree && DirTree->Changed)
        control_.StatsStale = true;
    Close();
    control_.ShowPage(WIZ_PAGE_TYPES);
}

void TFWDir::bbBackClick(TObject*) {
    ProcessStopFlag = true;
    Close();
    control_.ShowPage(WIZ_PAGE_SELECT);
}

void TFWDir::bbCancelClick(TObject*) {
    ProcessStopFlag = true;
    Close();
    control_.Finish();
}
