// The four server exports of the test tree's COM libraries, over each library's own table of
// classes: a test server names each class once and gets its factory lookup and its
// self-registration (ProgID as description) from here.
#pragma once

#include "platform/com/ComTypes.h"

#include <vector>

struct TestComClass {
    const char* ProgId;
    CLSID Clsid;
    HRESULT (*Factory)(REFIID iid, void** object);
};

// Defined by each test server library.
const std::vector<TestComClass>& TestComClasses();
