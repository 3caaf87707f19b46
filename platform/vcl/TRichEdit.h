// The class library's rich-edit control, without a window: what the converters ask of it is
// loading a document into its lines and reading them back.
#pragma once

#include "platform/vcl/TStringList.h"

#include <string>

class TRichEdit {
public:
    TStringList Lines;
    // In plain-text mode every file loads as text; in rich-text mode (the default) a file that
    // begins with "{\rtf" loads as rich text and any other as text.
    bool PlainText = false;

    // The control's Lines.LoadFromFile, on a Windows-form path: the lines become the document's
    // text in 1251. Text loads as its bytes stand, up to a zero byte. Only the first 64 MiB of
    // a larger file are read; rich text whose groups break off there, or anywhere, gives the
    // text read up to the break. Every fault goes to the platform log. False, with the lines
    // empty, when the file cannot be opened or read.
    bool LoadFromFile(const std::string& path);
};
