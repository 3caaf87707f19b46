/*
 * Checks the COM layer with real shared libraries: a class is registered, found by its ProgID or
 * CLSID, created through its library, and released again. Registration has to come before
 * creation, since the registry supplies the path of the library to load. The failure cases stop
 * this sequence at successive steps and expect a distinct status for most of them. Other tests
 * cover the text form of class ids and the counting of initialisation calls.
 */
#include "kernel/IKyDataSource.h"
#include "platform/com/ComRuntime.h"
#include "platform/win/MessageSink.h"
#include "platform/win/RegistryText.h"
#include "platform/win/WinRegistry.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Asks the server itself whether it may be unloaded. RTLD_NOLOAD yields a handle only when the
// library is already in the process, so the question never loads it, and E_FAIL tells "not loaded"
// from the server's own S_OK or S_FALSE.
HRESULT TestServerCanUnloadNow() {
    void* library = dlopen(KESTRO_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return E_FAIL;
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
    const HRESULT result = canUnload ? canUnload() : E_FAIL;
    // A successful dlopen adds a reference even with RTLD_NOLOAD; without this call the probe
    // would keep the library loaded.
    dlclose(library);
    return result;
}

void RegisterClassPath(const std::string& clsid, const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", &key),
              static_cast<LONG>(ERROR_SUCCESS));
    // The empty value name is the key's default value, and the size counts the terminating zero of
    // the string.
    RegSetValueExA(key, "", REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
}

TEST(Guid, ParsesAndPrints) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromString("{3267c1d0-033F-11D5-970E-000102B8DE0E}", &clsid), S_OK);
    EXPECT_EQ(clsid, IID_IKyDataSource);
    EXPECT_EQ(StringFromCLSID(clsid), "{3267C1D0-033F-11D5-970E-000102B8DE0E}");
    // The bad texts are an empty one, one without braces, one with G as a hex digit, one with '+'
    // for a dash, and one with a blank after the closing brace.
    for (const char* bad :
         {"", "3267C1D0-033F-11D5-970E-000102B8DE0E", "{3267C1D0-033F-11D5-970E-000102B8DE0G}",
          "{3267C1D0+033F-11D5-970E-000102B8DE0E}", "{3267C1D0-033F-11D5-970E-000102B8DE0E} "})
        EXPECT_EQ(CLSIDFromString(bad, &clsid), CO_E_CLASSSTRING) << bad;
}

TEST(ComRuntime, RegisterCreateByProgIdInAnyCaseAndRelease) {
    TempProgramFolder folder;
    ASSERT_EQ(RegisterTestServer(), S_OK);
    CLSID exact, lower;
    ASSERT_EQ(CLSIDFromProgID("KyTestPersistent", &exact), S_OK);
    ASSERT_EQ(CLSIDFromProgID("kytestPERSISTENT", &lower), S_OK);
    EXPECT_EQ(exact, lower);

    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(exact, nullptr, CLSCTX_INPROC_SERVER, IID_IKyDataSource, &object),
              S_OK);
    auto* source = static_cast<IKyDataSource*>(object);
    EXPECT_EQ(TestServerCanUnloadNow(), S_FALSE) << "an object is alive";
    // The object starts with one reference, so AddRef gives 2. The successful QueryInterface adds
    // a third and the next Release returns 2. The refused QueryInterface adds none and nulls its
    // output, so the last two calls return 1 and 0.
    EXPECT_EQ(source->AddRef(), 2u);
    void* again = nullptr;
    EXPECT_EQ(source->QueryInterface(IID_IUnknown, &again), S_OK);
    EXPECT_EQ(source->Release(), 2u);
    EXPECT_EQ(source->QueryInterface(IID_IClassFactory, &again), E_NOINTERFACE);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(source->Release(), 1u);
    EXPECT_EQ(source->Release(), 0u);
    EXPECT_EQ(TestServerCanUnloadNow(), S_OK);

    EXPECT_EQ(CoCreateInstance(exact, nullptr, CLSCTX_LOCAL_SERVER, IID_IKyDataSource, &object),
              REGDB_E_CLASSNOTREG)
        << "only in-process servers exist";

    // Unregistering must remove both the ProgID and the CLSID key. The key is looked up through
    // lower, because exact is the output of the failing call in between.
    ASSERT_EQ(UnregisterServerLibrary(TestLibraryWinPath(KESTRO_TEST_SERVER)), S_OK);
    EXPECT_EQ(CLSIDFromProgID("KyTestPersistent", &exact), CO_E_CLASSSTRING);
    std::string text;
    EXPECT_NE(RegQueryText(HKEY_CLASSES_ROOT, "CLSID\\" + StringFromCLSID(lower), "", text),
              static_cast<LONG>(ERROR_SUCCESS));
}

TEST(ComRuntime, MissingAndBrokenClassesGiveClearStatuses) {
    TempProgramFolder folder;
    std::vector<std::string> log;
    SetPlatformLogTarget([&log](const std::string& line) { log.push_back(line); });
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID("KyNoSuchSource", &clsid), CO_E_CLASSSTRING);

    struct Case {
        const char* name;
        const char* clsid;
        std::string libraryPath; // empty: the class is not registered
        HRESULT expected;
    };
    // The rows fail one step further each time: no registration, a library that cannot be loaded,
    // a library without the needed exports, and a server that does not know the class.
    const Case cases[] = {
        {"unregistered", "{7E571001-0001-4000-8000-0000000000F1}", "", REGDB_E_CLASSNOTREG},
        {"missing library", "{7E571001-0001-4000-8000-0000000000F2}", folder.WinPath("none.so"),
         CO_E_DLLNOTFOUND},
        {"not a library", "{7E571001-0001-4000-8000-0000000000F3}", folder.WinPath("text.so"),
         CO_E_DLLNOTFOUND},
        {"no exports", "{7E571001-0001-4000-8000-0000000000F4}",
         TestLibraryWinPath(KESTRO_TEST_NO_EXPORTS), CO_E_ERRORINDLL},
        {"server without that class", "{7E571001-0001-4000-8000-0000000000F5}",
         TestLibraryWinPath(KESTRO_TEST_SERVER), CLASS_E_CLASSNOTAVAILABLE},
    };
    folder.WriteFile("text.so", "not an ELF file");
    for (const auto& c : cases) {
        if (!c.libraryPath.empty())
            RegisterClassPath(c.clsid, c.libraryPath);
        ASSERT_EQ(CLSIDFromString(c.clsid, &clsid), S_OK);
        log.clear();
        // A junk pointer, so the null check below proves that a failed creation clears its output.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKyDataSource, &object),
            c.expected)
            << c.name;
        EXPECT_EQ(object, nullptr) << c.name;
        EXPECT_FALSE(log.empty()) << c.name << ": a log line says why";
    }
    // The lambda refers to the local log, so it must not stay the log target once this test has
    // ended.
    SetPlatformLogTarget(nullptr);
}

// The second CoInitialize reports S_FALSE for a repeated call, while the nested OleInitialize
// still returns S_OK. The three calls are undone by three matching ones; the S_OK that follows
// shows the count is back at zero.
TEST(ComRuntime, InitialisationIsCountedPerThread) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    OleUninitialize();
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

} // namespace
