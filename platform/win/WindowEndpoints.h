// The message layer's side across processes: each published window is a socket in the
// runtime folder named from its class, caption, process and handle; the window of another
// process is known by its identity ("<process>-<handle>"), which outlives a caption change.
// Only the layer includes this.
#pragma once

#include "platform/win/WinMessages.h"

#include <functional>
#include <memory>
#include <string>

class WindowEndpoint;

// Null, after a program-log line, when the window could not be published.
std::shared_ptr<WindowEndpoint> PublishWindow(HWND window, const std::string& className,
                                              const std::string& caption);
// Takes the socket away: no new message comes in, and waiters see the window gone.
void UnpublishWindow(WindowEndpoint& endpoint);

// The identity of the first live window of another process of this user with that class and
// caption (null: any), or empty; the sockets of ended processes are removed on the way.
std::string FindPublishedWindow(const char* className, const char* caption);
bool PublishedWindowAlive(const std::string& identity);
// Posts (wait false: returns once the receiver has queued it) or sends (waits for the result).
bool DeliverToPublished(const std::string& identity, UINT message, WPARAM wParam, LPARAM lParam,
                        bool wait, LRESULT& result);
void WaitForPublishedGone(const std::string& identity);

// Offered by the window table: runs a message from another process as its own messages run;
// done gets whether the window still existed and the result.
void DeliverFromOtherProcess(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             std::function<void(bool delivered, LRESULT result)> done);
