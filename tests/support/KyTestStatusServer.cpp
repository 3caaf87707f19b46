// A zone index server for tests whose word lookups fail with a chosen status: a search for a
// word ending in digits ("status144") is answered with that number as its status and no
// documents; every other command succeeds. It lets a test reach the search failures the real
// index server does not produce on demand.
#include "kernel/IKyDataSource.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "platform/com/ComServer.h"
#include "tests/support/TestComServer.h"

#include <cstdlib>
#include <string>

namespace {

const char* const kProgId = "KyTestStatus";
const CLSID kClsid = {0x7E571002, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

// The status the word names: its trailing digits, or 1 (found nothing) without any.
int32_t StatusOf(const std::string& word) {
    const size_t digits = word.find_last_not_of("0123456789") + 1;
    return digits < word.size() ? std::atoi(word.c_str() + digits) : 1;
}

class StatusServer : public ComObject<IKyDataSource, IID_IKyDataSource> {
public:
    int32_t Close() override { return 1; }
    int32_t GetFlags() override { return DS_PERSISTENT | DS_COMPLETE; }
    int32_t Open(const char*) override { return 1; }
    int32_t Fetch(KyDataSet*, int32_t) override { return 0; }
    int32_t ReleaseDataSet(KyDataSet* set) override {
        delete set->Records;
        set->Records = nullptr;
        delete set->IDs;
        set->IDs = nullptr;
        return 1;
    }
    int32_t Execute(KyDataSet* set) override {
        if (set->Command == CMD_INFO) {
            set->Records = new KyRecBlock();
            set->RowWidth = 2;
            if (set->Name.empty())
                set->Records->AddInfoRow("tbIndex", CMD_SELECT | CMD_INSERT);
            else
                for (const char* field : {"Index", "Rec", "Sign", "IDD"})
                    set->Records->AddInfoRow(field, FIELD_STRING);
            set->Flags = DS_PERSISTENT | DS_COMPLETE;
            return 1;
        }
        set->ResultValue = 1;
        if (set->Command != CMD_SELECT)
            return 1;
        const KyRecString* word =
            set->Where && set->Where->Count() > 0 ? set->Where->Get(0) : nullptr;
        return StatusOf(word ? word->Value : std::string());
    }
};

} // namespace

const std::vector<TestComClass>& TestComClasses() {
    static const std::vector<TestComClass> classes = {
        {kProgId, kClsid, &GetClassFactory<StatusServer>},
    };
    return classes;
}
