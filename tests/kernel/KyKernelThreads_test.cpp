/*
 * Puts one KyKernel under searches, inserts, shared kernel-level queries and catalogue changes at
 * the same time, and expects none of them to fail. The main thread prepares two zones, starts the
 * workers and itself reads the catalogue. Workers report through atomic counters, because their
 * failures are judged after the join. A stop flag, raised once enough searches have run, ends them
 * all.
 */
#include "kernel/KyKernel.h"
#include "tests/support/TestZoneSetup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Eight searching threads on one zone, an indexing thread, a thread attaching and detaching
// another zone, and the server's reads of the catalogue, all at once. Run under the
// sanitizers (ThreadSanitizer in the test command) it shows the locks hold.
TEST(KyKernelThreads, SearchesIndexingAndCatalogueChangesAtOnce) {
    TempProgramFolder folder;
    SetUpTestZones(folder);
    KyKernel kernel(kTestInitText);
    const int system = kernel.Connect("Kernel");
    for (const char* name : {"Zone1", "Zone2"})
        ASSERT_EQ(kernel.ExecSQL(system, std::string("CREATE BASE ") + name + " ON " +
                                             folder.WinPath("zones") +
                                             " WHERE SERVER=KyTestPersistent AND SA=Test"),
                  1);
    // Zone2 must be out of the catalogue before the attaching thread starts, since each of its
    // rounds attaches first and then detaches.
    ASSERT_EQ(kernel.DetachDataBase("Zone2"), 1);

    std::atomic<bool> stop{false};
    std::atomic<int> searches{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // The flag is read between rounds of five searches, so a thread always reaches its
            // Disconnect.
            while (!stop) {
                const int connection = kernel.Connect("Zone1");
                for (int i = 0; i < 5; ++i) {
                    const int handle = kernel.ExecSQL(
                        connection, "SELECT IDD FROM Storage.tbStorage WHERE Flags=DF_ACTIVE");
                    KyDataSet* set = nullptr;
                    // Fetch is tried only for a real handle, and the set is read only after Fetch
                    // has succeeded, so the null pointer is never used.
                    if (handle <= 1000 || !kernel.Fetch(handle, set))
                        ++failures;
                    else
                        while (set->Next()) {
                        }
                    kernel.CloseHandle(handle);
                    ++searches;
                }
                kernel.Disconnect(connection);
            }
        });
    std::atomic<int> insertFailures{0};
    std::atomic<int> catalogueFailures{0};
    threads.emplace_back([&] {
        const int documents =
            kernel.ExecSQL(kernel.Connect("Kernel"), "SELECT A,B FROM KyTestOnce.tbTest WHERE A=1");
        const std::string insert =
            "INSERT Storage.tbStorage DATASET VALUES( " + std::to_string(documents) + " )";
        const int connection = kernel.Connect("Zone1");
        // The limit of 200 bounds the growth of the zone if the searches take long.
        for (int i = 0; i < 200 && !stop; ++i)
            if (kernel.ExecSQL(connection, insert) != 1)
                ++insertFailures;
        kernel.Disconnect(connection);
    });
    // Kernel-level sources are shared: several threads run commands on one at once.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            const int connection = kernel.Connect("Kernel");
            for (int i = 0; i < 20 && !stop; ++i) {
                const int handle =
                    kernel.ExecSQL(connection, "SELECT A FROM KyTestOnce.tbTest WHERE A=1");
                if (handle <= 1000)
                    ++failures;
                kernel.CloseHandle(handle);
            }
            kernel.Disconnect(connection);
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 50 && !stop; ++i) {
            // A failed attach skips the detach, so a round counts as one failure at most.
            if (kernel.AttachDataBase(folder.WinPath("zones\\Zone2")) != 1 ||
                kernel.DetachDataBase("Zone2") != 1)
                ++catalogueFailures;
        }
    });
    for (int i = 0; i < 200; ++i)
        for (const KyDataBaseInfo& info : kernel.GetDataBaseInfos())
            if (info.Name.empty())
                ++failures;
    // Failed searches count too, so this wait ends even when every search goes wrong. Two hundred
    // searches are 40 rounds of connecting and disconnecting.
    while (searches < 200)
        std::this_thread::yield();
    stop = true;
    // The threads hold references to local variables, so they must all have ended before the
    // counters are judged and the kernel goes away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(insertFailures, 0);
    EXPECT_EQ(catalogueFailures, 0);
}

} // namespace
