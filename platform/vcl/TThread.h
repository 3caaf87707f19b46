// The class library's thread: Execute runs on a thread of its own. It is always created
// suspended and started by Resume: a thread started by the base's constructor could run
// Execute before the derived object exists. Terminate only asks: Execute tests Terminated.
// Suspend of a running thread cannot stop it from outside on Linux, so it is a pause flag:
// Execute waits in WaitWhileSuspended at the points where a pause may hold it.
#pragma once

#include "platform/win/WinTypes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class TThread {
public:
    TThread() = default;
    // A thread that still runs is asked to end and waited for; a thread that frees itself
    // is deleted by its own thread once Execute returned.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a thread created suspended, or lifts a pause.
    void Resume();
    void Suspend();
    bool Suspended() const;
    void Terminate();
    bool Terminated() const;
    // Waits until Execute returned and gives ReturnValue; not for a thread that frees itself.
    DWORD WaitFor();

    // Read when Execute returns: the object is then deleted by its own thread.
    bool FreeOnTerminate = false;
    DWORD ReturnValue = 0;

protected:
    virtual void Execute() = 0;
    // Waits while suspended; false once terminated.
    bool WaitWhileSuspended();
    // Waits up to the time given or until terminated; false once terminated.
    bool WaitUnlessTerminated(std::chrono::milliseconds time);

private:
    void Run();

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_;
    bool started_ = false;
    bool paused_ = false;
    bool terminated_ = false;
    bool finished_ = false;
};
