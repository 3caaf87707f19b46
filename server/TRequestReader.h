// The bytes of one request as they come in, for the server's one reader of every connection
// still sending: the head up to CR LF CR LF or 4096 bytes (what came is the head when the
// client stops sending or its time runs out), then a POST body to its Content-Length, at most
// 64 KiB. It never waits: the reader gives it what a socket holds and asks what comes next.
// The request text ends at its first zero byte; a body line ends at the first one of each piece.
#pragma once

#include <string>

class TRequestReader {
public:
    static constexpr int HeadBytes = 4096;
    static constexpr int MaxBodyBytes = 64 * 1024;

    enum class State {
        Head,      // more of the head may come
        Body,      // more of the body is due
        LastTwo,   // all but the 2 bytes of a line break after the form are here (EndBody)
        Whole,     // the request is read
        Unreadable // nothing came, no usable Content-Length, a body over the cap or cut short
    };

    State Current() const { return state_; }
    // Bytes to ask the socket for next: never past the head's cap or the body's length.
    int Wanted() const;
    State Add(const char* bytes, int count);
    // The head's own time ran out: the head is what came, and a body may still follow.
    State EndHead();
    // The client stopped sending (closed, failed) or its time ran out: the head is what came;
    // a body still due can no longer come.
    State End();
    // At LastTwo: when no more bytes wait, the line break is added.
    State EndBody(bool bytesWaiting);
    // Past Head: the request text, head and body.
    const std::string& Text() const { return text_; }

private:
    State FinishHead();

    std::string text_;
    State state_ = State::Head;
    int due_ = 0;
};
