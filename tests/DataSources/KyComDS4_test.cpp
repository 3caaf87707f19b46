/*
 * Takes the library through its whole life as a COM server: it is registered, its registry entries
 * are read back, each class is created and asked to describe its tables, and it is unregistered
 * again. One table of classes drives both the registration and the removal checks. Between them
 * the library is asked whether it may unload, which ties its answer to the objects still held.
 */
#include "kernel/IKyDataSource.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/com/ComRuntime.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

struct ClassCase {
    const char* progId;
    const char* clsid;
    const char* table;
    int flags; // as the description leaves them
};

// A class added here is checked for its removal as well as its registration, since both loops of
// the test run over this table.
const ClassCase kClasses[] = {
    {"KyFiles", "{06782D8D-D3DC-48A0-8001-7BDFFBD05D2C}", "tbDescs", 0x412},
    {"KyNetwork", "{D5FF737C-C568-48C4-B592-3AEB18B34214}", "tbDescs", 0x412},
    {"KyMSWord", "{1694D47E-F280-4490-BA1F-3E87A99E4B3D}", "tbDoc", 0x410},
    {"KyHtml", "{2610F99A-9A6F-4566-A5DD-6CDA74664D79}", "tbDoc", 0x410},
    {"KyRTF", "{8345C938-CBB4-4B49-A0A1-54FEF4284729}", "tbDoc", 0x410},
    {"KyText", "{1B530209-459F-432A-8DC4-75A7891B1E8C}", "tbDoc", 0x410},
    {"KyUniconv", "{E07987C9-BF2A-4A7B-AF86-9BBAE2CDF8BB}", "tbDoc", 0x420},
    {"KyDataServer44", "{5BD54A40-9303-41A5-A1BE-04EF8A28F51A}", "tbIndex", 0x410},
};

// Goes from the name to the class id and from there to an object, as a client does, so it works
// only while the library is registered. Returns null if either step fails; otherwise the caller
// owns one reference and must Release it.
IKyDataSource* Create(const std::string& progId) {
    CLSID clsid;
    void* object = nullptr;
    if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKyDataSource, &object)))
        return nullptr;
    return static_cast<IKyDataSource*>(object);
}

// RTLD_NOLOAD yields a handle only for a library that is already in the process, so asking does
// not load it. The library must therefore still be loaded at the call, even after the last
// Release. The handle counts as a reference of its own, which dlclose gives back.
HRESULT LibraryCanUnloadNow() {
    void* library = dlopen(KESTRO_COMDS4_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
    const HRESULT result = canUnload();
    dlclose(library);
    return result;
}

TEST(KyComDS4, RegistersItsClassesAndDescribesThem) {
    TempProgramFolder folder;
    const std::string library = TestLibraryWinPath(KESTRO_COMDS4_LIBRARY);
    ASSERT_EQ(RegisterServerLibrary(library), S_OK);
    for (const auto& c : kClasses) {
        EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, std::string(c.progId) + "\\CLSID", ""), c.clsid)
            << c.progId;
        const std::string classKey = std::string("CLSID\\") + c.clsid;
        EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", ""), library)
            << c.progId;
        EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", "ThreadingModel"),
                  "Apartment")
            << c.progId;
        EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, classKey + "\\ProgID", ""), c.progId);

        IKyDataSource* source = Create(c.progId);
        ASSERT_NE(source, nullptr) << c.progId;
        // The source just created is still held, so the library must refuse to go.
        EXPECT_EQ(LibraryCanUnloadNow(), S_FALSE) << c.progId;
        KyDataSet tables;
        tables.Command = CMD_INFO;
        // Stops the test on failure, as the checks below read the row that this call fills in.
        ASSERT_EQ(source->Execute(&tables), 1) << c.progId;
        EXPECT_EQ(tables.RowCount(), 1) << c.progId;
        EXPECT_EQ(tables.FieldAsText("Name"), c.table) << c.progId;
        EXPECT_EQ(tables.Flags, c.flags) << c.progId;
        // The set goes back while its source still exists; the Release after it must return 0,
        // which shows that the description left no extra reference behind.
        source->ReleaseDataSet(&tables);
        EXPECT_EQ(source->Release(), 0u);
    }
    // Every source of the loop has been released by now, so the answer turns from S_FALSE to S_OK.
    EXPECT_EQ(LibraryCanUnloadNow(), S_OK);
    // The name is found whatever its case: KyUniConv leads to the same class id as the registered
    // KyUniconv.
    CLSID mixed, exact;
    ASSERT_EQ(CLSIDFromProgID("KyUniConv", &mixed), S_OK);
    ASSERT_EQ(CLSIDFromProgID("KyUniconv", &exact), S_OK);
    EXPECT_EQ(mixed, exact);
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT,
                            "TypeLib\\{2433F05C-E2ED-4194-823A-B4799578E78F}\\1.0", ""),
              "KyComDS4 Library");

    ASSERT_EQ(UnregisterServerLibrary(library), S_OK);
    for (const auto& c : kClasses)
        EXPECT_EQ(RegReadInt(HKEY_CLASSES_ROOT, std::string("CLSID\\") + c.clsid, "x"), -1)
            << c.progId << ": the class key is gone";
    EXPECT_EQ(RegReadInt(HKEY_CLASSES_ROOT, "TypeLib\\{2433F05C-E2ED-4194-823A-B4799578E78F}", "x"),
              -1);
}

} // namespace
