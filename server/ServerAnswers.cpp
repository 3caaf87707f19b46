#include "server/ServerAnswers.h"

#include "platform/charset/Cp1251.h"
#include "server/KyMimeTypes.h"

std::string StaticFileHeader(const std::string& fileName) {
    const size_t dot = fileName.find_last_of(".\\/");
    const std::string extension =
        dot != std::string::npos && fileName[dot] == '.' ? fileName.substr(dot) : "";
    std::string type;
    if (AnsiSameText(extension, ".gif"))
        type = "image/gif";
    else if (AnsiSameText(extension, ".jpg"))
        type = "image/jpeg";
    else
        type = GetMimeType(fileName);
    return "HTTP/1.0 200 OK\r\nContent-type: " + type + "\r\nReferrer-Policy: no-referrer\r\n\r\n";
}

std::string ErrorPageHeader(int number) {
    if (number != NotFoundPage)
        return PageHeader;
    std::string header = PageHeader;
    return header.replace(0, header.find("\r\n"), "HTTP/1.0 404 Not Found");
}
