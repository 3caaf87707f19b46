// A small in-process COM server for tests: data sources whose behaviour is chosen by their
// class (persistent, made per command, cached, failing to open or to execute, never
// complete). Each answers CMD_INFO with one table "tbTest", SELECT with rows of the fields
// "A" and "B" two at a time (five in all), and INSERT with ResultValue 42.
#include "kernel/IKyDataSource.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "platform/com/ComServer.h"

#include <cstring>

namespace {

enum Behaviour { Persistent, Once, Cached, FailOpen, FailExecute, Endless };

constexpr int kTableCommands =
    CMD_SELECT | CMD_INSERT | CMD_UPDATE | CMD_DELETE | CMD_CREATE | CMD_DROP;
constexpr int kTotalRows = 5;

struct ClassInfo {
    Behaviour behaviour;
    const char* progId;
    CLSID clsid;
};

const ClassInfo kClasses[] = {
    {Persistent, "KyTestPersistent", {0x7E571001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}}},
    {Once, "KyTestOnce", {0x7E571001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}}},
    {Cached, "KyTestCached", {0x7E571001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}}},
    {FailOpen, "KyTestFailOpen", {0x7E571001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 4}}},
    {FailExecute, "KyTestFailExecute", {0x7E571001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 5}}},
    {Endless, "KyTestEndless", {0x7E571001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 6}}},
};

void AddRows(KyDataSet* set, int from, int count) {
    for (int row = from; row < from + count && row < kTotalRows; ++row) {
        set->Records->AddValue("A", "a" + std::to_string(row));
        set->Records->AddValue("B", "b" + std::to_string(row));
    }
}

template <Behaviour B> class TestSource : public ComObject<IKyDataSource, IID_IKyDataSource> {
public:
    int32_t Close() override {
        opened_ = false;
        return 1;
    }
    int32_t GetFlags() override {
        int flags = B == Persistent ? DS_PERSISTENT : 0;
        if (B == Cached && executed_)
            flags |= DS_CACHED;
        return flags;
    }
    int32_t Execute(KyDataSet* set) override {
        if (set->Command == CMD_INFO)
            return Describe(set);
        if (B == FailExecute || !opened_)
            return 0;
        executed_ = true;
        switch (set->Command) {
        case CMD_SELECT:
            set->Records = new KyRecBlock("A,B");
            set->RowWidth = 2;
            AddRows(set, 0, B == Endless ? 1 : 2);
            return 1;
        case CMD_INSERT:
            set->ResultValue = 42;
            return 1;
        default:
            set->ResultValue = 1;
            return 1;
        }
    }
    int32_t Fetch(KyDataSet* set, int32_t row) override {
        if (B == Endless || !set->Records)
            return 0;
        AddRows(set, row, 2);
        if (set->RowCount() >= kTotalRows)
            set->Flags |= DS_COMPLETE;
        return 1;
    }
    int32_t Open(const char* settings) override {
        if (B == FailOpen || !settings || !std::strstr(settings, "\nAlias="))
            return 0;
        opened_ = true;
        return 1;
    }
    int32_t ReleaseDataSet(KyDataSet* set) override {
        delete set->Records;
        set->Records = nullptr;
        delete set->IDs;
        set->IDs = nullptr;
        return 1;
    }

private:
    int32_t Describe(KyDataSet* set) {
        set->Records = new KyRecBlock();
        set->RowWidth = 2;
        if (set->Name.empty())
            set->Records->AddInfoRow("tbTest", kTableCommands);
        else if (set->Name == "tbTest") {
            set->Records->AddInfoRow("A", FIELD_STRING);
            set->Records->AddInfoRow("B", FIELD_STRING);
        }
        // These sources deliver rows in batches, so their flags leave DS_COMPLETE out and
        // the kernel fetches their answers; a description itself is never fetched.
        set->Flags = GetFlags();
        return 1;
    }

    bool opened_ = false;
    bool executed_ = false;
};

HRESULT FactoryFor(Behaviour behaviour, REFIID iid, void** object) {
    switch (behaviour) {
    case Persistent:
        return GetClassFactory<TestSource<Persistent>>(iid, object);
    case Once:
        return GetClassFactory<TestSource<Once>>(iid, object);
    case Cached:
        return GetClassFactory<TestSource<Cached>>(iid, object);
    case FailOpen:
        return GetClassFactory<TestSource<FailOpen>>(iid, object);
    case FailExecute:
        return GetClassFactory<TestSource<FailExecute>>(iid, object);
    case Endless:
        return GetClassFactory<TestSource<Endless>>(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

} // namespace

KY_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (const ClassInfo& info : kClasses)
        if (info.clsid == clsid)
            return FactoryFor(info.behaviour, iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

KY_COM_EXPORT HRESULT DllCanUnloadNow() {
    return ComModuleCanUnloadNow();
}

KY_COM_EXPORT HRESULT DllRegisterServer() {
    const std::string path = ServerLibraryPath(reinterpret_cast<const void*>(&DllRegisterServer));
    for (const ClassInfo& info : kClasses)
        if (FAILED(RegisterInprocClass(info.clsid, info.progId, info.progId, path)))
            return SELFREG_E_CLASS;
    return S_OK;
}

KY_COM_EXPORT HRESULT DllUnregisterServer() {
    for (const ClassInfo& info : kClasses)
        UnregisterInprocClass(info.clsid, info.progId);
    return S_OK;
}
