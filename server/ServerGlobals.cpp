#include "server/ServerGlobals.h"

std::string ServerHostPort;
std::string TemplatesDir;
TCriticalSection QueryLock;
TCriticalSection StaticFileLock;
std::atomic<int> SocketEscape{0};
HWND MainWindowHandle = nullptr;
HWND ServerEscapeWindow = nullptr;

int MaxClients = 10;
int ActiveClients = 0;
std::deque<const TTCPClient*> WaitingClients;
std::vector<TTCPClient*> ClientList;
std::mutex ClientListLock;
std::condition_variable ClientListChanged;
std::condition_variable AdmissionChanged;

void ResetQueryState() {
    SocketEscape = 0;
}
