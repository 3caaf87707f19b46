// Loading a document into the rich-edit control: a bounded read of the file's head, then rich
// text through the RTF reader or plain text as it stands.
#include "platform/vcl/TRichEdit.h"

#include "platform/vcl/RtfReader.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinFileIO.h"

#include <algorithm>
#include <string_view>

namespace {

// No document is read whole past this; a larger one is converted from its head.
constexpr DWORD kMaxDocumentBytes = 64u << 20;
// A text of more lines keeps the rest, line breaks and all, in its last line, so the joined
// text is the same and a file of nothing but line breaks cannot swell into millions of lines.
constexpr int kMaxLines = 1 << 16;

void LogFault(const std::string& path, const std::string& fault) {
    PlatformLog("TRichEdit: " + path + ": " + fault);
}

class ReadHandle {
public:
    explicit ReadHandle(const std::string& path)
        : handle_(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)) {}
    ~ReadHandle() {
        if (IsOpen())
            CloseHandle(handle_);
    }
    ReadHandle(const ReadHandle&) = delete;
    ReadHandle& operator=(const ReadHandle&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

bool ReadDocumentHead(const std::string& path, std::string& bytes) {
    const ReadHandle file(path);
    if (!file.IsOpen()) {
        LogFault(path, "cannot open (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    int64_t size = 0;
    if (!GetFileSizeEx(file.Get(), &size)) {
        LogFault(path, "cannot read its size (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    if (size > static_cast<int64_t>(kMaxDocumentBytes))
        LogFault(path, "holds " + std::to_string(size) + " bytes; only the first " +
                           std::to_string(kMaxDocumentBytes) + " are read");
    const auto wanted = static_cast<DWORD>(std::min<int64_t>(size, kMaxDocumentBytes));
    bytes.assign(wanted, '\0');
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.data(), wanted, &read)) {
        LogFault(path, "cannot read (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    bytes.resize(read);
    return true;
}

std::string_view WithoutFinalLineBreak(std::string_view text) {
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n') || text.ends_with('\r'))
        text.remove_suffix(1);
    return text;
}

// As TStringList::SetText splits, at CR LF, LF or CR. The next CR and the next LF are each
// looked for once, so a text with only one kind of break is scanned once.
void FillLines(TStringList& lines, const std::string& text, const std::string& path) {
    size_t start = 0;
    size_t nextCr = text.find('\r');
    size_t nextLf = text.find('\n');
    while (start < text.size()) {
        if (lines.Count() == kMaxLines - 1) {
            lines.Add(std::string(WithoutFinalLineBreak(std::string_view(text).substr(start))));
            LogFault(path, "more than " + std::to_string(kMaxLines) +
                               " lines; the rest is kept in the last one");
            return;
        }
        if (nextCr < start)
            nextCr = text.find('\r', start);
        if (nextLf < start)
            nextLf = text.find('\n', start);
        const size_t end = std::min(nextCr, nextLf);
        if (end == std::string::npos) {
            // A text of one line is added without a copy of its own: it may be 64 MiB.
            if (start == 0)
                lines.Add(text);
            else
                lines.Add(text.substr(start));
            return;
        }
        lines.Add(text.substr(start, end - start));
        start = end + (end == nextCr && nextLf == end + 1 ? 2 : 1);
    }
}

} // namespace

bool TRichEdit::LoadFromFile(const std::string& path) {
    Lines.Clear();
    std::string bytes;
    if (!ReadDocumentHead(path, bytes))
        return false;
    if (PlainText || !IsRichText(bytes)) {
        const size_t zero = bytes.find('\0');
        if (zero != std::string::npos) {
            LogFault(path, "a zero byte at " + std::to_string(zero) + " ends its text");
            bytes.resize(zero);
        }
        FillLines(Lines, bytes, path);
        return true;
    }
    const RtfText rtf = ReadRtfText(bytes);
    bytes = std::string();
    for (const std::string& problem : rtf.Problems)
        LogFault(path, problem);
    FillLines(Lines, rtf.Text, path);
    return true;
}
