// The wrapper through which the kernel calls a driver: it makes the driver from the source
// name, forwards the six operations, and frees the driver with itself. Id holds the tick
// count taken when the driver was made, 0 when none could be made.
#pragma once

#include "kernel/IKyDataSource.h"
#include "kernel/KyObject.h"
#include "kernel/KyOwnedDataSource.h"

// The wrapper lives exactly as long as its owner keeps it: no reference counting.
class KyDataSourceThread final : public KyOwnedDataSource, public KyObject {
public:
    explicit KyDataSourceThread(const std::string& sourceName);
    ~KyDataSourceThread();
    KyDataSourceThread(const KyDataSourceThread&) = delete;
    KyDataSourceThread& operator=(const KyDataSourceThread&) = delete;

    bool HasDriver() const { return Id != 0; }

    // Each forwards to the driver; 0 without one, or when the driver throws.
    int32_t Close() override;
    int32_t GetFlags() override;
    int32_t Execute(KyDataSet* set) override;
    int32_t Fetch(KyDataSet* set, int32_t row) override;
    int32_t Open(const char* settings) override;
    int32_t ReleaseDataSet(KyDataSet* set) override;

    IKyDataSource* Target = nullptr;
    // Set while a source keeps this driver: a result set that used it then leaves it alive;
    // every other driver is closed and freed with the set that used it.
    bool KeptBySource = false;
};
