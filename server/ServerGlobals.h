// The state the HTTP server shares between its listening thread, its connection threads and
// the main window. The program runs at most one server at a time; each server start sets the
// texts before any connection thread exists. Locks, outermost first: QueryLock or
// StaticFileLock (never both), then a connection's send lock; the client-list lock is taken
// alone, for its few steps.
#pragma once

#include "platform/vcl/TCriticalSection.h"
#include "platform/win/WinMessages.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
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

// A command waiting for a place, with no thread of its own until it gets one.
struct WaitingCommand {
    std::shared_ptr<TTCPClient> Client;
    std::chrono::steady_clock::time_point Deadline; // error page 12 then
};

// What one client address holds: its live connections and its commands waiting for a place.
struct AddressHold {
    int Connections = 0;
    int Waiting = 0;
};

// Commands admitted at once, those admitted and not yet finished, and those waiting for a
// place, in the order they came: the first of them takes the next place that frees.
extern int MaxClients;
extern int ActiveClients;
extern std::deque<WaitingCommand> WaitingClients;
// The caps of one client address, and what each address holds now (an address that holds
// nothing has no entry).
extern int ConnectionsPerAddress;
extern int WaitingPerAddress;
extern std::unordered_map<std::string, AddressHold> AddressHolds;
// The live connections past their reading: on a connection thread, or waiting; guarded, with
// the ones above, by ClientListLock.
extern std::vector<TTCPClient*> ClientList;
extern std::mutex ClientListLock;
// Signalled whenever a connection leaves ClientList.
extern std::condition_variable ClientListChanged;

// Under ClientListLock: one more connection of the address, false (none taken) at its cap;
// and one less.
bool TakeAddressConnection(const std::string& address);
void LeaveAddressConnection(const std::string& address);
