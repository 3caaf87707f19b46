// Whether a file may have changed since it was last looked at, told by inotify events on its
// folder: a check reads the events queued so far, without waiting and without looking at the
// file. A change by any process is seen by the first check after it, since the system queues
// the event before the call that made the change returns. A few folders are watched at once
// (the registry's and the zones' a process reads); a check in one more folder gives up the
// watch of the folder checked longest ago. Where no watch can be set (no inotify, a folder not
// made yet), a check falls back to the file's version stamp, a stat. Changes made through
// another computer's mount of the folder are not seen.
#pragma once

#include <string>

// Appends to token a text that stays the same while the file at the Linux path is unchanged
// and is another once it may have changed (written, replaced, removed, made): a cache is
// current while the text is the one it was read with. Texts of one path are compared, never
// those of two. The path may lie in token itself: it is read before anything is appended.
void AppendFileChangeToken(const char* linuxPath, std::string& token);
