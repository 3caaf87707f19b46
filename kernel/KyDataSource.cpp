/*
 * Checks commands against a source's table definitions and runs them on a driver. Open has a new
 * driver describe the tables first, since Execute refuses a command whose table is not among them
 * or does not allow it. A command then goes to the kept driver, or through ExecuteOnce to one made
 * for it alone. A driver is kept from Open when the source is DS_PERSISTENT, or from ExecuteOnce
 * when it reports DS_CACHED. Lock guards the installing, use and closing of the kept driver here.
 */
#include "kernel/KyDataSource.h"

#include "kernel/Appdef.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyDataSourceThread.h"
#include "kernel/KyFlags.h"

#include <mutex>

namespace {
constexpr int kCommandNotAllowed = 0x100006;
constexpr int kOpenFailed = 0x100003;
constexpr int kExecuteFailed = 0x100004;
} // namespace

KyDataSource::KyDataSource(const std::string& name, const std::string& alias)
    : KyRecBlockAdapter(name) {
    if (!alias.empty())
        Open(name, alias);
}

KyDataSource::~KyDataSource() {
    Close();
}

std::string KyDataSource::SettingsText() const {
    return KernelInitText + "\nAlias=" + Alias;
}

void KyDataSource::DescribeWith(KyDataSourceThread& driver) {
    KyDataSet tables;
    tables.Command = CMD_INFO;
    driver.Execute(&tables);
    // The source takes the flags left on the table list; Open reads DS_PERSISTENT from them.
    Flags = tables.Flags;
    tables.ComputeRowWidth();
    for (tables.RowIndex = 0; tables.RowIndex < tables.RowCount(); ++tables.RowIndex) {
        const KyRecString* nameField = tables.FieldByName("Name");
        if (!nameField)
            continue;
        // DescribeWith sets no Driver on its two sets, so their destructors delete whatever they
        // still point to; the driver has to take each answer back through ReleaseDataSet before
        // that.
        KyDataSet fields(nameField->Value);
        fields.Command = CMD_INFO;
        driver.Execute(&fields);
        auto* table = new KyRecBlock();
        if (fields.Records)
            table->Assign(*fields.Records);
        table->Name = nameField->Value;
        table->Flags = nameField->Flags;
        Add(table);
        driver.ReleaseDataSet(&fields);
    }
    driver.ReleaseDataSet(&tables);
}

int KyDataSource::Open(const std::string& name, const std::string& alias) {
    if (Opened)
        return 1;
    Alias = alias;
    Status = 1;
    auto driver = std::make_unique<KyDataSourceThread>(name);
    if (!driver->HasDriver()) {
        // Opened stays false here, so Execute answers 0 and a later Open tries again.
        Status = -1;
        return -1;
    }
    Name = name;
    DescribeWith(*driver); // describing needs no settings: the driver is not opened yet
    if (Flags & DS_PERSISTENT) {
        Status = driver->Open(SettingsText().c_str());
        if (Status == 1) {
            std::lock_guard<TCriticalSection> guard(Lock);
            driver->KeptBySource = true;
            Driver = std::move(driver);
        }
    }
    // A persistent source whose driver failed to open still counts as opened: its tables are
    // known, and Execute tries a new driver for each command.
    Opened = true;
    return Status;
}

int KyDataSource::Execute(KyDataSet* set) {
    if (!set || !Opened)
        return 0;
    if (set->Command == CMD_SELECT && set->Fields && set->Fields->Count() > 0 &&
        set->Fields->Get(0)->Name == "Info")
        return DescribeTables(set);
    // An empty table name is checked against the first table; an unknown one gets no permissions
    // and is refused.
    const KyRecBlock* table = set->TableName.empty() ? Get(0) : Find(set->TableName);
    const int allowed = table ? table->Flags : 0;
    if ((allowed & set->Command) == 0 || set->Command == 0)
        return kCommandNotAllowed;
    set->Flags = Flags;
    {
        std::lock_guard<TCriticalSection> guard(Lock);
        if (Driver) {
            // The set needs the driver to fetch further rows and to release them; KeptBySource
            // keeps that release from deleting it.
            if (set->Command == CMD_SELECT)
                set->Driver = Driver.get();
            return Driver->Execute(set);
        }
    }
    // The guard above has ended, so opening and running a one-command driver does not hold Lock.
    const int result = ExecuteOnce(set);
    // Kernel-level sources are shared by threads: their status is written under the lock.
    std::lock_guard<TCriticalSection> guard(Lock);
    Status = result;
    return result;
}

// The driver ends in one of three hands: a SELECT passes it to the set, a cached one becomes the
// source's, and in the other cases it is freed on return.
int KyDataSource::ExecuteOnce(KyDataSet* set) {
    auto driver = std::make_unique<KyDataSourceThread>(Name);
    if (!driver->HasDriver())
        return -1;
    if (driver->Open(SettingsText().c_str()) != 1)
        return kOpenFailed;
    if (driver->Execute(set) != 1) {
        driver->Close();
        return kExecuteFailed;
    }
    if (set->Command == CMD_SELECT) {
        set->Driver = driver.release(); // the set frees it when it is released
        return 1;
    }
    if (driver->GetFlags() & DS_CACHED) {
        set->Flags = Flags | DS_CACHED;
        std::lock_guard<TCriticalSection> guard(Lock);
        // Lock was free while this driver ran, so Driver is tested again before it is filled.
        if (!Driver) {
            driver->KeptBySource = true;
            Driver = std::move(driver);
            return 1;
        }
        // Another command installed a driver meanwhile: this second one goes.
    }
    driver->Close();
    return 1;
}

int KyDataSource::DescribeTables(KyDataSet* set) {
    if (!set->TableName.empty()) {
        if (const KyRecBlock* table = Find(set->TableName)) {
            set->Records = new KyRecBlock();
            set->Records->Assign(*table);
            set->Records->Name = "Name,Type";
            set->RowWidth = 2;
        }
    } else {
        set->Records = new KyRecBlock("Name,Type");
        set->RowWidth = 2;
        set->AssignHeader(*this);
        for (int i = 0; i < Count(); ++i)
            set->Records->AddInfoRow(Get(i)->Name, Get(i)->Flags);
    }
    // No driver stands behind this answer. For an unknown table Records stays null, and with this
    // flag the set is at its end at once, though the result is still 1.
    set->Flags |= DS_COMPLETE;
    return 1;
}

int KyDataSource::Close() {
    std::lock_guard<TCriticalSection> guard(Lock);
    int closed = 1;
    if (Driver) {
        // The driver is closed before it is freed, because its result is the answer; without a
        // driver the answer is 1, so closing twice does no harm.
        closed = Driver->Close() == 1 ? 1 : 0;
        Driver.reset();
    }
    return closed;
}
