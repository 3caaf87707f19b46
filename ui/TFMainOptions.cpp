// The Results option page of the main window: how result pages look, and the highlight tags
// made from a chosen font.
#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "kernel/KySubjectArea.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/vcl/SysUtils.h"
#include "ui/LabelColumn.h"
#include "ui/OptionTexts.h"
#include "ui/TFMain.h"

#include <algorithm>
#include <cstdio>

namespace {

// The opening and closing tags that mark a found word in the font of the dialog's choice.
void HighlightTags(const TFontDialog& font, std::string& open, std::string& close) {
    // Bold, italic and underline open in this order and are closed in reverse, so the pair nests:
    // bold with underline ends the opening text in "<b><u>" and gives "</u></b></font>" as the
    // closing one.
    std::string style;
    if (font.FontStyle & fsBold)
        style += "<b>";
    if (font.FontStyle & fsItalic)
        style += "<i>";
    if (font.FontStyle & fsUnderline)
        style += "<u>";
    // Six hex digits and the terminating zero take seven bytes. The colour keeps red in its low
    // byte, while HTML wants red first, so the bytes are written from the lowest up: 0x0000FF
    // becomes "ff0000".
    char colour[8];
    std::snprintf(colour, sizeof colour, "%.2x%.2x%.2x", font.FontColor & 0xFF,
                  (font.FontColor >> 8) & 0xFF, (font.FontColor >> 16) & 0xFF);
    open = "<font face='" + font.FontName + "'  style='FONT-SIZE:" + std::to_string(font.FontSize) +
           "pt'  color='#" + colour + "'>" + style;
    close.clear();
    if (font.FontStyle & fsUnderline)
        close += "</u>";
    if (font.FontStyle & fsItalic)
        close += "</i>";
    if (font.FontStyle & fsBold)
        close += "</b>";
    close += "</font>";
}

} // namespace

// Creates the page's controls with their tops and ranges; the left edges set here are provisional,
// because ResultsShow places the controls once the texts of the language are known. The edits,
// spins and the sort list share one change handler, which just enables Apply.
void TFMain::BuildResultsPage() {
    tsResults->OnShow = [this](TObject*) { ResultsShow(); };
    auto label = [this](const char* name, int top) {
        auto* made = new TLabel(this);
        made->Name = name;
        made->Tag = -1;
        made->SetParent(tsResults);
        made->SetLeft(10);
        made->SetTop(top);
        return made;
    };
    auto edit = [this](const char* name, int top) {
        auto* made = new TEdit(this);
        made->Name = name;
        made->Tag = -1;
        made->SetParent(tsResults);
        made->OnChange = [this](TObject* s) { edDocsOnPageChange(s); };
        made->SetBounds(0, top, 300, 21);
        return made;
    };
    auto spin = [this](const char* name, int top, int least, int largest) {
        auto* made = new TSpinEdit(this);
        made->Name = name;
        made->Tag = -1;
        made->SetParent(tsResults);
        made->SetMinValue(least);
        made->SetMaxValue(largest);
        made->OnChange = [this](TObject* s) { edDocsOnPageChange(s); };
        made->SetBounds(0, top, 60, 21);
        return made;
    };
    lSelStart = label("lSelStart", 12);
    lSelStop = label("lSelStop", 40);
    edSelStart = edit("edSelStart", 10);
    edSelStop = edit("edSelStop", 38);
    btHlkFont = new TButton(this);
    btHlkFont->Name = "btHlkFont";
    btHlkFont->Tag = -1;
    btHlkFont->SetParent(tsResults);
    btHlkFont->SetBounds(0, 24, 100, 25);
    btHlkFont->OnClick = [this](TObject* s) { btHlkFontClick(s); };

    lDocsOnPage = label("lDocsOnPage", 82);
    lPagesInList = label("lPagesInList", 110);
    lTextStrings = label("lTextStrings", 138);
    edDocsOnPage = spin("edDocsOnPage", 80, 1, 100);
    edPagesInList = spin("edPagesInList", 108, 2, 20);
    edTextStrings = spin("edTextStrings", 136, 1, 100);
    lSort = label("lSort", 82);
    cbSort = new TComboBox(this);
    cbSort->Name = "cbSort";
    cbSort->Tag = -1;
    cbSort->SetParent(tsResults);
    cbSort->SetBounds(0, 80, 150, 21);
    cbSort->OnChange = [this](TObject* s) { edDocsOnPageChange(s); };
    // Takes the member pointer by reference, so the button is stored in the member before its
    // handler can run.
    auto radio = [this](TRadioButton*& button, const char* name, int top) {
        button = new TRadioButton(this);
        button->Name = name;
        button->Tag = -1;
        button->SetParent(tsResults);
        button->SetBounds(0, top, 150, 21);
        button->OnClick = [this](TObject* s) { rbDescendingClick(s); };
    };
    radio(rbDescending, "rbDescending", 108);
    radio(rbAscending, "rbAscending", 136);
    // The starting choice of the font dialog, kept until the user picks another font.
    FontDialog.FontName = "Arial";
    FontDialog.FontSize = 10;
    FontDialog.FontColor = 0x0000FF; // red
}

// Fills cbSort with titles and SortRecords with the matching names. Both must grow together, since
// ChosenSortRecord uses the list's index to look up the name. Entry 0 is the "none" text in both,
// so the list has a choice even without a subject area.
void TFMain::FillSortList() {
    cbSort->ClearItems();
    SortRecords.clear();
    const std::string none = GetLangString("SORT_None");
    cbSort->AddItem(none);
    SortRecords.push_back(none);
    const KySubjectArea* area = UI ? UI->GetSubjectArea() : nullptr;
    if (!area || !area->Recs)
        return;
    const std::string names = area->ExtraInfo.Values("SortRecs");
    for (size_t start = 0; start < names.size();) {
        // Without a further comma the rest of the text is the last name, and the start then passes
        // the end and stops the loop. "A, B" gives "A" and "B"; an empty entry ends the reading,
        // so "A,,B" gives only "A".
        const size_t comma = std::min(names.find(',', start), names.size());
        const std::string name = Trim(names.substr(start, comma - start));
        if (name.empty())
            break;
        // A name the area does not know is left out of both lists, which keeps their indexes
        // equal.
        if (const KyRecString* record = area->Recs->Find(name)) {
            cbSort->AddItem(record->Title);
            SortRecords.push_back(record->Name);
        }
        start = comma + 1;
    }
}

std::string TFMain::ChosenSortRecord() const {
    const int chosen = cbSort->ItemIndex();
    // With nothing selected the index is -1 and the answer is an empty name.
    return chosen >= 0 && chosen < static_cast<int>(SortRecords.size()) ? SortRecords[chosen]
                                                                        : std::string();
}

void TFMain::ResultsShow() {
    ApplyOptionTexts(*this, tsResults);
    PlaceBesideLabels({lSelStart, lSelStop}, {edSelStart, edSelStop});
    // The tag edits share the row with the font button, whose text sets its width.
    btHlkFont->SetWidth(std::max(100, btHlkFont->Canvas()->TextWidth(btHlkFont->Caption()) + 24));
    // The tag edits get what the label column, the button and the gaps leave, within 120 to 300
    // pixels. On a page 400 wide with the edits at 150 and a button of 100 that is 130, and the
    // button then starts at 290.
    const int tags =
        std::clamp(tsResults->Width() - edSelStart->Left() - btHlkFont->Width() - 20, 120, 300);
    edSelStart->SetWidth(tags);
    edSelStop->SetWidth(tags);
    btHlkFont->SetLeft(edSelStart->Left() + tags + 10);
    PlaceBesideLabels({lDocsOnPage, lPagesInList, lTextStrings},
                      {edDocsOnPage, edPagesInList, edTextStrings});
    lSort->SetLeft(edDocsOnPage->Left() + edDocsOnPage->Width() + 40);
    cbSort->SetLeft(lSort->Left() + lSort->Width() + 10);
    cbSort->SetWidth(std::clamp(tsResults->Width() - cbSort->Left() - 10, 80, 150));
    rbDescending->SetLeft(cbSort->Left());
    rbAscending->SetLeft(cbSort->Left());
}

// Loads the controls from the options; bbCancelClick calls it too, to drop unapplied input.
// FillSortList must have filled SortRecords before, or no sort record can be matched.
void TFMain::ShowResultsPage() {
    EnableZoneCommands(1);
    KyOptions& options = *UI->Settings;
    edSelStart->SetText(options.SelStart());
    edSelStop->SetText(options.SelStop());
    edDocsOnPage->SetValue(options.DocsOnPage());
    edPagesInList->SetValue(options.PagesInList());
    edTextStrings->SetValue(options.TextStrings());
    // The list shows titles; the option keeps the record's name, which is what the result
    // pages sort by (a title stored earlier is still found).
    cbSort->SetItemIndex(-1);
    // Runs from the end to the start, so of several matches the one nearest the top stays
    // selected.
    for (int i = static_cast<int>(SortRecords.size()) - 1; i >= 0; --i)
        if (SortRecords[i] == options.DefaultSortRec() ||
            cbSort->Item(i) == options.DefaultSortRec())
            cbSort->SetItemIndex(i);
    if (cbSort->ItemIndex() < 0 && cbSort->ItemCount() > 0)
        cbSort->SetItemIndex(0);
    // Brings the option in line with the selected entry, for instance after a title was stored or
    // the record is gone. Otherwise ResultsChanged would report a difference the user did not make
    // and tvMainChanging would hold them on this page.
    if (ChosenSortRecord() != options.DefaultSortRec())
        options.SetDefaultSortRec(ChosenSortRecord());
    if (options.DefaultSortOrder() != 0)
        rbDescending->SetChecked(true);
    else
        rbAscending->SetChecked(true);
    // Sets the ascending button to the opposite of the descending one; it also enables Apply,
    // which the end of this method takes back.
    rbDescendingClick(rbDescending);
    pInfoButtons->SetParent(tsResults);
    pInfoButtons->Show();
    Application->ProcessMessages();
    FormResize();
    // Has to come last: filling the page runs change handlers that enable Apply.
    SetApply(false);
}

bool TFMain::ResultsChanged() const {
    const KyOptions& options = *UI->Settings;
    // The number fields are compared as text, so a half-typed or empty field counts as a change
    // too.
    return edDocsOnPage->Text() != std::to_string(options.DocsOnPage()) ||
           edPagesInList->Text() != std::to_string(options.PagesInList()) ||
           edTextStrings->Text() != std::to_string(options.TextStrings()) ||
           ChosenSortRecord() != options.DefaultSortRec() ||
           rbDescending->Checked() != (options.DefaultSortOrder() != 0) ||
           edSelStart->Text() != options.SelStart() || edSelStop->Text() != options.SelStop();
}

void TFMain::ApplyResults() {
    if (!ResultsChanged())
        return;
    KyOptions& options = *UI->Settings;
    options.SetDocsOnPage(edDocsOnPage->Value());
    options.SetPagesInList(edPagesInList->Value());
    options.SetTextStrings(edTextStrings->Value());
    options.SetDefaultSortRec(ChosenSortRecord());
    options.SetDefaultSortOrder(rbDescending->Checked() ? 1 : 0);
    options.SetSelStart(edSelStart->Text());
    options.SetSelStop(edSelStop->Text());
    options.Saved = false; // the result-page setters leave the flag to their callers
    SetApply(false);
    options.Save();
}

// Serves both radio buttons and reads the state of rbDescending alone, whichever was clicked.
void TFMain::rbDescendingClick(TObject*) {
    rbAscending->SetChecked(!rbDescending->Checked());
    edDocsOnPageChange(nullptr);
}

void TFMain::edDocsOnPageChange(TObject*) {
    SetApply(true);
}

void TFMain::btHlkFontClick(TObject*) {
    // A cancelled dialog leaves the tags as they are.
    if (!FontDialog.Execute(this))
        return;
    std::string open, close;
    HighlightTags(FontDialog, open, close);
    // Only the edits take the new tags here; the options get them in ApplyResults.
    edSelStart->SetText(open);
    edSelStop->SetText(close);
}
