/*
 * Keeps one locked record of message boxes, the hooks that answer them and the target of the log.
 * MessageBoxA records a box, copies the hooks out under the lock, then lets the lock go before it
 * calls one, so a hook may itself show a box or log a line. Log lines go through PlatformLog to
 * the target or, with none set, to standard error. Dropping the log silences lines only; boxes are
 * still recorded and answered.
 */
#include "platform/win/MessageSink.h"

#include "platform/charset/Utf8Conversion.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

constexpr size_t kMaxRecorded = 256;

// Read without the lock: every log line asks.
std::atomic<bool> logDropped{false};

struct SinkState {
    std::mutex lock;
    std::deque<SinkMessage> recorded;
    std::function<void(const std::string&)> target;
    MessageBoxAnswer answer;
    MessageBoxWindow window;
    std::string programCaption;
};

// Built on first use, so a call made while other globals are still being set up finds it ready.
SinkState& State() {
    static SinkState state;
    return state;
}

void WriteStandardError(const std::string& line) {
    std::string utf8;
    // A line that does not convert goes out byte for byte rather than being lost.
    if (!AnsiToUtf8(line, utf8))
        utf8 = line;
    std::fprintf(stderr, "%s\n", utf8.c_str());
}

std::string AnswerName(int answer) {
    switch (answer) {
    case IDCANCEL:
        return "Cancel";
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    default:
        return "OK";
    }
}

// A box no one sees: in the log and on standard error both, so a headless run shows it.
void WriteUnseenBox(const std::string& line) {
    if (!PlatformLogKept())
        return;
    PlatformLog(line);
    bool logElsewhere;
    {
        // PlatformLog takes the same lock, so this one is taken only after it is done. With no
        // target set, the line went to standard error already and must not appear there twice.
        std::lock_guard<std::mutex> guard(State().lock);
        logElsewhere = static_cast<bool>(State().target);
    }
    if (logElsewhere)
        WriteStandardError(line);
}

} // namespace

void TellUnseenMessage(const std::string& caption, const std::string& text) {
    WriteUnseenBox(caption + ": " + text);
}

int SafeMessageBoxAnswer(UINT type) {
    // The low four bits hold the buttons, the rest the icon: MB_YESNO | MB_ICONQUESTION is 0x24,
    // which masks to 4 and gives IDNO.
    switch (type & 0xF) {
    case MB_YESNO:
        return IDNO;
    case MB_OKCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

int MessageBoxA(HWND, const std::string& text, const std::string& caption, UINT type) {
    SinkMessage message{caption, text, type};
    MessageBoxAnswer answer;
    MessageBoxWindow window;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        if (message.Caption.empty())
            message.Caption = State().programCaption;
        auto& recorded = State().recorded;
        recorded.push_back(message);
        // The 257th box pushes out the oldest.
        if (recorded.size() > kMaxRecorded)
            recorded.pop_front();
        answer = State().answer;
        window = State().window;
    }
    const std::string line = message.Caption + ": " + text;
    if (answer) {
        PlatformLog(line);
        return answer(message);
    }
    // Zero from the window means it could not ask, and the box falls through to the safe answer.
    if (const int chosen = window ? window(message) : 0) {
        PlatformLog(line + " (" + AnswerName(chosen) + ")");
        return chosen;
    }
    const int safe = SafeMessageBoxAnswer(type);
    WriteUnseenBox((type & 0xF) == MB_OK ? line
                                         : line + " (no one to ask: " + AnswerName(safe) + ")");
    return safe;
}

void SetProgramCaption(const std::string& caption) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().programCaption = caption;
}

void SetMessageBoxWindow(MessageBoxWindow window) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().window = std::move(window);
}

std::vector<SinkMessage> RecordedMessages() {
    std::lock_guard<std::mutex> guard(State().lock);
    return {State().recorded.begin(), State().recorded.end()};
}

void ClearRecordedMessages() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().recorded.clear();
}

void SetMessageBoxAnswer(MessageBoxAnswer answer) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().answer = std::move(answer);
}

void PlatformLog(const std::string& line) {
    if (!PlatformLogKept())
        return;
    std::function<void(const std::string&)> target;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        target = State().target;
    }
    if (target)
        target(line);
    else
        WriteStandardError(line);
}

void SetPlatformLogTarget(std::function<void(const std::string&)> target) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().target = std::move(target);
    // Even an empty target takes back an earlier drop: lines then go to standard error.
    logDropped = false;
}

void DropPlatformLog() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().target = nullptr;
    logDropped = true;
}

bool PlatformLogKept() {
    // Relaxed is enough, as the flag guards no other data: the target itself is read under the
    // lock.
    return !logDropped.load(std::memory_order_relaxed);
}
