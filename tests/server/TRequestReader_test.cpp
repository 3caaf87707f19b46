/*
 * Drives TRequestReader without a socket: bytes go in through Add, as many as Wanted allows, and
 * the state moves from head to body to whole, or to unreadable. Feed plays the socket's part, and
 * End or EndHead then plays the client's close or the head's deadline. The tables cover heads,
 * bodies read by their declared length, and request lines longer than the cap.
 */
#include "server/TRequestReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = TRequestReader::State;

// Turns a state into a word, so that a failed comparison prints something readable.
const char* Name(State state) {
    switch (state) {
    case State::Head:
        return "head";
    case State::Body:
        return "body";
    case State::Whole:
        return "whole";
    case State::Unreadable:
        return "unreadable";
    }
    return "?";
}

// Gives the pieces as a socket would, each cut to what the reader asks for.
State Feed(TRequestReader& reader, const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
        size_t at = 0;
        // Once nothing more is wanted the rest of the piece is dropped, as bytes that a server
        // would not read from its socket.
        while (at < piece.size() && reader.Wanted() > 0) {
            const size_t count = std::min(piece.size() - at, size_t(reader.Wanted()));
            reader.Add(piece.data() + at, static_cast<int>(count));
            at += count;
        }
    }
    return reader.Current();
}

TEST(TRequestReader, ReadsAHeadThenItsBodyByTheRulesOfTheRequest) {
    const std::string post = "POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        // What happens after the last piece: None leaves the connection open, Ended calls End and
        // HeadEnded calls EndHead. EndHead makes an unfinished head unreadable, while a reader
        // already in its body stays in that state.
        enum { None, Ended, HeadEnded } then;
        State state;
        // A whole POST ends with one line break after its body whether the client sent one, none
        // or other bytes there, so those rows all expect the same text.
        std::string text; // when whole
    };
    const std::vector<Case> cases = {
        {"a GET in pieces",
         {"GE", "T / HTTP/1.0\r\n", "\r\n"},
         Case::None,
         State::Whole,
         "GET / HTTP/1.0\r\n\r\n"},
        {"a head still coming", {"GET / HTTP/1.0\r\n"}, Case::None, State::Head, ""},
        {"a head whose client stopped: what came",
         {"GET /a.gif HTTP/1.0"},
         Case::Ended,
         State::Whole,
         "GET /a.gif HTTP/1.0"},
        {"a head that never ended by its deadline is run by nobody",
         {"GET /?;Docs|FIND||1$word"},
         Case::HeadEnded,
         State::Unreadable,
         ""},
        {"nothing at all", {}, Case::Ended, State::Unreadable, ""},
        {"a head cut at its first zero byte",
         {std::string("GET /a\0b HTTP/1.0\r\n\r\n", 21)},
         Case::None,
         State::Whole,
         "GET /a"},
        {"a body in pieces", {post + "ab", "cde"}, Case::None, State::Whole, post + "abcde\r\n"},
        {"a body and no line break after it",
         {post + "abcde"},
         Case::None,
         State::Whole,
         post + "abcde\r\n"},
        {"a body and its line break",
         {post + "abcde\r\n"},
         Case::None,
         State::Whole,
         post + "abcde\r\n"},
        {"what follows a body in the same read is no part of it",
         {post + "abcdeGET /x HTTP/1.0\r\n\r\n"},
         Case::None,
         State::Whole,
         post + "abcde\r\n"},
        {"what follows a body in a later read gives it no line break",
         {post + "ab", "cdeXY$z"},
         Case::None,
         State::Whole,
         post + "abcde\r\n"},
        {"a body cut short", {post + "ab"}, Case::Ended, State::Unreadable, ""},
        {"a head whose time ran out before its body",
         {post + "ab"},
         Case::HeadEnded,
         State::Body,
         ""},
        {"no length", {"POST / HTTP/1.0\r\n\r\nabc"}, Case::None, State::Unreadable, ""},
        {"a length that is no number",
         {"POST / HTTP/1.0\r\ncontent-length: 5x\r\n\r\n"},
         Case::None,
         State::Unreadable,
         ""},
        {"a body over the cap",
         {"POST / HTTP/1.0\r\nContent-Length: 65537\r\n\r\n"},
         Case::None,
         State::Unreadable,
         ""},
    };
    for (const Case& c : cases) {
        TRequestReader reader;
        Feed(reader, c.pieces);
        switch (c.then) {
        case Case::None:
            break;
        case Case::Ended:
            reader.End();
            break;
        case Case::HeadEnded:
            reader.EndHead();
            break;
        }
        EXPECT_STREQ(Name(reader.Current()), Name(c.state)) << c.name;
        if (c.state == State::Whole) {
            EXPECT_EQ(reader.Text(), c.text) << c.name;
        }
    }
}

// The cap holds the longest link a result page writes; a request line over it is closed
// where it was cut, so that its command can say so, and a head cut past its request line is
// whole as it came.
TEST(TRequestReader, ARequestLineOverTheCapIsKeptAsFarAsItCame) {
    const int cap = TRequestReader::HeadBytes;
    const std::string find = "GET /?;Docs|FIND||1$";
    // Two bytes short of the cap, so what a row adds decides where the cut falls: "%D0%B0" leaves
    // "%D" inside, "a%D0" leaves only "%". Either way the unfinished escape is dropped before the
    // closing " HTTP/1.0" is put on.
    const std::string escaped = find + std::string(cap - find.size() - 2, 'a');
    struct Case {
        const char* name;
        std::string request;
        std::string text;
        // True when the request line itself ran over the cap. In the last row that line is
        // complete and only a header is cut: 16 bytes of request line with its break and 3 of "X:
        // " leave room for cap - 19 letters.
        bool cut;
    };
    const std::vector<Case> cases = {
        {"a link of a query of the most bytes, each escaped",
         find + std::string(12288, '%') + "$1|0||NAME,0| HTTP/1.1\r\nHost: x\r\n\r\n",
         find + std::string(12288, '%') + "$1|0||NAME,0| HTTP/1.1\r\nHost: x\r\n\r\n", false},
        {"a line over the cap", find + std::string(cap, 'a'),
         find + std::string(cap - find.size(), 'a') + " HTTP/1.0\r\n\r\n", true},
        {"an escape cut after its first digit", escaped + "%D0%B0", escaped + " HTTP/1.0\r\n\r\n",
         true},
        {"an escape cut after its percent sign", escaped + "a%D0", escaped + "a HTTP/1.0\r\n\r\n",
         true},
        {"a head over the cap past its request line",
         "GET / HTTP/1.0\r\nX: " + std::string(cap, 'a'),
         "GET / HTTP/1.0\r\nX: " + std::string(cap - 19, 'a'), false},
    };
    for (const Case& c : cases) {
        TRequestReader reader;
        EXPECT_STREQ(Name(Feed(reader, {c.request})), Name(State::Whole)) << c.name;
        // Texts of the cap's size are told apart by their ends.
        EXPECT_TRUE(reader.Text() == c.text)
            << c.name << ": " << reader.Text().size() << " bytes ending "
            << reader.Text().substr(reader.Text().size() -
                                    std::min<size_t>(30, reader.Text().size()));
        EXPECT_EQ(reader.RequestLineCut(), c.cut) << c.name;
    }
}

TEST(TRequestReader, AsksForNoMoreThanTheHeadsCapOrTheBodysLength) {
    TRequestReader reader;
    EXPECT_EQ(reader.Wanted(), TRequestReader::HeadBytes);
    reader.Add("GET", 3);
    EXPECT_EQ(reader.Wanted(), TRequestReader::HeadBytes - 3);

    TRequestReader post;
    Feed(post, {"POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\nab"});
    EXPECT_EQ(post.Wanted(), 8) << "the 8 bytes due and nothing after them";
    // Feed offers ten bytes but hands over only the 8 still due; the line break stays behind and
    // the body is complete without it.
    Feed(post, {"cdefghij\r\n"});
    EXPECT_EQ(post.Wanted(), 0);
    EXPECT_EQ(post.Current(), State::Whole);
}

} // namespace
