// Where every message box and platform log line goes. Nothing here blocks: a box is
// recorded, written to the log target (standard error until the program log takes over)
// and answered at once, so a worker thread never waits on a screen.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

int MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT type);

struct SinkMessage {
    std::string Caption;
    std::string Text;
    UINT Type = 0;
};

// The boxes shown so far (the latest ones; the record is bounded).
std::vector<SinkMessage> RecordedMessages();
void ClearRecordedMessages();
// The answer a question box gets (IDOK, IDYES, IDNO ...); by default the first button.
void SetMessageBoxAnswer(int answer);

// One line of the platform's own diagnostics (skipped names, damaged files ...).
void PlatformLog(const std::string& line);
// Replaces the log target; an empty function restores standard error.
void SetPlatformLogTarget(std::function<void(const std::string&)> target);
// Drops every line until a target is set again (fuzzing meets damage at nearly every input).
void DropPlatformLog();
// Whether lines go anywhere: code whose lines cost much to build asks first.
bool PlatformLogKept();
