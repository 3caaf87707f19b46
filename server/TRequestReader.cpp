#include "server/TRequestReader.h"

#include "platform/charset/Cp1251.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

const char* const HeadEnd = "\r\n\r\n";

// The value of the first header line named so (any letter case); false when none.
bool HeaderValue(const std::string& request, const std::string& name, std::string& value) {
    size_t lineStart = request.find("\r\n");
    while (lineStart != std::string::npos) {
        lineStart += 2;
        size_t lineEnd = request.find("\r\n", lineStart);
        if (lineEnd == lineStart)
            return false; // the head ends here
        if (lineEnd == std::string::npos)
            lineEnd = request.size();
        const size_t colon = request.find(':', lineStart);
        if (colon < lineEnd &&
            AnsiSameText(std::string_view(request).substr(lineStart, colon - lineStart), name)) {
            value = request.substr(colon + 1, lineEnd - colon - 1);
            return true;
        }
        lineStart = lineEnd < request.size() ? lineEnd : std::string::npos;
    }
    return false;
}

// A decimal length with blanks around it; -1 when it is not one or is beyond the cap.
int ParseLength(const std::string& text, int cap) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return -1;
    long long value = 0;
    for (size_t i = first; i <= last; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
        if (value > cap)
            return -1;
    }
    return static_cast<int>(value);
}

} // namespace

int TRequestReader::Wanted() const {
    if (state_ == State::Head)
        return HeadBytes - static_cast<int>(text_.size());
    if (state_ == State::Body)
        return std::max(0, std::min(due_, HeadBytes));
    return 0;
}

TRequestReader::State TRequestReader::Add(const char* bytes, int count) {
    if (count <= 0)
        return state_;
    if (state_ == State::Head) {
        text_.append(bytes, static_cast<size_t>(std::min(count, Wanted())));
        if (static_cast<int>(text_.size()) >= HeadBytes || text_.find(HeadEnd) != std::string::npos)
            return FinishHead();
    } else if (state_ == State::Body) {
        text_.append(bytes, strnlen(bytes, static_cast<size_t>(count)));
        due_ -= count;
        if (due_ < 2)
            state_ = State::Whole;
        else if (due_ == 2)
            state_ = State::LastTwo;
    }
    return state_;
}

TRequestReader::State TRequestReader::EndHead() {
    return state_ == State::Head ? FinishHead() : state_;
}

TRequestReader::State TRequestReader::End() {
    if (state_ == State::Head)
        FinishHead();
    if (state_ == State::Body)
        state_ = State::Unreadable;
    else if (state_ == State::LastTwo)
        EndBody(false);
    return state_;
}

TRequestReader::State TRequestReader::EndBody(bool bytesWaiting) {
    if (state_ != State::LastTwo)
        return state_;
    if (!bytesWaiting)
        text_ += "\r\n";
    state_ = State::Whole;
    return state_;
}

TRequestReader::State TRequestReader::FinishHead() {
    text_.resize(std::strlen(text_.c_str()));
    state_ = State::Unreadable;
    if (text_.empty())
        return state_;
    if (text_.compare(0, 3, "GET") == 0) {
        state_ = State::Whole;
        return state_;
    }
    std::string value;
    if (!HeaderValue(text_, "Content-Length", value))
        return state_;
    const int length = ParseLength(value, MaxBodyBytes);
    if (length < 0)
        return state_;
    const size_t end = text_.find(HeadEnd);
    const int received = end == std::string::npos ? 0 : static_cast<int>(text_.size() - end - 4);
    // The 2 stand for the line break some browsers send after a form body.
    due_ = length - received + 2;
    state_ = due_ > 2 ? State::Body : due_ == 2 ? State::LastTwo : State::Whole;
    return state_;
}
