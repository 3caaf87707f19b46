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
    int answer = 0;
};

SinkState& State() {
    static SinkState state;
    return state;
}

void WriteStandardError(const std::string& line) {
    std::string utf8;
    if (!AnsiToUtf8(line, utf8))
        utf8 = line;
    std::fprintf(stderr, "%s\n", utf8.c_str());
}

int DefaultAnswer(UINT type) {
    switch (type & 0xF) {
    case MB_YESNO:
        return IDYES;
    default:
        return IDOK;
    }
}

} // namespace

int MessageBoxA(HWND, const std::string& text, const std::string& caption, UINT type) {
    int answer;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        auto& recorded = State().recorded;
        recorded.push_back({caption, text, type});
        if (recorded.size() > kMaxRecorded)
            recorded.pop_front();
        answer = State().answer != 0 ? State().answer : DefaultAnswer(type);
    }
    PlatformLog(caption + ": " + text);
    return answer;
}

std::vector<SinkMessage> RecordedMessages() {
    std::lock_guard<std::mutex> guard(State().lock);
    return {State().recorded.begin(), State().recorded.end()};
}

void ClearRecordedMessages() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().recorded.clear();
}

void SetMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().answer = answer;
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
    logDropped = false;
}

void DropPlatformLog() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().target = nullptr;
    logDropped = true;
}

bool PlatformLogKept() {
    return !logDropped.load(std::memory_order_relaxed);
}
