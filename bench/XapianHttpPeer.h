// The resident peer of our search server in http_search, as lean as a careful application over
// Xapian's library would be: one process with its database open, a few threads waiting in
// accept, each reading one request, asking Xapian for the ten documents sorted by name with
// the exact count, and building the page (count, title, path and snippet of each) straight
// into one buffer behind room left for the head, sent with one write. As ours it answers one
// request per connection in HTTP/1.0 and closes.
#pragma once

#include "bench/FolderCorpus.h"
#include "platform/net/WinSock.h"
#include "server/PageText.h"

#include <xapian.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

inline constexpr Xapian::valueno kPeerNameSlot = 0;
inline constexpr int kPeerThreads = 4;
inline constexpr Xapian::doccount kPeerDocsOnPage = 10;
inline constexpr unsigned kPeerSnippetBytes = 300;
inline constexpr size_t kPeerRequestBytes = 4096;
// Room before the page for the status line and headers, written last.
inline constexpr size_t kPeerHeadRoom = 160;

// The target a query is asked with: /search?q=<query as typed>&w=<words>. A document is found
// when it holds any of the blank-separated words (none: nothing is found): the corpus words
// our index takes as the query's word, so both answer the same documents.
inline std::string PeerTarget(const std::string& utf8Query, const std::string& utf8Words) {
    return "/search?q=" + PercentEncode(utf8Query) + "&w=" + PercentEncode(utf8Words);
}

inline int PeerHexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// The decoded value of name in a query string (empty when it is not there) into out.
inline void PeerQueryValue(std::string_view query, std::string_view name, std::string& out) {
    out.clear();
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=') {
            const std::string_view value = pair.substr(name.size() + 1);
            for (size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '+') {
                    out += ' ';
                } else if (value[i] == '%' && i + 2 < value.size() &&
                           PeerHexDigit(value[i + 1]) >= 0 && PeerHexDigit(value[i + 2]) >= 0) {
                    out += static_cast<char>(PeerHexDigit(value[i + 1]) * 16 +
                                             PeerHexDigit(value[i + 2]));
                    i += 2;
                } else {
                    out += value[i];
                }
            }
            return;
        }
        if (end == std::string_view::npos)
            return;
        query.remove_prefix(end + 1);
    }
}

// Every f<n>/doc<d>.txt of the UTF-8 corpus: a term per word (no stemming, no positions, as
// our index keeps words), the file name in the name slot, and as data the name and the path,
// each ended by a line feed, and the text.
inline bool IndexPeerDatabase(const char* tool, const fs::path& corpus, const fs::path& path) {
    try {
        Xapian::WritableDatabase db(path.string(), Xapian::DB_CREATE_OR_OVERWRITE);
        Xapian::TermGenerator terms;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(corpus))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            Xapian::Document document;
            terms.set_document(document);
            terms.index_text_without_positions(text);
            const std::string name = file.filename().string();
            document.add_value(kPeerNameSlot, name);
            document.set_data(name + "\n/" + fs::relative(file, corpus).generic_string() + "\n" +
                              text);
            db.add_document(document);
        }
        db.commit();
        return true;
    } catch (const Xapian::Error& error) {
        return Fail(tool, "the peer's database: " + error.get_description());
    }
}

// One thread's reusable state: its database handle, its query, its page buffer.
struct PeerWorker {
    explicit PeerWorker(const std::string& path) : Db(path), Enquire(Db) {
        // Sorted by name, so no weight is worth computing.
        Enquire.set_weighting_scheme(Xapian::BoolWeight());
        Enquire.set_sort_by_value(kPeerNameSlot, false);
    }
    Xapian::Database Db;
    Xapian::Enquire Enquire;
    std::string Query;
    std::string Words;
    std::vector<std::string> Terms;
    std::string Buffer;
};

// The page for the query and words after the head room of worker.Buffer.
inline void BuildPeerPage(PeerWorker& worker) {
    std::string& out = worker.Buffer;
    worker.Terms.clear();
    for (size_t at = 0; at < worker.Words.size();) {
        const size_t end = std::min(worker.Words.find(' ', at), worker.Words.size());
        if (end > at)
            worker.Terms.emplace_back(worker.Words, at, end - at);
        at = end + 1;
    }
    worker.Enquire.set_query(
        Xapian::Query(Xapian::Query::OP_OR, worker.Terms.begin(), worker.Terms.end()));
    // Every match counted, as our page counts them.
    const Xapian::MSet matches =
        worker.Enquire.get_mset(0, kPeerDocsOnPage, worker.Db.get_doccount());
    out += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    out += HtmlEscape(worker.Query);
    out += " - results</title></head><body>\n<form action=\"/search\"><input name=\"q\" value=\"";
    out += HtmlEscape(worker.Query);
    out += "\"><button>Search</button></form>\n<p><strong>";
    out += std::to_string(matches.get_matches_estimated());
    out += "</strong> documents found</p>\n<ol>\n";
    for (auto match = matches.begin(); match != matches.end(); ++match) {
        const std::string data = match.get_document().get_data();
        const size_t nameEnd = data.find('\n');
        const size_t pathEnd =
            nameEnd == std::string::npos ? nameEnd : data.find('\n', nameEnd + 1);
        if (pathEnd == std::string::npos)
            continue;
        out += "<li><h3><a href=\"/doc?id=";
        out += std::to_string(*match);
        out += "\">";
        out += HtmlEscape(data.substr(0, nameEnd));
        out += "</a></h3>\n<p class=\"path\">";
        out += HtmlEscape(data.substr(nameEnd + 1, pathEnd - nameEnd - 1));
        out += "</p>\n<p class=\"extract\">";
        // Around the first hits, as ours cuts its extract: the text is read until a good
        // enough stretch is found, and no background model weighs the words.
        out += matches.snippet(data.substr(pathEnd + 1), kPeerSnippetBytes, Xapian::Stem(), 0);
        out += "</p></li>\n";
    }
    out += "</ol>\n</body></html>\n";
}

// Reads one request and answers it: a page for /search, 404 for anything else.
inline void AnswerPeerConnection(SOCKET s, PeerWorker& worker) {
    char request[kPeerRequestBytes];
    size_t got = 0;
    std::string_view head;
    while (got < sizeof request) {
        const int n = recv(s, request + got, static_cast<int>(sizeof request - got), 0);
        if (n <= 0)
            return;
        got += static_cast<size_t>(n);
        head = std::string_view(request, got);
        if (head.find("\r\n\r\n") != std::string_view::npos)
            break;
    }
    const size_t targetAt = head.find(' ');
    const size_t targetEnd =
        targetAt == std::string_view::npos ? targetAt : head.find(' ', targetAt + 1);
    const std::string_view target = targetEnd == std::string_view::npos
                                        ? std::string_view()
                                        : head.substr(targetAt + 1, targetEnd - targetAt - 1);
    std::string& out = worker.Buffer;
    out.assign(kPeerHeadRoom, ' ');
    const char* status = "200 OK";
    if (target.substr(0, 8) == "/search?") {
        PeerQueryValue(target.substr(8), "q", worker.Query);
        PeerQueryValue(target.substr(8), "w", worker.Words);
        try {
            BuildPeerPage(worker);
        } catch (const Xapian::Error& error) {
            out.resize(kPeerHeadRoom);
            out += "<p>";
            out += HtmlEscape(error.get_description());
            out += "</p>";
        }
    } else {
        status = "404 Not Found";
    }
    char statusAndHeaders[kPeerHeadRoom];
    const int headBytes = std::snprintf(statusAndHeaders, sizeof statusAndHeaders,
                                        "HTTP/1.0 %s\r\nContent-Type: text/html; charset=utf-8\r\n"
                                        "Cache-Control: no-cache\r\nContent-Length: %zu\r\n\r\n",
                                        status, out.size() - kPeerHeadRoom);
    if (headBytes <= 0 || static_cast<size_t>(headBytes) > kPeerHeadRoom)
        return;
    const size_t from = kPeerHeadRoom - static_cast<size_t>(headBytes);
    std::memcpy(out.data() + from, statusAndHeaders, static_cast<size_t>(headBytes));
    for (size_t sent = from; sent < out.size();) {
        const int n = send(s, out.data() + sent, static_cast<int>(out.size() - sent), 0);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// In the peer's child: the server on a free port of 127.0.0.1, told through ready (0 when it
// does not listen), until stop reaches its end.
inline bool ServeXapianPeer(const char* tool, const fs::path& database, int ready, int stop) {
    WSADATA data;
    uint16_t port = 0;
    const SOCKET listening =
        WSAStartup(MAKEWORD(1, 1), &data) == 0 ? socket(AF_INET, SOCK_STREAM, 0) : INVALID_SOCKET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listening != INVALID_SOCKET &&
        bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(listening, SOMAXCONN) == 0 &&
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    std::vector<std::unique_ptr<PeerWorker>> workers;
    try {
        for (int t = 0; port && t < kPeerThreads; ++t)
            workers.push_back(std::make_unique<PeerWorker>(database.string()));
    } catch (const Xapian::Error& error) {
        Fail(tool, "the peer's database: " + error.get_description());
        port = 0;
    }
    if (!port)
        Fail(tool, "the Xapian peer does not listen");
    std::vector<std::thread> threads;
    for (size_t t = 0; port && t < workers.size(); ++t)
        threads.emplace_back([&worker = *workers[t], listening] {
            for (;;) {
                const SOCKET s = accept(listening, nullptr, nullptr);
                if (s == INVALID_SOCKET)
                    return;
                AnswerPeerConnection(s, worker);
                closesocket(s);
            }
        });
    const bool told = write(ready, &port, sizeof port) == sizeof port && port;
    char byte = 0;
    while (told && read(stop, &byte, 1) > 0) {
    }
    // Wakes every thread waiting in accept.
    if (listening != INVALID_SOCKET)
        shutdown(listening, SD_BOTH);
    for (std::thread& thread : threads)
        thread.join();
    if (listening != INVALID_SOCKET)
        closesocket(listening);
    return told;
}

} // namespace bench
