// The message box a person sees: a modal window with the box's caption, text, icon and
// buttons, as its type asks. The message sink draws every box through it when there is a
// display.
#pragma once

#include "platform/win/MessageSink.h"

#include <string>

// Shows the box and waits for the person's button (IDOK, IDCANCEL, IDYES, IDNO); closing
// the window answers Cancel, or No where there is no Cancel.
int AskInMessageBoxWindow(const SinkMessage& message);

// Shows the box as a person sees it, without waiting, writes its picture to a PNG file (a
// Linux path) and closes it. For the documentation's pictures; false when nothing could be
// taken, as on the offscreen platform.
bool SaveMessageBoxImage(const SinkMessage& message, const std::string& pngPath);

// The sink's box window: asks on the window thread when there is a display; a message from
// another thread is shown there without waiting (answered OK). Otherwise 0: no window.
int DrawMessageBox(const SinkMessage& message);
