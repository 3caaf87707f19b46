// The engine behind a listing source or a converter: it answers IKyDataSource for its COM
// class and calls back into the class only for the rows of a SELECT. A class whose select
// handler is not set answers SELECT with 0.
#pragma once

#include "kernel/KyDataSet.h"

#include <cstdint>
#include <functional>
#include <string>

class KyCustomDataSource {
public:
    using SelectHandler = std::function<int(KyDataSet*)>;

    explicit KyCustomDataSource(int flags) : flagsWord_(flags) {}
    virtual ~KyCustomDataSource() = default;
    KyCustomDataSource(const KyCustomDataSource&) = delete;
    KyCustomDataSource& operator=(const KyCustomDataSource&) = delete;

    // The settings text is not read; the answer is complete.
    virtual int32_t Open(const char* settings);
    virtual int32_t Close();
    // The flags word, with DS_COMPLETE while the answer is complete.
    virtual int32_t GetFlags();
    virtual int32_t Execute(KyDataSet* set) = 0;
    // Stamps the set with the flags; no rows are added.
    virtual int32_t Fetch(KyDataSet* set, int32_t row);
    // Deletes the set's records and clears them.
    virtual int32_t ReleaseDataSet(KyDataSet* set);

    void SetSelectHandler(SelectHandler handler) { onSelect_ = std::move(handler); }
    void SetComplete(bool complete) { complete_ = complete; }
    // The entry the last SELECT asked for: a document path, or the Name condition.
    const std::string& RequestName() const { return requestName_; }

protected:
    int FlagsWord() const { return flagsWord_; }
    bool HasHandler() const { return static_cast<bool>(onSelect_); }
    int RunHandler(KyDataSet* set) { return onSelect_(set); }
    // A CMD_INFO answer: the table list or one table's fields, in a block "Name,Type".
    void DescribeInfo(KyDataSet* set, const std::string& table, int tableFlags,
                      const std::vector<std::pair<std::string, int>>& fields);

    std::string requestName_;

private:
    int flagsWord_;
    bool complete_ = false;
    SelectHandler onSelect_;
};
