// Where every message box and platform log line goes. A box is recorded and logged, then
// answered by the answer hook when one is set, else drawn by the box window that the forms
// layer gives (a person answers it), else written to standard error as well and given its
// safe answer at once: with no one to see it nothing blocks and nothing is destroyed.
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

// A message shown where nobody can see it (a modeless form with no display): into the log and
// onto standard error, as a box nobody sees goes.
void TellUnseenMessage(const std::string& caption, const std::string& text);

// The answer that changes nothing: No to a question, Cancel where there is one, else OK.
int SafeMessageBoxAnswer(UINT type);

// The caption of a box whose caller gives none (ShowMessage's): the program's name.
void SetProgramCaption(const std::string& caption);

// Draws the box for a person and gives the button chosen, or 0 when no window can be shown
// (no display, not the window thread).
using MessageBoxWindow = std::function<int(const SinkMessage& message)>;
void SetMessageBoxWindow(MessageBoxWindow window);

// The boxes shown so far (the latest ones; the record is bounded).
std::vector<SinkMessage> RecordedMessages();
void ClearRecordedMessages();
// Answers every box instead of a person (IDOK, IDYES, IDNO ...): for tests. An empty
// function gives the boxes back to the window or the safe answer.
using MessageBoxAnswer = std::function<int(const SinkMessage& message)>;
void SetMessageBoxAnswer(MessageBoxAnswer answer);

// One line of the platform's own diagnostics (skipped names, damaged files ...).
void PlatformLog(const std::string& line);
// Replaces the log target; an empty function restores standard error.
void SetPlatformLogTarget(std::function<void(const std::string&)> target);
// Drops every line until a target is set again (fuzzing meets damage at nearly every input).
void DropPlatformLog();
// Whether lines go anywhere: code whose lines cost much to build asks first.
bool PlatformLogKept();
