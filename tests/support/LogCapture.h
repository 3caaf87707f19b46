// The platform log lines written while a test runs.
#pragma once

#include "platform/win/MessageSink.h"

#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture() {
        SetPlatformLogTarget([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { SetPlatformLogTarget({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The number of lines holding the text.
    size_t Count(const std::string& part) const {
        size_t count = 0;
        for (const std::string& line : lines)
            count += line.find(part) != std::string::npos;
        return count;
    }
    std::string All() const {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }

    std::vector<std::string> lines;
};
