// The COM classes of KyComDS4 with their ProgIDs, CLSIDs and factories, and the library's
// type library description.
#pragma once

#include "platform/com/ComTypes.h"

#include <string>
#include <vector>

struct KyComClass {
    const char* ProgID;
    CLSID Clsid;
    const char* Description;
    HRESULT (*Factory)(REFIID iid, void** object);
};

const std::vector<KyComClass>& KyComDS4ClassTable();

extern const GUID LIBID_KyComDS4;
extern const IID IID_IKyFindHandler;
