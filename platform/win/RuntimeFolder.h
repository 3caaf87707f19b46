// The runtime folder: "run" beside the registry hives, where the single-instance lock and the
// sockets of published windows live, so the service and a desktop session of one user, which
// share the hives, meet there. Nobody but its user may enter it.
#pragma once

#include <cstdint>
#include <string>

// The folder's Linux path.
std::string RuntimeFolderPath();
// Opens the folder (made with mode 0700, beside hives made as needed) as a close-on-exec
// descriptor, which the caller closes; -1 with a program-log line when it is a link, no
// folder, owned by another user or open to others.
int OpenRuntimeFolder();

// A name for a file of the folder made from any text: its 64-bit hash in hex.
std::string RuntimeNameHash(const std::string& text);
