// Zone logs: database.log in a zone's folder, with start and end lines around each run of
// the data module and a block of the zone's statistics. A zone still being created logs to
// the private temporary folder, and its lines reach the zone folder when the log ends.
#pragma once

#include "kernel/KyObject.h"

class KyKernel;

// Name: the file (empty: nothing is written); Title: the name shown in its lines.
class KyLog : public KyObject {
public:
    // The text and a CR LF, appended; nothing when the file cannot be written.
    void Write(const std::string& text) const;
    // An empty line, then ">>> <name> Started at <date and time>".
    void LogStarted(const std::string& name) const;
    // "<<< <name> Ended at <date and time>".
    void LogEnded(const std::string& name) const;
};

class KyDBLog : public KyLog {
public:
    KyDBLog(KyKernel* kernel, const std::string& zoneName);
    // A log made in the temporary folder is copied to the zone folder once the zone is in
    // the catalogue.
    ~KyDBLog();
    KyDBLog(const KyDBLog&) = delete;
    KyDBLog& operator=(const KyDBLog&) = delete;

    void DeleteFile() const;
    // The zone's information block, with its statistics when it is in the catalogue.
    void WriteInfo() const;

private:
    KyKernel* kernel_;
    bool temporary_ = false;
};
