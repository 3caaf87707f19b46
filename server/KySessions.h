// Sessions of the search server: one small file per session in <ProgramDir>\Sessions naming
// its user, and the counter file <ProgramDir>\uid.bin whose turn decides when old session
// files are purged. A session id is 128 random bits in decimal, so ids cannot be guessed
// from one another; an id that is not all digits, or a file older than the lifetime, names
// no user. The folder and the counter file are made when missing; since the file names are
// the bearer ids, the folder is the owner's only (mode 0700), tightened when it was wider.
#pragma once

#include <chrono>
#include <string>

inline constexpr std::chrono::seconds kSessionLifetime{3600};

// The next counter (1..99, after 99 comes 1), or 0 when the counter file could not be used
// within about 15 s. Purges the session files past their lifetime when it is not 0.
int NewSession();
int NewSessionCounter(const std::string& path);
// Deletes the session files older than the lifetime; the number of entries seen.
int PurgeSessions(const std::string& folder);
// 39 decimal digits at most; empty when the system gave no randomness.
std::string NewSessionId();
void WriteSessionFile(const std::string& id, const std::string& user);
// The user of the session; empty for an id that is not all digits, a missing file or one
// past its lifetime.
std::string ReadSessionFile(const std::string& id);
// Ends every session of the user (a changed password, a disabled or deleted account); the
// number of files deleted.
int DeleteUserSessions(const std::string& user);

std::string SessionsFolder();
// Made when missing, the owner's only either way; false when it cannot be.
bool KeepSessionsFolderPrivate();
std::string SessionCounterPath();
