// The program log: one line per notable event of the current run, in
// <ProgramDir>\<AppName>.log. Lines from several threads never mix.
#pragma once

#include <string>

// Appends "<date> <time>  <text>" and CR LF; inside the text a CR becomes a blank and a LF a
// ";", so an entry is always one line. Nothing happens when the file cannot be written.
void WriteAppLog(const std::string& text);
void DeleteAppLog();
std::string AppLogFile();

// The platform's log lines and message boxes go to the program log from now on.
void UseAppLogForPlatformMessages();
