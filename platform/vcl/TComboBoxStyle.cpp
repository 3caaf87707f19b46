// The combo box's typed styles: an edit above the list, whose text a person types.
#include "platform/vcl/QtEdge.h"
#include "platform/vcl/StdCtrls.h"

#include <QComboBox>
#include <QLineEdit>

void TComboBox::SetStyle(TComboBoxStyle style) {
    auto* box = static_cast<QComboBox*>(Handle());
    style_ = style;
    const bool typed = style != csDropDownList;
    if (typed == box->isEditable())
        return;
    box->setEditable(typed);
    if (!typed) {
        box->setCurrentIndex(-1);
        return;
    }
    // Typing must not add items: the list is the program's.
    box->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, [this] {
        if (OnChange)
            OnChange(this);
    });
}

void TComboBox::SetText(const std::string& text) {
    auto* box = static_cast<QComboBox*>(Handle());
    if (box->isEditable()) {
        box->setEditText(ToQt(text));
        return;
    }
    box->setCurrentIndex(box->findText(ToQt(text), Qt::MatchExactly));
}

void TComboBox::Type(const std::string& text) {
    if (style_ == csDropDownList)
        return;
    SetText(text);
    if (OnChange)
        OnChange(this);
}
