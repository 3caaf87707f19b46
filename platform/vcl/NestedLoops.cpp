#include "platform/vcl/NestedLoops.h"

#include "platform/vcl/MessageLoop.h"
#include "platform/vcl/QtEdge.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <vector>

namespace {

struct OpenLoop {
    int Id;
    std::function<void()> End;
};

// All of it is touched on the main thread only.
std::vector<OpenLoop> openLoops;
int lastLoopId = 0;
std::function<bool()> waitingClose;
bool closeRequested = false;
bool closeQueued = false;

bool OnMainThread() {
    return HasQtApplication() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void EndOpenLoops() {
    std::vector<std::function<void()>> ends;
    for (const OpenLoop& loop : openLoops)
        if (loop.End)
            ends.push_back(loop.End);
    // Innermost first, as a person would close them.
    for (auto end = ends.rbegin(); end != ends.rend(); ++end)
        (*end)();
    // A loop waiting for events looks at its result again.
    QueueOnMainThread([] {});
}

void RunClose() {
    std::function<bool()> close = std::move(waitingClose);
    waitingClose = nullptr;
    if (close && close())
        closeRequested = false;
}

void RunWaitingClose() {
    closeQueued = false;
    // A loop opened since was ended at once; its end queues the close again.
    if (openLoops.empty())
        RunClose();
}

void QueueWaitingClose() {
    if (closeQueued || !waitingClose)
        return;
    closeQueued = true;
    QueueOnMainThread(RunWaitingClose);
}

} // namespace

TNestedLoop::TNestedLoop(std::function<void()> end) {
    if (!OnMainThread())
        return;
    id_ = ++lastLoopId;
    openLoops.push_back({id_, end});
    if (closeRequested && end)
        end();
}

TNestedLoop::~TNestedLoop() {
    if (id_ == 0)
        return;
    std::erase_if(openLoops, [this](const OpenLoop& loop) { return loop.Id == id_; });
    // Queued, never run here: the handler that opened this loop is still running.
    if (openLoops.empty())
        QueueWaitingClose();
}

void RequestClose(std::function<bool()> close) {
    closeRequested = true;
    waitingClose = std::move(close);
    if (openLoops.empty()) {
        RunClose();
        return;
    }
    EndOpenLoops();
}

bool CloseRequested() {
    return closeRequested;
}

void ForgetCloseRequest() {
    waitingClose = nullptr;
    closeRequested = false;
}
