// The test COM servers built by the test tree, registered in the current test registry.
#pragma once

#include "platform/com/ComRuntime.h"
#include "platform/win/WinPaths.h"

#include <string>

inline std::string TestLibraryWinPath(const char* linuxPath) {
    std::string winPath;
    LinuxPathToWin(linuxPath, winPath);
    return winPath;
}

// Registers the data sources KyTestPersistent, KyTestOnce, KyTestCached, KyTestFailOpen,
// KyTestFailExecute and KyTestEndless, and the container KyTestArchive.
inline HRESULT RegisterTestServer() {
    return RegisterServerLibrary(TestLibraryWinPath(KESTRO_TEST_SERVER));
}
