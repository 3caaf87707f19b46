#include "server/DocumentAnswer.h"

#include "platform/charset/Utf8Conversion.h"
#include "server/PageText.h"
#include "server/ServerAnswers.h"

#include <algorithm>

namespace {

bool IsControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// A charset name goes into the header only as letters, digits, "-", "_", "." and ":".
bool IsPlainName(const std::string& name) {
    return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.' || c == ':';
    });
}

// The attr-char of an extended parameter stay, every other byte is "%XX".
std::string ExtendedValue(const std::string& utf8) {
    return PercentEncode(utf8, "!#$&+^`|");
}

} // namespace

std::string AttachmentDisposition(const std::string& name) {
    std::string plain;
    std::string shown;
    for (const char c : name) {
        if (IsControl(c))
            continue;
        shown += c;
        if (c == '"' || c == '\\')
            plain += '\\';
        plain += static_cast<unsigned char>(c) >= 0x80 ? '_' : c;
    }
    std::string utf8;
    if (!AnsiToUtf8(shown, utf8))
        utf8 = plain;
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + ExtendedValue(utf8);
}

std::string DocumentHeader(bool attachment, const std::string& name, int64_t size,
                           const std::string& type, const std::string& charset) {
    std::string header = "HTTP/1.0 200 OK\r\nServer: IntranetKestrova\r\n";
    if (attachment)
        header += "Content-Disposition: " + AttachmentDisposition(name) + "\r\n";
    std::string fullType = type;
    if (type.compare(0, 5, "text/") == 0 && IsPlainName(charset))
        fullType += "; charset=" + charset;
    // A sandbox without allow-scripts and allow-same-origin: an indexed page runs nothing and
    // has an origin of its own, so it can neither read the session from its address nor act
    // as the viewer on the server.
    header += "Content-Transfer-Encoding: binary\r\n" + ContentLengthLine(size) +
              "Connection: close\r\nContent-Type: " + fullType +
              "\r\nContent-Security-Policy: sandbox; default-src 'none'; "
              "style-src 'unsafe-inline'; img-src data:\r\nX-Content-Type-Options: "
              "nosniff\r\nReferrer-Policy: no-referrer\r\n\r\n";
    return header;
}
