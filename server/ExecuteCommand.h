// The search server's dispatcher: one command of a connection (LOGIN, SELBASE, FIND, GETFILE,
// GETSTREAM) carried out under the query lock on the connection's parameter lines and page
// data. It logs users in and gives them sessions, checks their rights per zone, runs searches
// and has the result page built; a document request is answered by the connection after it
// leaves the lock. Every text of the request written into the page data is escaped.
#pragma once

#include <string>

class KyUInterface;
class KyUserManager;
class TDWPHash;
class TQueryParams;
class TTCPClient;

// 0 (the page data is rendered with the command's template), or the number of the error page.
int ExecuteCommand(KyUInterface& ui, KyUserManager& users, TTCPClient& client);

// The default sort's page line into block k, the charset into block 5.
void SetPageDefaults(const KyUInterface& ui, TDWPHash& pageData, int block);
// Into block k, the zones the user may search with their SELBASE links.
void AddZoneList(const KyUInterface& ui, const KyUserManager& users, const TQueryParams& command,
                 TDWPHash& pageData, int block, const std::string& user);

// The file name of a Content-Disposition: no control character, '"' or "\".
std::string DispositionFileName(const std::string& name);
