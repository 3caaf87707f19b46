// The search server's dispatcher: one command of a connection (LOGIN, SELBASE, FIND, GETFILE,
// GETSTREAM) carried out under the query lock on the connection's parameter lines and page
// data. It logs users in and gives them sessions, checks their rights per zone, runs searches
// and has the result page built; a document request is answered by the connection after it
// leaves the lock. A sign-in's password is checked before the lock, so its digest holds up no
// other command. Every text of the request written into the page data is escaped.
#pragma once

#include "server/TTCPClient.h"

#include <string>

class KyUInterface;
class KyUserManager;
class TDWPHash;
class TQueryParams;

// Both steps over the application interface and the accounts, which outlive the server.
TQueryDispatcher CommandDispatcher(KyUInterface& ui, KyUserManager& users);

// The language of the page a command was asked from, as its page texts name it
// (PAGE_Language); empty for lines that are no LOGIN, SELBASE or FIND command.
std::string PageLanguage(const TStringList& lines);

// Before the lock: a command that signs in has its password checked, from the client's
// address under the guessing limit; 13 when it does not pass, else 0 with the client's
// SignedInUser set. Commands that do not sign in pass through.
int CheckCommandLogin(KyUserManager& users, TTCPClient& client);
// Under the lock: 0 (the page data is rendered with the command's template), or the number of
// the error page. A command that signs in goes on only as the user CheckCommandLogin passed.
int ExecuteCommand(KyUInterface& ui, KyUserManager& users, TTCPClient& client);

// The default sort's page line into block k; into block 5 the name of the charset the pages
// are written in: the option's, or 1251 when they cannot be written in that one.
void SetPageDefaults(const KyUInterface& ui, TDWPHash& pageData, int block);
// Into block k, the zones the user may search with their SELBASE links.
void AddZoneList(const KyUInterface& ui, const KyUserManager& users, const TQueryParams& command,
                 TDWPHash& pageData, int block, const std::string& user);

// What the error page of a search shows (TDWPHash::ForErrorPage): the page data emptied, then
// the zone and the search's command line (base 1), its page line and query (block 1), the
// note on what is wrong with the query when there is one (block 6) and the user's zones
// (block 11).
void KeepSearchForErrorPage(const KyUInterface& ui, const KyUserManager& users,
                            const TQueryParams& command, const std::string& user,
                            const std::string& note, TDWPHash& pageData);
