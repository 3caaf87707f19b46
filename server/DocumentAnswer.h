// The header of a document the server hands out (GETFILE, GETSTREAM). A document is shown as
// a document, never as one of the server's pages: whatever an indexed file holds, it runs no
// script, reaches nothing of the server's origin and loads nothing from elsewhere, and the
// session in its address never leaves in a Referer.
#pragma once

#include <cstdint>
#include <string>

// name: the file name in 1251; type: its MIME type; charset: the charset its converter read
// it in (empty when unknown), stated only for a text type and only when it is a plain name.
// attachment: a download (GETFILE), which names the file.
std::string DocumentHeader(bool attachment, const std::string& name, int64_t size,
                           const std::string& type, const std::string& charset);

// The value of a download's Content-Disposition: filename="<plain ASCII stand-in>" for old
// clients, with '"' and "\" escaped and "_" for each other byte it cannot hold, and
// filename*=UTF-8''<the name in UTF-8, percent-encoded>, which browsers prefer. Control
// characters are left out of both.
std::string AttachmentDisposition(const std::string& name);
