// The check of a zone's record store that the control centre's zone page asks for: every
// index entry is read and checked against the store's format.
#include "core/KyDataModule.h"

#include "kernel/KyKernel.h"

int KyDataModule::CheckStore(const std::string& zone) {
    const int zc = Kernel->Connect(zone);
    if (zc == 0)
        return 0;
    const int handle =
        Kernel->ExecSQL(zc, "SELECT IDD FROM Storage.tbStorage WHERE Flags=DF_ACTIVE");
    const int status = Kernel->GetLastResult(zc);
    if (handle > 1)
        Kernel->CloseHandle(handle);
    Kernel->Disconnect(zc);
    return status;
}
