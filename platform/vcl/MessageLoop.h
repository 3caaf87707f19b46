// The main thread's event loop: the program runs it until Quit, window messages of other
// processes and of other threads arrive on it, and a form's minimise can be watched.
#pragma once

#include "platform/vcl/Classes.h"

#include <functional>

class TForm;

// Runs until QuitMessageLoop; top-level windows take their messages on it.
void RunMessageLoop();
void QuitMessageLoop();
// Runs the task on the main thread's loop, from any thread, once the main thread has made
// the loop (EnsureMessageLoop).
void QueueOnMainThread(std::function<void()> task);
// Makes the loop on the main thread, before a worker queues its first task.
void EnsureMessageLoop();
// Makes the loop, and from then on the top-level windows of this process take their messages
// on it, also those of other processes and threads: a window's handler never runs on the
// thread that watches its socket. Called on the main thread before any window is made.
void TakeWindowMessagesOnMessageLoop();
// True when the windows go to Qt's offscreen platform, never to a screen.
bool OffscreenPlatform();

// Runs handler each time the form's window is minimised (by a person, the window manager or
// the program); an empty handler stops it.
void SetOnMinimize(TForm& form, TNotifyEvent handler);
// Runs handler each time the form's window leaves the minimised state; an empty handler
// stops it.
void SetOnRestore(TForm& form, TNotifyEvent handler);
// Runs handler after each change of the form's size; an empty handler stops it.
void SetOnResize(TForm& form, TNotifyEvent handler);
