/*
 * Runs the file-open and font dialogs modally, unless an installed answer function decides in the
 * person's place. Execute asks that function first; otherwise it builds a Qt dialog from the
 * object's fields, runs it through RunDialog and writes the choice back. A cancelled Qt dialog
 * leaves the fields as they were.
 */
#include "platform/vcl/CommonDialogs.h"

#include "platform/vcl/Controls.h"
#include "platform/vcl/NestedLoops.h"
#include "platform/vcl/QtEdge.h"
#include "platform/win/WinPaths.h"

#include <QFileDialog>
#include <QFontDialog>

namespace {

// A function-local static is built at first use, so the answer can be set or read whatever the
// order of static initialisation.
std::function<bool(TOpenDialog&)>& OpenAnswer() {
    static std::function<bool(TOpenDialog&)> answer;
    return answer;
}

std::function<bool(TFontDialog&)>& FontAnswer() {
    static std::function<bool(TFontDialog&)> answer;
    return answer;
}

// "Text|a;b|Other|c" becomes Qt's "Text (a b);;Other (c)".
QString QtFilter(const std::string& filter) {
    QStringList parts = ToQt(filter).split('|');
    QStringList filters;
    // Texts and patterns come in pairs, so a last text without a pattern is dropped:
    // "Text|a;b|Other" gives only "Text (a b)".
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + " (" + parts[i + 1].split(';').join(' ') + ")";
    return filters.join(";;");
}

QWidget* Window(TControl* owner) {
    return owner ? owner->Handle()->window() : nullptr;
}

// A close of the program ends the dialog as Cancel, and one asked for already shows none.
bool RunDialog(QDialog& dialog) {
    TNestedLoop nested([&dialog] { dialog.reject(); });
    if (CloseRequested())
        return false;
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

void SetDialogAnswer(std::function<bool(TOpenDialog&)> openAnswer,
                     std::function<bool(TFontDialog&)> fontAnswer) {
    OpenAnswer() = std::move(openAnswer);
    FontAnswer() = std::move(fontAnswer);
}

bool TOpenDialog::Execute(TControl* owner) {
    if (OpenAnswer())
        return OpenAnswer()(*this);
    EnsureQtApplication();
    std::string start;
    // A folder that does not convert is no reason to fail: the dialog then opens where Qt chooses.
    if (!WinPathToLinux(InitialDir, start))
        start.clear();
    QFileDialog dialog(Window(owner), ToQt(Title), QString::fromUtf8(start.c_str()),
                       QtFilter(Filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!RunDialog(dialog) || dialog.selectedFiles().isEmpty())
        return false;
    const QString chosen = dialog.selectedFiles().first();
    std::string windows;
    if (chosen.isEmpty() || !LinuxPathToWin(chosen.toUtf8().toStdString(), windows))
        return false;
    // Written only once the path has converted, so a failed choice keeps the earlier name.
    FileName = windows;
    return true;
}

bool TFontDialog::Execute(TControl* owner) {
    if (FontAnswer())
        return FontAnswer()(*this);
    EnsureQtApplication();
    QFont preset(ToQt(FontName), FontSize);
    preset.setBold((FontStyle & fsBold) != 0);
    preset.setItalic((FontStyle & fsItalic) != 0);
    preset.setUnderline((FontStyle & fsUnderline) != 0);
    QFontDialog dialog(preset, Window(owner));
    if (!RunDialog(dialog))
        return false;
    const QFont font = dialog.selectedFont();
    FontName = FromQt(font.family());
    FontSize = font.pointSize();
    FontStyle = (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
                (font.underline() ? fsUnderline : 0);
    return true;
}
