/*
 * Defines the server's shared state and counts connections per address. Neither function locks,
 * and each successful TakeAddressConnection needs one LeaveAddressConnection.
 */
#include "server/ServerGlobals.h"

std::string ServerHostPort;
std::string TemplatesDir;
TCriticalSection QueryLock;
TCriticalSection StaticFileLock;
HWND MainWindowHandle = nullptr;
HWND ServerEscapeWindow = nullptr;

int MaxClients = 10;
int ActiveClients = 0;
std::deque<WaitingCommand> WaitingClients;
int ConnectionsPerAddress = 64;
int WaitingPerAddress = 8;
std::unordered_map<std::string, AddressHold> AddressHolds;
std::vector<TTCPClient*> ClientList;
std::mutex ClientListLock;
std::condition_variable ClientListChanged;

bool TakeAddressConnection(const std::string& address) {
    // Creates a zeroed entry for a new address.
    AddressHold& hold = AddressHolds[address];
    if (hold.Connections >= ConnectionsPerAddress)
        return false;
    ++hold.Connections;
    return true;
}

void LeaveAddressConnection(const std::string& address) {
    const auto found = AddressHolds.find(address);
    if (found == AddressHolds.end())
        return;
    // The entry outlives the last connection while commands still wait, or their count would be
    // lost.
    if (--found->second.Connections <= 0 && found->second.Waiting <= 0)
        AddressHolds.erase(found);
}
