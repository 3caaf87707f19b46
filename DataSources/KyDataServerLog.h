// The index server's debug log: KyDataServer.log in the library's program folder, one line per
// notable step of the block and word-list operations, written only while DebugFlag is above 0.
#pragma once

#include <string>

class KyDataServerLog {
public:
    // Switching the log on deletes the file left by an earlier run, once per process.
    void SetOn(bool on);
    bool On() const { return on_; }
    // "<date time>  KyDataServer: <text>"; callers test On() before they build a text.
    void Write(const std::string& text) const;

private:
    bool on_ = false;
};
