#include "server/ExecuteCommand.h"

#include "core/KyDataModule.h"
#include "core/KyOptions.h"
#include "core/KyQueryProxy.h"
#include "core/KyUInterface.h"
#include "core/QLTranslator.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyDataBase.h"
#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"
#include "platform/com/ComRuntime.h"
#include "platform/win/PathContainment.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"
#include "server/DocumentAnswer.h"
#include "server/KyMimeTypes.h"
#include "server/KyResultPage.h"
#include "server/KySessions.h"
#include "server/KyUserManager.h"
#include "server/PageCharsets.h"
#include "server/PageText.h"
#include "server/PageTexts.h"
#include "server/QueryFault.h"
#include "server/ServerAnswers.h"
#include "server/TDWP.h"
#include "server/TQueryParams.h"
#include "server/TRequestReader.h"
#include "server/TTCPClient.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kRightSearch = 1;
constexpr int kRightDownload = 2;
constexpr int kSearchNoZone = 0;
constexpr int kSearchDone = 1;
constexpr int kSearchNoTerm = 148;

// A command name that can name a file: the dump of DEBUG_1 goes to <Command>.txt.
bool IsPlainCommand(const std::string& name) {
    return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The parameter lines into <ProgramDir>\Debug\<Command>.txt, a login's password left out.
void SaveDebugRequest(const TStringList& lines, const TQueryParams& command) {
    if (!IsPlainCommand(command.Command))
        return;
    const std::string folder = ProgramDir + "\\Debug";
    if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryA(folder);
    TStringList copy;
    for (int i = 0; i < lines.Count(); ++i)
        copy.Add(lines.Strings(i));
    if (command.Session.find(',') != std::string::npos) {
        TQueryParams shown = command;
        shown.Session = command.Session.substr(0, command.Session.find(',')) + ",<password>";
        copy.PutString(0, shown.BuildCommandLine());
    }
    try {
        copy.SaveToFile(folder + "\\" + command.Command + ".txt");
    } catch (const std::exception&) {
        // A dump that cannot be written leaves the command as it is.
    }
}

// A decimal record id, or false.
bool ParseDocumentId(const std::string& text, int& id) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    id = std::stoi(text);
    return true;
}

// The charset the converter read the stored document in, from its record; empty when the
// record names none (a type whose converter does not tell, or a zone indexed before).
std::string StoredCharset(const std::string& zone, int id) {
    KyDataModule::KeptConnection kept = DataModule->SearchConnection(zone);
    const KyCommandResult stored =
        DataModule->RunCommand(11, kept.Handle(), std::to_string(id), "CHARSET");
    // By its name: a subject area that does not define the field answers with every field.
    const std::string charset = stored.Set ? stored.Set->FieldAsText("CHARSET") : "";
    DataModule->FreeResult(stored.Set);
    return charset;
}

struct OleThread {
    OleThread() { OleInitialize(nullptr); }
    ~OleThread() { OleUninitialize(); }
};

// GETFILE and GETSTREAM: the header and the open copy handed to the connection, which sends
// them after the query lock; NotFoundPage when there is none to send.
int AnswerDocument(const TQueryParams& command, int id, TTCPClient& client) {
    OleThread ole;
    std::string path;
    std::vector<KyDataSet*> sets;
    std::vector<std::string> folders;
    if (!DataModule || !DataModule->GetDocChain(command.Zone, id, path, sets, &folders)) {
        if (DataModule)
            DataModule->FreeResults(sets);
        return NotFoundPage;
    }
    WriteAppLog("DM->GetTemporyFile");
    // Mended: a document of the zone's folders is judged as the file opened, never followed
    // through a link in its name, so one put in its place after any check is not read. A copy
    // that a container's source made is its own.
    HANDLE file = sets.empty() ? OpenFileNoLink(path)
                               : CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file != INVALID_HANDLE_VALUE && sets.empty() && !RealFolderSet(folders).HoldsFile(file)) {
        WriteAppLog("The document " + std::to_string(id) + " of the zone " + command.Zone +
                    " is no longer a file of its folders: " + path);
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    int64_t size = 0;
    if (file != INVALID_HANDLE_VALUE && !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    if (file == INVALID_HANDLE_VALUE) {
        WriteAppLog("Can't open file : " + path);
    } else {
        WriteAppLog("FileOpen " + path);
        std::string name = path;
        std::replace(name.begin(), name.end(), '/', '\\');
        name = name.substr(name.find_last_of('\\') + 1);
        std::string type = GetMimeType(name);
        if (type.empty())
            type = DefaultMimeType;
        client.SendAfterLock(DocumentHeader(command.Command == "GETFILE", name, size, type,
                                            StoredCharset(command.Zone, id)),
                             file, size);
    }
    // The open copy stays readable when releasing the chain removes it.
    DataModule->FreeResults(sets);
    return file == INVALID_HANDLE_VALUE ? NotFoundPage : 0;
}

// The terms of the query the search left out, each once, spelled as the query text spells
// them (the translator reads the text in capitals).
std::string LeftOutTerms(const std::string& query, const KyQueryProxy& proxy, bool stopWords) {
    const std::string upper = AnsiUpperCase(query);
    std::string list;
    std::vector<std::string> seen;
    for (int i = 0; i < proxy.Count(); ++i) {
        const KyQueryWord& term = *proxy.Get(i);
        if (!(stopWords ? term.StopWord : term.Unknown) ||
            std::find(seen.begin(), seen.end(), term.Typed) != seen.end())
            continue;
        seen.push_back(term.Typed);
        const size_t at = upper.find(AnsiUpperCase(term.Typed));
        const std::string spelled =
            at == std::string::npos ? term.Typed : query.substr(at, term.Typed.size());
        list += (list.empty() ? "" : ", ") + ("\"" + spelled + "\"");
    }
    return list;
}

// Blocks 4 and 6 of a result page: the words of the count of documents found, and why the
// search found nothing or which of its words it left out.
void AddResultTexts(const TQueryParams& command, const KyQueryProxy& proxy, int64_t found,
                    TDWPHash& pageData) {
    pageData.SetBlock(4, HtmlEscape(CountedPageText(command.DocId, "PAGE_DocumentsFound", found)));
    std::vector<std::string> notes;
    const std::string unknown = LeftOutTerms(command.QueryText, proxy, false);
    const std::string common = LeftOutTerms(command.QueryText, proxy, true);
    if (!unknown.empty())
        notes.push_back(
            StringReplaceAll(PageText(command.DocId, "PAGE_WordsUnknown"), "%s", unknown));
    if (!common.empty())
        notes.push_back(
            StringReplaceAll(PageText(command.DocId, "PAGE_WordsTooCommon"), "%s", common));
    if (notes.empty() && found == 0)
        notes.push_back(PageText(command.DocId, "PAGE_NoMatch"));
    pageData.SetBlock(6, std::to_string(notes.size()));
    for (const std::string& note : notes)
        pageData.AddString("", HtmlEscape(note));
}

// What is wrong with a query the parser refused, as far as it can be told.
std::string RefusalNote(const TQueryParams& command, int status) {
    if (status == kQueryTooLong)
        return StringReplaceAll(StringReplaceAll(PageText(command.DocId, "PAGE_QueryTooLong"), "%1",
                                                 std::to_string(command.QueryText.size())),
                                "%2", std::to_string(QLTranslator::kMaxQueryBytes));
    if (status == kQueryTooComplex)
        return PageText(command.DocId, "PAGE_QueryTooComplex");
    const QueryFault fault = FindQueryFault(command.QueryText);
    return StringReplaceAll(PageText(command.DocId, fault.Key), "%s", fault.Operator);
}

// 0 with the result page written, or the number of the error page; a refused query's note
// says what is wrong with it.
int RunFind(KyUInterface& ui, TQueryParams& command, TDWPHash& pageData, std::string& note) {
    KySubjectArea* area = ui.GetSubjectArea();
    // Mended: a zone without its subject area is an error page, never a null subject area.
    if (!area)
        return 7;
    KyQueryProxy proxy("QueryProxy", area, std::string());
    int status = kSearchNoZone;
    try {
        status = proxy.Parse(command.QueryText, area);
        if (status == kSearchDone) {
            proxy.ZoneName = command.Zone;
            OleThread ole;
            status = ui.ExecQuery(proxy);
        }
    } catch (...) {
        // Told apart from a search's 80, which an index server gives for a damaged block.
        return 11;
    }
    switch (status) {
    case kSearchDone:
    case kSearchNoTerm:
        // A well-formed query that finds nothing is a result page of 0 documents.
        break;
    case 11:
        return 11;
    case 144:
        return 6;
    case kQueryRefused:
    case kQueryTooComplex:
    case kQueryTooLong:
        note = RefusalNote(command, status);
        return 5;
    default:
        if (IsZoneDamage(status))
            return 8;
        // 0, 4103 and every other failure: never an empty page that looks like no result.
        return 7;
    }
    try {
        const int64_t found = proxy.Result.Count();
        const int result = BuildResultPage(ui, command, proxy, pageData);
        if (result == 0)
            AddResultTexts(command, proxy, found, pageData);
        return result;
    } catch (...) {
        return 11;
    }
}

// The command line of the request's first line, "?" standing for "|".
TQueryParams CommandOf(const TStringList& lines) {
    std::string commandLine = lines.Strings(0);
    std::replace(commandLine.begin(), commandLine.end(), '?', '|');
    return TQueryParams(commandLine);
}

// Whether the command signs in, with the user and password of its session field.
bool AsksToSignIn(const TQueryParams& command, std::string& user, std::string& password) {
    password = command.Session;
    user = FetchToken(password, ",");
    return command.Command == "LOGIN" || (!user.empty() && !password.empty());
}

} // namespace

void SetPageDefaults(const KyUInterface& ui, TDWPHash& pageData, int block) {
    const KyOptions& options = *ui.Settings;
    const std::string sort =
        AnsiUpperCase(options.DefaultSortRec()) + "," + std::to_string(options.DefaultSortOrder());
    pageData.SetBlock(block, MakePageLine(1, 0, HtmlEscape(sort)));
    pageData.SetBlock(5, PageCharsetName(PageCharsetOrAnsi(options.MetaContentCharset())));
}

void AddZoneList(const KyUInterface& ui, const KyUserManager& users, const TQueryParams& command,
                 TDWPHash& pageData, int block, const std::string& user) {
    TStringList names;
    ui.GetDataBaseNames(names);
    names.CaseSensitive = false;
    names.Sort();
    pageData.SetBlock(block, std::to_string(names.Count()));
    int n = 1;
    for (int i = 0; i < names.Count(); ++i) {
        const std::string& zone = names.Strings(i);
        if (!users.CheckRight(user, zone, kRightSearch))
            continue;
        const auto info = ui.GetDataBaseInfo(zone);
        const int64_t documents = info ? info->DocsCount : 0;
        TQueryParams link = command;
        link.Zone = zone;
        link.Command = "SELBASE";
        // The fourth item is the word for the count in the page's language.
        pageData.AddString(
            std::to_string(n++) + "|" + HtmlEscape(zone) + "|" + std::to_string(documents) + "|" +
                HtmlEscape(CountedPageText(command.DocId, "PAGE_Documents", documents)),
            LinkCommandLine(link));
    }
}

void KeepSearchForErrorPage(const KyUInterface& ui, const KyUserManager& users,
                            const TQueryParams& command, const std::string& user,
                            const std::string& note, TDWPHash& pageData) {
    pageData.Clear();
    pageData.AddBase(HtmlEscape(command.Zone), HtmlEscape(LinkCommandLine(command)));
    pageData.SetBlock(1, MakePageLine(1, 0, PercentEncode(command.SortKey, ",")));
    pageData.AddString(PercentEncode(command.QueryText), HtmlEscape(command.QueryText));
    if (!note.empty()) {
        pageData.SetBlock(6, "1");
        pageData.AddString("", HtmlEscape(note));
    }
    AddZoneList(ui, users, command, pageData, 11, user);
    pageData.ForErrorPage = true;
}

TQueryDispatcher CommandDispatcher(KyUInterface& ui, KyUserManager& users) {
    return {[&users](TTCPClient& client) { return CheckCommandLogin(users, client); },
            [&ui, &users](TTCPClient& client) { return ExecuteCommand(ui, users, client); },
            [&ui] { return PageCharsetOrAnsi(ui.Settings->MetaContentCharset()); }, PageLanguage};
}

std::string PageLanguage(const TStringList& lines) {
    if (lines.Count() == 0)
        return {};
    const TQueryParams command = CommandOf(lines);
    // Only these commands take their page's template folder from the document id.
    if (command.Invalid ||
        (command.Command != "LOGIN" && command.Command != "SELBASE" && command.Command != "FIND"))
        return {};
    return HtmlEscape(PageText(command.DocId, "PAGE_Language"));
}

int CheckCommandLogin(KyUserManager& users, TTCPClient& client) {
    client.SignedInUser().clear();
    const TStringList& lines = client.Params();
    if (lines.Count() == 0)
        return 0;
    const TQueryParams command = CommandOf(lines);
    if (command.Invalid)
        return 0;
    // An address holding a password would keep it in browser histories and server logs: a
    // password is taken only from a POSTed form, and a GET carrying one signs nobody in.
    if (!client.Posted() &&
        (command.Command == "LOGIN" || command.Session.find(',') != std::string::npos))
        return 13;
    std::string user, password;
    if (!AsksToSignIn(command, user, password))
        return 0;
    const KyUserManager::LoginResult login = users.CheckLogin(user, password, client.PeerAddress());
    // Too many sign-ins ahead of this one: busy, as for a command that found no place.
    if (login == KyUserManager::LoginResult::Busy)
        return 12;
    if (login != KyUserManager::LoginResult::Passed)
        return 13;
    client.SignedInUser() = user;
    return 0;
}

int ExecuteCommand(KyUInterface& ui, KyUserManager& users, TTCPClient& client) {
    TStringList& lines = client.Params();
    TDWPHash& pageData = client.PageData();
    if (lines.Count() == 0)
        return 3;
    TQueryParams command = CommandOf(lines);
    if (command.Invalid)
        return 3;
    if (DebugRequests)
        SaveDebugRequest(lines, command);

    std::string user, password;
    const bool signsIn = AsksToSignIn(command, user, password);
    command.SessionId = user;
    SetPageDefaults(ui, pageData, 10);

    std::string sessionUser;
    if (signsIn) {
        // Nobody signs in whose password the step before the lock did not check.
        if (user.empty() || client.SignedInUser() != user)
            return 13;
        NewSession();
        const std::string id = NewSessionId();
        if (id.empty())
            return 7;
        command.Session = command.SessionId = id;
        WriteSessionFile(id, user);
        sessionUser = user;
    } else {
        sessionUser = ReadSessionFile(command.SessionId);
    }
    AddZoneList(ui, users, command, pageData, 11, sessionUser);

    const std::string zoneField = PercentEncode(command.Zone);
    const std::string sessionField = PercentEncode(command.SessionId);
    if (command.Command == "LOGIN") {
        pageData.SetParamsItems(zoneField, command.Command, PercentEncode(command.DocId),
                                sessionField);
        AddZoneList(ui, users, command, pageData, 1, sessionUser);
        return 0;
    }
    if (command.Command == "SELBASE") {
        pageData.SetParamsItems(zoneField, command.Command, PercentEncode(command.DocId),
                                sessionField);
        command.Command = "FIND";
        pageData.AddBase(HtmlEscape(command.Zone), HtmlEscape(LinkCommandLine(command)));
        SetPageDefaults(ui, pageData, 1);
        return 0;
    }
    if (command.Command == "FIND" && client.RequestLineCut()) {
        // The search box offers the query as far as it came, to be shortened.
        command.QueryText = lines.Count() > 1 ? lines.Strings(1) : std::string();
        KeepSearchForErrorPage(ui, users, command, sessionUser,
                               StringReplaceAll(PageText(command.DocId, "PAGE_AddressTooLong"),
                                                "%d", std::to_string(TRequestReader::HeadBytes)),
                               pageData);
        return 5;
    }
    if (command.Command == "FIND" && lines.Count() >= 3) {
        command.QueryText = lines.Strings(1);
        command.SetPageLine(lines.Strings(2));
        if (!users.CheckRight(sessionUser, command.Zone, kRightSearch)) {
            KeepSearchForErrorPage(ui, users, command, sessionUser, {}, pageData);
            return 14;
        }
        pageData.SetParamsItems(zoneField, command.Command, PercentEncode(command.DocId),
                                sessionField);
        pageData.AddBase(HtmlEscape(command.Zone), HtmlEscape(LinkCommandLine(command)));
        std::string note;
        const int result = RunFind(ui, command, pageData, note);
        if (result != 0)
            KeepSearchForErrorPage(ui, users, command, sessionUser, note, pageData);
        return result;
    }
    if ((command.Command == "GETFILE" || command.Command == "GETSTREAM") &&
        !command.DocId.empty()) {
        if (!users.CheckRight(sessionUser, command.Zone, kRightDownload))
            return 14;
        int id = 0;
        if (!ParseDocumentId(command.DocId, id))
            return 3;
        const int answered = AnswerDocument(command, id, client);
        pageData.Clear();
        return answered;
    }
    return 3;
}
