// The bytes of one request as they come in, for the server's one reader of every connection
// still sending: the head up to CR LF CR LF or HeadBytes (what came is the head when the
// client stops sending; a head whose own time runs out unended is unreadable, never run), then
// a POST body of exactly its Content-Length, at most 64 KiB, and a line break after it. What a
// client sends after the body is no part of the request, whether it came in the same read or
// later: a connection carries one request. It never waits: the reader gives it what a socket
// holds and asks what comes next. The request text ends at its first zero byte; a body line
// ends at the first one of each piece.
// A GET line longer than HeadBytes is kept as far as it came (RequestLineCut), so its command
// can still say what went wrong.
#pragma once

#include <string>

class TRequestReader {
public:
    // Room for the longest link a result page writes: a query of the most bytes a query may
    // have, each one percent-encoded, with its command line, its page line and the header
    // lines a browser sends.
    static constexpr int HeadBytes = 16 * 1024;
    static constexpr int MaxBodyBytes = 64 * 1024;

    enum class State {
        Head,      // more of the head may come
        Body,      // more of the body is due
        Whole,     // the request is read
        Unreadable // nothing came, the head never ended, no usable Content-Length, a body over
                   // the cap or cut short
    };

    State Current() const { return state_; }
    // Bytes to ask the socket for next: never past the head's cap or the body's length.
    int Wanted() const;
    State Add(const char* bytes, int count);
    // The head's own time ran out: a head still unended is unreadable.
    State EndHead();
    // The client stopped sending (closed, failed) or its time ran out: the head is what came;
    // a body still due can no longer come.
    State End();
    // Past Head: the request text, head and body.
    const std::string& Text() const { return text_; }
    // A GET whose request line did not end within HeadBytes: the text holds the line up to
    // its last whole escape, closed as a request line.
    bool RequestLineCut() const { return lineCut_; }

private:
    State FinishHead();
    State TakeBody(const char* bytes, int count);
    void CloseCutLine();

    std::string text_;
    State state_ = State::Head;
    int due_ = 0;
    bool lineCut_ = false;
};
