// The main thread's nested loops: modal forms, message boxes, the desktop's dialogs and the
// ProcessMessages of long loops, each with the handler that opened it waiting below it. A
// close asked for while one is open would free what those handlers still use, so it ends the
// modal ones first (as Cancel) and runs from the main loop once every handler has returned.
#pragma once

#include <functional>

// Held by a nested loop while it runs on the main thread. end, when given, ends the loop as a
// person's Cancel would; a loop that ends by itself (ProcessMessages) gives none. A loop
// opened while a close waits is ended at once.
class TNestedLoop {
public:
    explicit TNestedLoop(std::function<void()> end = nullptr);
    ~TNestedLoop();
    TNestedLoop(const TNestedLoop&) = delete;
    TNestedLoop& operator=(const TNestedLoop&) = delete;

private:
    int id_ = 0;
};

// Runs close on the main thread when no nested loop is open: at once when none is, else once
// every open one has been ended and the main loop runs again. close gives false when it
// cannot close yet; its owner asks again later, and modal loops go on being ended meanwhile.
// A later request replaces a waiting one.
void RequestClose(std::function<bool()> close);
// True from a close's request until it has closed.
bool CloseRequested();
// Drops a waiting close whose owner is going away.
void ForgetCloseRequest();
