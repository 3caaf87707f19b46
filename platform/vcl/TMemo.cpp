/*
 * Treats the text of a Qt plain text box as a list of lines. The box holds the only copy, so
 * reading goes back to it, and Text builds on GetLines so that both see the same lines. Qt's
 * textChanged signal leads to OnChange.
 */
#include "platform/vcl/TMemo.h"

#include "platform/vcl/QtEdge.h"
#include "platform/vcl/TStringList.h"

#include <QPlainTextEdit>

namespace {

QPlainTextEdit* NewMemo() {
    EnsureQtApplication();
    auto* memo = new QPlainTextEdit;
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    return memo;
}

QPlainTextEdit* Memo(QWidget* widget) {
    return static_cast<QPlainTextEdit*>(widget);
}

} // namespace

TMemo::TMemo(TComponent* owner) : TControl(owner, NewMemo()) {
    color_ = clWindow;
    QObject::connect(Memo(Handle()), &QPlainTextEdit::textChanged, [this] {
        if (OnChange)
            OnChange(this);
    });
}

TMemo::~TMemo() {
    // Cuts the connections so that the widget cannot call back into a half-destroyed memo.
    if (QWidget* widget = Handle())
        QObject::disconnect(widget, nullptr, nullptr, nullptr);
}

void TMemo::GetLines(TStringList& lines) const {
    lines.Clear();
    // "a\nb\n" splits into "a", "b" and "", and gives two lines; an empty box gives none.
    const QStringList texts = Memo(Handle())->toPlainText().split('\n');
    for (qsizetype i = 0; i < texts.size(); ++i)
        // The line after a last line break is no line of its own.
        if (i + 1 < texts.size() || !texts[i].isEmpty())
            lines.Add(FromQt(texts[i]));
}

void TMemo::SetLines(const TStringList& lines) {
    QStringList texts;
    for (int i = 0; i < lines.Count(); ++i)
        texts.append(ToQt(lines.Strings(i)));
    Memo(Handle())->setPlainText(texts.join('\n'));
}

void TMemo::AddLine(const std::string& line) {
    Memo(Handle())->appendPlainText(ToQt(line));
}

void TMemo::ClearLines() {
    Memo(Handle())->clear();
}

std::string TMemo::Text() const {
    TStringList lines;
    GetLines(lines);
    std::string text;
    // The break goes before each line but the first, so none trails.
    for (int i = 0; i < lines.Count(); ++i)
        text += (i > 0 ? "\r\n" : "") + lines.Strings(i);
    return text;
}

void TMemo::SetText(const std::string& text) {
    std::string plain;
    // Dropping CR turns each CR LF into the single LF the box uses.
    for (char c : text)
        if (c != '\r')
            plain += c;
    Memo(Handle())->setPlainText(ToQt(plain));
}
