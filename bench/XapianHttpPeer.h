// The resident peer of our search server in http_search: a small HTTP server over Xapian's
// library that keeps its database open and answers a word query with a page like our FIND
// page: the count, ten documents sorted by name, each with its path, date, size, first words
// and an extract around its hits with them marked, the pager, the sort and zone links. As
// ours it answers one request per connection in HTTP/1.0 and closes; a fixed set of threads,
// each with a database handle of its own, waits in accept.
#pragma once

#include "bench/FolderCorpus.h"
#include "platform/net/WinSock.h"
#include "server/PageText.h"

#include <xapian.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

inline constexpr Xapian::valueno kPeerNameSlot = 0;
inline constexpr int kPeerThreads = 10;
inline constexpr Xapian::doccount kPeerDocsOnPage = 10;
inline constexpr Xapian::doccount kPeerPagesInList = 5;
inline constexpr unsigned kPeerExtractBytes = 300;
inline constexpr size_t kPeerDescriptionBytes = 120;
inline constexpr size_t kLongestPeerRequest = 16384;

// The target a query is asked with: /search?q=<query as typed>&w=<words>&p=<page>. A
// document is found when it holds any of the blank-separated words (none: nothing is found):
// the corpus words our index takes as the query's word, so both answer the same documents.
inline std::string PeerTarget(const std::string& utf8Query, const std::string& utf8Words) {
    return "/search?q=" + PercentEncode(utf8Query) + "&w=" + PercentEncode(utf8Words) + "&p=1";
}

inline std::string PercentDecoded(std::string_view text) {
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
                   hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of name in a query string, decoded; empty when it is not there.
inline std::string QueryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=')
            return PercentDecoded(pair.substr(name.size() + 1));
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return {};
}

// Every f<n>/doc<d>.txt of the UTF-8 corpus: a term per word (no stemming, no positions, as
// our index keeps words), the file name in the name slot, and as data the path, date, size
// and text, each ended by a line feed but the text.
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
            const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(file));
            const std::time_t seconds = std::chrono::system_clock::to_time_t(
                std::chrono::time_point_cast<std::chrono::system_clock::duration>(written));
            std::tm local{};
            localtime_r(&seconds, &local);
            char date[32];
            std::strftime(date, sizeof date, "%Y.%m.%d %H:%M:%S", &local);
            Xapian::Document document;
            terms.set_document(document);
            terms.index_text_without_positions(text);
            document.add_value(kPeerNameSlot, file.filename().string());
            document.set_data("/" + fs::relative(file, corpus).generic_string() + "\n" + date +
                              "\n" + std::to_string(text.size()) + "\n" + text);
            db.add_document(document);
        }
        db.commit();
        return true;
    } catch (const Xapian::Error& error) {
        return Fail(tool, "the peer's database: " + error.get_description());
    }
}

// The answer to one query: the page of our FIND page's parts, for page (from 1).
inline std::string PeerPage(Xapian::Database& db, const std::string& query,
                            const std::string& words, Xapian::doccount page) {
    std::vector<std::string> terms;
    for (size_t at = 0; at < words.size();) {
        const size_t end = std::min(words.find(' ', at), words.size());
        if (end > at)
            terms.push_back(words.substr(at, end - at));
        at = end + 1;
    }
    Xapian::Enquire enquire(db);
    enquire.set_query(Xapian::Query(Xapian::Query::OP_OR, terms.begin(), terms.end()));
    enquire.set_sort_by_value(kPeerNameSlot, false);
    const Xapian::doccount first = (page - 1) * kPeerDocsOnPage;
    // Every match counted, as our page counts them.
    const Xapian::MSet matches = enquire.get_mset(first, kPeerDocsOnPage, db.get_doccount());
    const Xapian::doccount total = matches.get_matches_estimated();
    const std::string q = HtmlEscape(query);
    const std::string base = "/search?q=" + PercentEncode(query) + "&amp;w=" + PercentEncode(words);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=utf-8\">\n<meta name=\"viewport\" "
        "content=\"width=device-width, initial-scale=1\">\n<title>Results in Bench - Xapian "
        "peer</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n"
        "<header class=\"bar\"><a class=\"brand\" href=\"/\">Xapian peer</a></header>\n"
        "<main id=\"main\">\n<div class=\"panel\">\n<form method=\"get\" action=\"/search\" "
        "role=\"search\">\n<label for=\"q\">Search for</label>\n<div class=\"search-row\">\n"
        "<input type=\"search\" id=\"q\" name=\"q\" value=\"" +
        q +
        "\" required>\n<button type=\"submit\">Search</button>\n</div>\n</form>\n</div>\n"
        "<div class=\"panel\" id=\"results\">\n<div class=\"summary\">\n<h1>Results in "
        "Bench</h1>\n<p><strong>" +
        std::to_string(total) +
        "</strong> documents found</p>\n</div>\n<ul class=\"sort\">\n<li>Sort:</li>\n"
        "<li><a href=\"" +
        base + "&amp;s=date\">newest first</a></li>\n<li><a href=\"" + base +
        "&amp;s=name\">by name</a></li>\n<li><a href=\"" + base +
        "&amp;s=size\">largest first</a></li>\n</ul>\n<ul class=\"results\">\n";
    Xapian::doccount number = first;
    for (auto match = matches.begin(); match != matches.end(); ++match) {
        const std::string data = match.get_document().get_data();
        std::string_view rest(data);
        std::string_view parts[3];
        for (std::string_view& part : parts) {
            const size_t end = rest.find('\n');
            part = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        const std::string text(rest);
        const std::string id = std::to_string(*match);
        // Around the hits, as ours cuts its extract, without weighing the other words.
        const std::string extract = matches.snippet(text, kPeerExtractBytes, Xapian::Stem(),
                                                    Xapian::MSet::SNIPPET_EXHAUSTIVE);
        html += "<li class=\"result\">\n<span class=\"number\">" + std::to_string(++number) +
                ".</span>\n<div>\n<h3><a href=\"/doc?id=" + id + "\">" +
                HtmlEscape(std::string(parts[0])) + "</a></h3>\n<p class=\"description\">" +
                HtmlEscape(text.substr(0, kPeerDescriptionBytes)) + "</p>\n<p class=\"extract\">" +
                extract + "</p>\n<p class=\"meta\"><span>" + HtmlEscape(std::string(parts[1])) +
                "</span> &middot; <span>Size: " + HtmlEscape(std::string(parts[2])) +
                "</span> &middot; <a href=\"/doc?id=" + id + "\">Open</a> <a href=\"/doc?id=" + id +
                "&amp;save=1\">Download</a></p>\n"
                "</div>\n</li>\n";
    }
    html += "</ul>\n<nav class=\"pager\" aria-label=\"Result pages\">\n<ul>\n";
    const Xapian::doccount pages = (total + kPeerDocsOnPage - 1) / kPeerDocsOnPage;
    const Xapian::doccount firstListed = page > kPeerPagesInList ? page - kPeerPagesInList + 1 : 1;
    for (Xapian::doccount n = firstListed; n <= pages && n < firstListed + kPeerPagesInList; ++n)
        html += "<li><a class=\"" + std::string(n == page ? "page_hidden" : "page_visible") +
                "\" href=\"" + base + "&amp;p=" + std::to_string(n) + "\">" + std::to_string(n) +
                "</a></li>\n";
    if (page < pages)
        html += "<li class=\"pctrl_visible\"><a href=\"" + base +
                "&amp;p=" + std::to_string(page + 1) + "\" rel=\"next\">Next &raquo;</a></li>\n";
    html += "</ul>\n</nav>\n</div>\n<div class=\"panel\">\n<h2>Zones</h2>\n<ul class=\"zones\">"
            "\n<li><a href=\"/\">Bench</a></li>\n</ul>\n</div>\n</main>\n<footer>Xapian peer "
            "&middot; document search</footer>\n</body>\n</html>\n";
    return html;
}

// Reads one request and answers it: a page for /search, 404 for anything else.
inline void AnswerPeerConnection(SOCKET s, Xapian::Database& db) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kLongestPeerRequest) {
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<size_t>(n));
    }
    const size_t targetAt = request.find(' ');
    const size_t targetEnd =
        targetAt == std::string::npos ? std::string::npos : request.find(' ', targetAt + 1);
    const std::string_view target =
        targetEnd == std::string::npos
            ? std::string_view()
            : std::string_view(request).substr(targetAt + 1, targetEnd - targetAt - 1);
    std::string answer;
    if (target.substr(0, 8) == "/search?") {
        const std::string_view query = target.substr(8);
        const std::string pageText = QueryValue(query, "p");
        const long page = pageText.empty() ? 1 : std::max(1L, std::atol(pageText.c_str()));
        std::string html;
        try {
            html = PeerPage(db, QueryValue(query, "q"), QueryValue(query, "w"),
                            static_cast<Xapian::doccount>(page));
        } catch (const Xapian::Error& error) {
            html = "<p>" + HtmlEscape(error.get_description()) + "</p>";
        }
        answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nPragma: "
                 "no-cache\r\nCache-Control: no-cache\r\nContent-Length: " +
                 std::to_string(html.size()) + "\r\n\r\n" + html;
    } else {
        answer = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    }
    for (size_t sent = 0; sent < answer.size();) {
        const int n = send(s, answer.data() + sent, static_cast<int>(answer.size() - sent), 0);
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
    std::vector<Xapian::Database> handles;
    try {
        for (int t = 0; port && t < kPeerThreads; ++t)
            handles.emplace_back(database.string());
    } catch (const Xapian::Error& error) {
        Fail(tool, "the peer's database: " + error.get_description());
        port = 0;
    }
    if (!port)
        Fail(tool, "the Xapian peer does not listen");
    std::vector<std::thread> threads;
    for (size_t t = 0; port && t < handles.size(); ++t)
        threads.emplace_back([&db = handles[t], listening] {
            for (;;) {
                const SOCKET s = accept(listening, nullptr, nullptr);
                if (s == INVALID_SOCKET)
                    return;
                AnswerPeerConnection(s, db);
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
