/*
 * Builds the control from a plain widget that lays out a line edit and a button, with a helper
 * object watching the edit's focus. A button click runs ShowDialog, which translates the path for
 * the dialog and back, then hands the pick to ChooseFolder, where OnAfterDialog has its say before
 * the text changes.
 */
#include "platform/vcl/TDirectoryEdit.h"

#include "platform/vcl/QtEdge.h"
#include "platform/win/WinPaths.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

// A QObject so that it can filter the edit's events and be freed as a child of the widget.
struct TDirectoryEdit::Parts : QObject {
    QLineEdit* edit = nullptr;
    QToolButton* button = nullptr;
    TDirectoryEdit* owner = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit && event->type() == QEvent::FocusOut)
            owner->Exit();
        // False lets the edit handle the event itself as well.
        return false;
    }
};

namespace {

QWidget* NewFolderEditWidget() {
    EnsureQtApplication();
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    return widget;
}

} // namespace

TDirectoryEdit::TDirectoryEdit(TComponent* owner)
    : TControl(owner, NewFolderEditWidget()), parts_(new Parts) {
    QWidget* widget = Handle();
    parts_->setParent(widget);
    parts_->owner = this;
    parts_->edit = new QLineEdit(widget);
    parts_->button = new QToolButton(widget);
    parts_->button->setText("...");
    widget->layout()->addWidget(parts_->edit);
    widget->layout()->addWidget(parts_->button);
    // Focus given to the outer widget goes to the edit.
    widget->setFocusProxy(parts_->edit);
    parts_->edit->installEventFilter(parts_);
    QObject::connect(parts_->button, &QToolButton::clicked, [this] { ShowDialog(); });
}

std::string TDirectoryEdit::Text() const {
    return FromQt(parts_->edit->text());
}

void TDirectoryEdit::SetText(const std::string& text) {
    parts_->edit->setText(ToQt(text));
}

void TDirectoryEdit::Exit() {
    if (OnExit)
        OnExit(this);
}

void TDirectoryEdit::ChooseFolder(const std::string& folder) {
    std::string name = folder;
    // With no handler the folder is accepted unchanged.
    bool accept = true;
    if (OnAfterDialog)
        OnAfterDialog(this, name, accept);
    if (accept)
        SetText(name);
}

void TDirectoryEdit::ShowDialog() {
    std::string start;
    // A text that names no folder here gives the dialog no starting folder instead of stopping it.
    if (!WinPathToLinux(Text(), start))
        start.clear();
    const QString chosen = QFileDialog::getExistingDirectory(Handle(), ToQt(DialogTitle),
                                                             QString::fromUtf8(start.c_str()));
    std::string folder;
    // A cancelled dialog returns an empty string, so OnAfterDialog does not run and the text
    // stays.
    if (!chosen.isEmpty() && LinuxPathToWin(chosen.toUtf8().toStdString(), folder))
        ChooseFolder(folder);
}
