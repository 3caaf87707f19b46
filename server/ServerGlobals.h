// The state the HTTP server shares between its listening thread, its connection threads and
// the main window. The program runs at most one server at a time; each server start sets the
// texts before any connection thread exists. Locks, outermost first: QueryLock or
// StaticFileLock (never both), then a connection's send lock; the client-list lock is taken
// alone, for its few steps.
#pragma once

#include "platform/vcl/TCriticalSection.h"
#include "platform/win/WinMessages.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class TTCPClient;

// Posted to a window when the running command's connection closes: wParam the socket, lParam
// the Winsock event and error.
inline constexpr UINT MYWM_SOCKETCLOSE = WM_USER + 0x10;

extern std::string ServerHostPort; // "<Host>:<Port>"
extern std::string TemplatesDir;   // Windows form, no trailing backslash
// Held for the whole of one command; commands run one at a time.
extern TCriticalSection QueryLock;
// Held while a static page is rendered or a static file is opened.
extern TCriticalSection StaticFileLock;
// The main window that takes MYWM_SOCKETCLOSE; none in the headless run and in tests, where
// the server's own window takes it (SocketEscape).
extern HWND MainWindowHandle;
// The server's own window for that case, while a server runs.
extern HWND ServerEscapeWindow;

// Commands admitted at once, those admitted and not yet finished, and those waiting for a
// place, in the order they came: the first of them takes the next place that frees.
extern int MaxClients;
extern int ActiveClients;
extern std::deque<TTCPClient*> WaitingClients;
// The live connections, each on a connection thread; guarded, with the three above, by
// ClientListLock.
extern std::vector<TTCPClient*> ClientList;
extern std::mutex ClientListLock;
// Signalled whenever a connection leaves ClientList.
extern std::condition_variable ClientListChanged;
