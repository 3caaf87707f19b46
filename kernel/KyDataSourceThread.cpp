/*
 * Shields the kernel from a driver that is absent or throws. Each operation hands Forward a lambda
 * holding the one call to make, so the null test and the catch stand in a single place. The
 * constructor gets the driver from CreateDriver, and the destructor gives it to FreeDriver under
 * the same name, without closing it first.
 */
#include "kernel/KyDataSourceThread.h"

#include "kernel/KyDrivers.h"
#include "platform/win/WinFiles.h"

namespace {
template <class Call> int32_t Forward(IKyDataSource* target, Call call) {
    if (!target)
        return 0;
    try {
        return call(target);
    } catch (...) {
        return 0; // no exception crosses the interface
    }
}
} // namespace

KyDataSourceThread::KyDataSourceThread(const std::string& sourceName) {
    Target = CreateDriver(sourceName);
    if (Target) {
        Name = sourceName;
        const DWORD ticks = GetTickCount();
        // HasDriver takes an Id of 0 as no driver, and the tick count can itself be 0 when it
        // wraps, so 0 becomes 1.
        Id = ticks == 0 ? 1 : static_cast<int>(ticks);
    }
}

KyDataSourceThread::~KyDataSourceThread() {
    if (Target)
        FreeDriver(Name, Target);
}

int32_t KyDataSourceThread::Close() {
    return Forward(Target, [](IKyDataSource* t) { return t->Close(); });
}

int32_t KyDataSourceThread::GetFlags() {
    return Forward(Target, [](IKyDataSource* t) { return t->GetFlags(); });
}

int32_t KyDataSourceThread::Execute(KyDataSet* set) {
    return Forward(Target, [set](IKyDataSource* t) { return t->Execute(set); });
}

int32_t KyDataSourceThread::Fetch(KyDataSet* set, int32_t row) {
    return Forward(Target, [set, row](IKyDataSource* t) { return t->Fetch(set, row); });
}

int32_t KyDataSourceThread::Open(const char* settings) {
    return Forward(Target, [settings](IKyDataSource* t) { return t->Open(settings); });
}

int32_t KyDataSourceThread::ReleaseDataSet(KyDataSet* set) {
    return Forward(Target, [set](IKyDataSource* t) { return t->ReleaseDataSet(set); });
}
