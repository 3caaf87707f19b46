// A COM data-source class that holds an engine and forwards the six operations to it; the
// class gives the engine its select handler.
#pragma once

#include "kernel/IKyDataSource.h"
#include "platform/com/ComServer.h"

template <class Engine> class KyEngineClass : public ComObject<IKyDataSource, IID_IKyDataSource> {
public:
    explicit KyEngineClass(int flags) : engine_(flags) {}

    int32_t Close() override { return engine_.Close(); }
    int32_t GetFlags() override { return engine_.GetFlags(); }
    int32_t Execute(KyDataSet* set) override { return engine_.Execute(set); }
    int32_t Fetch(KyDataSet* set, int32_t row) override { return engine_.Fetch(set, row); }
    int32_t Open(const char* settings) override { return engine_.Open(settings); }
    int32_t ReleaseDataSet(KyDataSet* set) override { return engine_.ReleaseDataSet(set); }

protected:
    Engine engine_;
};
