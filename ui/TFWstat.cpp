/*
 * Counts the documents a zone would take in, estimates the disk space for its index and checks the
 * folder chosen for it. Recalculate drives a preview walk in the data module, which reports back
 * through OnProgress to ShowStatistics; that call stores the figures in the controller and handles
 * pending messages, so Back and Cancel work during the walk. They stop it through the global
 * ProcessStopFlag. StatsStale decides whether a walk is needed, and the disabled Next button marks
 * a page whose figures are not ready. Next checks the folder again, against the finished estimate.
 */
#include "ui/TFWstat.h"

#include "core/KyDataModule.h"
#include "core/KyDataSources.h"
#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyRecBlock.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WinDrives.h"
#include "platform/win/WinPaths.h"
#include "ui/KyWizControl.h"
#include "ui/TFWarning.h"

#include <cctype>

namespace {

// ASCII letters only, whatever the locale, so RootOf never passes a negative char to toupper,
// which would be undefined.
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "C:\" for a folder on a lettered drive, "\\server\share" for a network folder.
std::string RootOf(const std::string& folder) {
    // "d:\zones\a" gives "D:\".
    if (folder.size() >= 2 && IsLetter(folder[0]) && folder[1] == ':')
        return std::string(1, static_cast<char>(std::toupper(folder[0]))) + ":\\";
    // The search starts at 2 to pass the leading backslashes. In "\\srv\data\zones" it finds 5,
    // then 10, and the first 10 characters are "\\srv\data". With no further backslash, end is
    // npos and the whole text is returned.
    const size_t share = folder.find('\\', 2);
    const size_t end = share == std::string::npos ? share : folder.find('\\', share + 1);
    return folder.substr(0, end);
}

// The drive text with its three places filled in order.
std::string DriveInfoText(const std::string& freeText, const std::string& totalText,
                          const std::string& root) {
    std::string text = GetLangString("WSTAT_DriveInfo");
    size_t at = 0;
    for (const std::string* value : {&freeText, &totalText, &root}) {
        at = text.find("%s", at);
        // A translation with fewer than three places just leaves the remaining values out.
        if (at == std::string::npos)
            break;
        text.replace(at, 2, *value);
        // Steps over the inserted value, so a "%s" inside it is not taken for the next place.
        at += value->size();
    }
    return text;
}

// "C:zones" and a bare "C:" do not pass: Windows takes them relative to the drive's current
// folder.
bool IsAbsoluteWinPath(const std::string& folder) {
    return (folder.size() >= 3 && IsLetter(folder[0]) && folder[1] == ':' && folder[2] == '\\') ||
           folder.compare(0, 2, "\\\\") == 0;
}

} // namespace

// A third of the documents' size, 1000 bytes for each document and a fixed part that is larger for
// small zones. 200 documents of 3000000 bytes need 1000000 + 200000 + 400000 = 1600000; no
// documents at all still give 800000. The count is widened first, because the product would
// overflow 32 bits from 4294968 documents on.
uint64_t WizardSpaceNeeded(uint32_t count, uint64_t size) {
    return size / 3 + uint64_t{count} * 1000 + (size < 1000000 ? 800000 : 400000);
}

TFWstat::TFWstat(KyWizControl& control) : KyWizPage(control, "FWstat", 5015) {
    const int left = ContentLeft;
    Label3 = Make<TLabel>(this, "Label3", left, 12, 124, 16);
    lbTrain = Make<TLabel>(this, "lbTrain", left + 128, 12, ContentWidth - 128, 16);
    lbTrain->Font()->SetStyle(fsBold);
    Label4 = Make<TLabel>(this, "Label4", left, 36, 124, 16);
    ScrollBox2 = Make<TPanel>(this, "ScrollBox2", left + 128, 34, ContentWidth - 128, 52);
    ScrollBox2->SetBevelOuter(bvLowered);
    lbTypes = MakeText(ScrollBox2, "lbTypes", 4, 2, ContentWidth - 138, 48);
    Label6 = Make<TLabel>(this, "Label6", left, 94, ContentWidth, 16);
    Label6->Font()->SetStyle(fsBold);
    Panel1 = Make<TPanel>(this, "Panel1", left, 114, ContentWidth, 74);
    Panel1->SetBevelOuter(bvLowered);
    Panel1->SetColor(clWhite);
    Label2 = Make<TLabel>(Panel1, "Label2", 8, 6, 140, 16);
    lbFiles = Make<TLabel>(Panel1, "lbFiles", 156, 6, 130, 16);
    Label5 = Make<TLabel>(Panel1, "Label5", 8, 28, 140, 16);
    lbSize = Make<TLabel>(Panel1, "lbSize", 156, 28, 130, 16);
    Label8 = Make<TLabel>(Panel1, "Label8", 8, 50, 140, 16);
    lbFree = Make<TLabel>(Panel1, "lbFree", 156, 50, 130, 16);
    Label1 = Make<TLabel>(this, "Label1", left, 198, ContentWidth, 16);
    edDir = Make<TDirectoryEdit>(this, "edDir", left, 218, ContentWidth, 24);
    lbInfo = MakeText(this, "lbInfo", left, 248, ContentWidth, 60);
    bbCancel->Cancel = true;

    OnShow = [this](TObject* sender) { FormShow(sender); };
    edDir->OnExit = [this](TObject* sender) { edDirExit(sender); };
    edDir->OnAfterDialog = [this](TObject* sender, std::string& name, bool& action) {
        edDirAfterDialog(sender, name, action);
    };
    bbNext->OnClick = [this](TObject* sender) { bbNextClick(sender); };
    bbBack->OnClick = [this](TObject* sender) { bbBackClick(sender); };
    bbCancel->OnClick = [this](TObject* sender) { bbCancelClick(sender); };
    FormCreate();
}

void TFWstat::FormCreate() {
    SetCaption(GetLangString("WIZSTAT_Fcaption"));
    Label3->SetCaption(GetLangString("WIZSTAT_Fname"));
    Label4->SetCaption(GetLangString("WIZSTAT_Ftype"));
    Label6->SetCaption(GetLangString("WIZSTAT_Fstat"));
    Label2->SetCaption(GetLangString("WIZSTAT_Ffiles"));
    Label5->SetCaption(GetLangString("WIZSTAT_Fsize"));
    Label8->SetCaption(GetLangString("WIZSTAT_Fneed"));
    Label1->SetCaption(GetLangString("WIZCREATE_Findexfolder"));
    edDir->DialogTitle = GetLangString("WIZCREATE_Findexfolder");
    bbBack->SetCaption(GetLangString("WIZSTAT_Bback"));
    bbNext->SetCaption(GetLangString("WIZT_Bnext"));
    bbCancel->SetCaption(GetLangString("WIZSTAT_BCancel"));
    ApplyCharsetToForm(this);
}

void TFWstat::FormShow(TObject*) {
    control_.RestorePagePosition(this);
    bbNext->SetFocus();
    edDir->SetText(control_.IndexFolder);
    // The index folder can be chosen only for a new zone; an existing one keeps its own.
    edDir->SetEnabled(control_.IsNew);
    Application->ProcessMessages();
}

void TFWstat::Recalculate() {
    if (!control_.StatsStale)
        return;
    // Nested in another process (an update, or this page's own preview still unwinding), a
    // preview would corrupt the shared process state: the page waits with Next off instead.
    if (!control_.MayRun()) {
        // StatsStale stays set, so a later call can still make the walk.
        bbNext->SetEnabled(false);
        return;
    }
    // An earlier Back or Cancel may have left the flag set, which would stop this walk too. It is
    // cleared only after the MayRun test, so a nested call cannot take back a stop meant for a
    // walk still running.
    ProcessStopFlag = false;
    bbBack->SetDefault(true);
    bbNext->SetEnabled(false);
    lbTrain->SetCaption(control_.ZoneName);
    lbTypes->SetCaption("");
    KyDataSources* sources = control_.GetSources();
    std::string types;
    for (int i = 0; i < sources->Count(); ++i) {
        const std::string name = sources->GetDisplayName(sources->Get(i)->Title);
        if (types.find(name) == std::string::npos)
            types += name + ";\r\n";
    }
    lbTypes->SetCaption(types);
    edDir->SetText(control_.IndexFolder);
    // The result is not used: the call fills lbInfo or warns, and the walk goes on either way.
    // SpaceNeeded still holds its earlier value here, so bbNextClick repeats the check.
    CheckIndexFolder(edDir->Text());
    ShowStatistics(0, 0, true);
    SetCursor(crHourGlass);
    bbNext->SetCursor(crHourGlass);
    // Cleared before the walk, so that a Back pressed during it leaves the figures stale.
    control_.StatsStale = false;
    if (DataModule) {
        DataModule->WizardHandler = [this](int code, const KyDbStat& stat) {
            OnProgress(code, &stat);
        };
        // A copy: Cancel during the walk ends the wizard, which empties the controller's name.
        const std::string zone = control_.ZoneName;
        DataModule->Preview(control_.IsNew ? PRC_STATE_PREVIEW : PRC_STATE_EXTEND, zone,
                            *control_.DescInclude, *control_.DescExclude, *control_.GetSources());
        // The handler holds this page's pointer and serves only this walk.
        DataModule->WizardHandler = nullptr;
    }
    // The last reports may not have been drawn: after 47 documents the labels still show 40. The
    // stored figures are exact, and forcing them out also brings SpaceNeeded up to date.
    ShowStatistics(control_.FoundCount, control_.FoundSize, true);
    bbBack->SetDefault(false);
    bbNext->SetEnabled(true);
    bbNext->SetDefault(true);
    bbNext->SetFocus();
    SetCursor(crDefault);
    bbNext->SetCursor(crDefault);
    Application->ProcessMessages();
}

void TFWstat::OnProgress(int, const KyDbStat* record) {
    if (record)
        ShowStatistics(static_cast<uint32_t>(record->ProcessedCount),
                       static_cast<uint64_t>(record->ProcessedSize), false);
}

void TFWstat::ShowStatistics(uint32_t count, uint64_t size, bool force) {
    control_.FoundCount = count;
    control_.FoundSize = size;
    // 25 is drawn, 34 is skipped, 40 is drawn. The figures were stored above, so a skipped call
    // loses only the repaint.
    if (!force && count > 30 && count % 10 != 0)
        return;
    lbFiles->SetCaption(std::to_string(count));
    lbFiles->Repaint();
    // Back and Cancel clicks are handled inside this call during a walk, so their handlers can run
    // before it returns.
    Application->ProcessMessages();
    lbSize->SetCaption(FormatSizeMb(static_cast<int64_t>(size)));
    lbSize->Repaint();
    control_.SpaceNeeded = WizardSpaceNeeded(count, size);
    lbFree->SetCaption(FormatSizeMb(static_cast<int64_t>(control_.SpaceNeeded)));
    Application->ProcessMessages();
}

// The result is false in every case, so a check can warn and fail in one return statement.
bool TFWstat::Refuse(const std::string& key) {
    const std::string text = GetLangString(key);
    lbInfo->SetCaption(text);
    ShowWarningForm(this, text);
    return false;
}

bool TFWstat::CheckIndexFolder(const std::string& typed) {
    std::string folder = typed;
    if (folder.size() < 2)
        return Refuse("MSG_STATINFO_ERRFOLDER");
    if (folder[0] == '/') {
        if (!LinuxPathToWin(typed, folder))
            return Refuse("MSG_STATINFO_ERRFOLDER");
        // Callers read the edit again after the check, so the converted path must be put there.
        edDir->SetText(folder);
    }
    if (!IsAbsoluteWinPath(folder))
        return Refuse("MSG_STATINFO_ERRFOLDER");
    // The file system that holds the folder decides, not its drive's root: a lettered
    // drive can hold mounts of every kind.
    if (GetFolderDriveType(folder) != DRIVE_FIXED)
        return Refuse("MSG_STATINFO_ERRDRIVE");
    // Create makes a folder that does not exist yet, but only in one that does.
    if (!DirectoryExists(folder)) {
        if (FileExists(ExcludeTrailingBackslash(folder)))
            return Refuse("MSG_STATINFO_ERRFOLDER");
        // The trailing backslash goes first: "D:\zones\new\" must give the parent "D:\zones\",
        // while ExtractFilePath on the unstripped text would give the new folder itself.
        if (!DirectoryExists(ExtractFilePath(ExcludeTrailingBackslash(folder))))
            return Refuse("MSG_STATINFO_ERRPARENT");
    }
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    if (!GetDiskFreeSpaceExA(folder, &freeBytes, &totalBytes))
        return Refuse("MSG_STATINFO_ERRDRIVE");
    lbInfo->SetCaption(DriveInfoText(FormatSizeMb(static_cast<int64_t>(freeBytes)),
                                     FormatSizeMb(static_cast<int64_t>(totalBytes)),
                                     RootOf(folder)));
    // Free space exactly equal to the need is refused too.
    if (freeBytes <= control_.SpaceNeeded)
        return Refuse("MSG_STATINFO_ERRFREESPACE");
    return true;
}

// A folder that fails the check leaves the controller's IndexFolder as it was.
void TFWstat::edDirExit(TObject*) {
    if (!CheckIndexFolder(edDir->Text()))
        return;
    std::string folder = edDir->Text();
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    // The default for later zones follows only a zone made there (TFWCreate).
    control_.IndexFolder = folder;
}

// A folder picked in the dialog takes the same path as one typed and left.
void TFWstat::edDirAfterDialog(TObject* sender, std::string& name, bool&) {
    edDir->SetText(name);
    edDirExit(sender);
}

void TFWstat::bbNextClick(TObject*) {
    control_.SavePagePosition(this);
    if (control_.FoundCount == 0) {
        ShowWarningForm(this, GetLangString("MSG_FWSTAT_NOFILES"));
        return;
    }
    if (!CheckIndexFolder(edDir->Text()))
        return;
    control_.IndexFolder = edDir->Text();
    Close();
    control_.ShowPage(WIZ_PAGE_CREATE);
}

void TFWstat::bbBackClick(TObject*) {
    // Recalculate keeps Next disabled while it walks, so a disabled Next means there may be a walk
    // to stop. Marking the figures stale makes the next visit count afresh.
    if (!bbNext->Enabled()) {
        ProcessStopFlag = true;
        control_.StatsStale = true;
    }
    Close();
    control_.ShowPage(WIZ_PAGE_TYPES);
}

void TFWstat::bbCancelClick(TObject*) {
    ProcessStopFlag = true;
    Close();
    control_.Finish();
}
