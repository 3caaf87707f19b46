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
        return std::min(due_, HeadBytes);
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
        TakeBody(bytes, count);
    }
    return state_;
}

TRequestReader::State TRequestReader::EndHead() {
    // Mended: a head cut off by its deadline was run as if whole.
    if (state_ == State::Head)
        state_ = State::Unreadable;
    return state_;
}

TRequestReader::State TRequestReader::End() {
    if (state_ == State::Head)
        FinishHead();
    if (state_ == State::Body)
        state_ = State::Unreadable;
    return state_;
}

TRequestReader::State TRequestReader::FinishHead() {
    text_.resize(std::strlen(text_.c_str()));
    state_ = State::Unreadable;
    if (text_.empty())
        return state_;
    if (text_.compare(0, 3, "GET") == 0) {
        if (static_cast<int>(text_.size()) >= HeadBytes && text_.find("\r\n") == std::string::npos)
            CloseCutLine();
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
    const size_t bodyStart = end == std::string::npos ? text_.size() : end + 4;
    // What came with the head past its end is the body's start, and what lies beyond the
    // body is dropped.
    const std::string came = text_.substr(bodyStart);
    text_.resize(bodyStart);
    due_ = length;
    state_ = State::Body;
    return TakeBody(came.data(), static_cast<int>(came.size()));
}

TRequestReader::State TRequestReader::TakeBody(const char* bytes, int count) {
    const int taken = std::min(count, due_);
    text_.append(bytes, strnlen(bytes, static_cast<size_t>(taken)));
    due_ -= taken;
    if (due_ == 0) {
        // The line break some browsers send after a form body ends every body, so the body
        // line is the same whether it came or not.
        text_ += "\r\n";
        state_ = State::Whole;
    }
    return state_;
}

void TRequestReader::CloseCutLine() {
    // An escape that lost its digits to the cut is dropped with them.
    const size_t percent = text_.find('%', text_.size() > 2 ? text_.size() - 2 : 0);
    if (percent != std::string::npos)
        text_.resize(percent);
    text_ += " HTTP/1.0\r\n\r\n";
    lineCut_ = true;
}
