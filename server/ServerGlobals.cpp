#include "server/ServerGlobals.h"

std::string ServerHostPort;
std::string TemplatesDir;
TCriticalSection QueryLock;
TCriticalSection StaticFileLock;
HWND MainWindowHandle = nullptr;
HWND ServerEscapeWindow = nullptr;

int MaxClients = 10;
int ActiveClients = 0;
std::deque<TTCPClient*> WaitingClients;
std::vector<TTCPClient*> ClientList;
std::mutex ClientListLock;
std::condition_variable ClientListChanged;
