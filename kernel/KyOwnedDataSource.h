// A driver object of the kernel's own that its owner keeps and deletes directly: its IUnknown
// counts no references and hands out no other interface.
#pragma once

#include "kernel/IKyDataSource.h"

class KyOwnedDataSource : public IKyDataSource {
public:
    HRESULT QueryInterface(REFIID, void** object) override {
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

protected:
    ~KyOwnedDataSource() = default;
};
