#include "server/ExecuteCommand.h"

#include "core/KyDataModule.h"
#include "core/KyOptions.h"
#include "core/KyQueryProxy.h"
#include "core/KyUInterface.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"
#include "platform/com/ComRuntime.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"
#include "server/KyMimeTypes.h"
#include "server/KyResultPage.h"
#include "server/KySessions.h"
#include "server/KyUserManager.h"
#include "server/PageText.h"
#include "server/ServerAnswers.h"
#include "server/TDWP.h"
#include "server/TQueryParams.h"
#include "server/TTCPClient.h"

#include <algorithm>

namespace {

constexpr int kRightSearch = 1;
constexpr int kRightDownload = 2;
constexpr int kStatusException = 80;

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

std::string DocumentHeader(bool attachment, const std::string& name, int64_t size,
                           const std::string& type) {
    std::string header = "HTTP/1.0 200 OK\r\nServer: IntranetKestrova\r\n";
    if (attachment)
        header +=
            "Content-Disposition: attachment; filename=\"" + DispositionFileName(name) + "\"\r\n";
    header += "Content-Transfer-Encoding: binary\r\nContent-Length: " + std::to_string(size) +
              "\r\nConnection: close\r\nContent-Type: " + type + "\r\n\r\n";
    return header;
}

struct OleThread {
    OleThread() { OleInitialize(nullptr); }
    ~OleThread() { OleUninitialize(); }
};

// GETFILE and GETSTREAM: the header and the open copy handed to the connection, which sends
// them after the query lock.
void AnswerDocument(const TQueryParams& command, int id, TTCPClient& client) {
    OleThread ole;
    std::string path;
    std::vector<KyDataSet*> sets;
    if (!DataModule || !DataModule->GetDocChain(command.Zone, id, path, sets)) {
        if (DataModule)
            DataModule->FreeResults(sets);
        client.SendAfterLock(FileNotFoundAnswer, INVALID_HANDLE_VALUE);
        return;
    }
    WriteAppLog("DM->GetTemporyFile");
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    int64_t size = 0;
    if (file != INVALID_HANDLE_VALUE && !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    if (file == INVALID_HANDLE_VALUE) {
        WriteAppLog("Can't open file : " + path);
        client.SendAfterLock(FileNotFoundAnswer, INVALID_HANDLE_VALUE);
    } else {
        WriteAppLog("FileOpen " + path);
        std::string name = path;
        std::replace(name.begin(), name.end(), '/', '\\');
        name = name.substr(name.find_last_of('\\') + 1);
        std::string type = GetMimeType(name);
        if (type.empty())
            type = DefaultMimeType;
        client.SendAfterLock(DocumentHeader(command.Command == "GETFILE", name, size, type), file);
    }
    // The open copy stays readable when releasing the chain removes it.
    DataModule->FreeResults(sets);
}

int RunFind(KyUInterface& ui, TQueryParams& command, TDWPHash& pageData) {
    KySubjectArea* area = ui.GetSubjectArea();
    // Mended: a zone without its subject area is an error page, never a null subject area.
    if (!area)
        return 7;
    KyQueryProxy proxy("QueryProxy", area, std::string());
    int status = 0;
    try {
        if (proxy.Parse(command.QueryText, area) == 1) {
            proxy.ZoneName = command.Zone;
            OleThread ole;
            status = ui.ExecQuery(proxy);
        }
    } catch (...) {
        status = kStatusException;
    }
    switch (status) {
    case 1:
        break;
    case 11:
    case kStatusException:
        return 11;
    case 144:
        return 6;
    case 147:
    case 148:
        return 5;
    default:
        // 0, 4103 and every other failure: never an empty page that looks like no result.
        return 7;
    }
    try {
        return BuildResultPage(ui, command, proxy, pageData);
    } catch (...) {
        return 11;
    }
}

} // namespace

std::string DispositionFileName(const std::string& name) {
    std::string out;
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '"' && c != '\\')
            out += c;
    return out;
}

void SetPageDefaults(const KyUInterface& ui, TDWPHash& pageData, int block) {
    const KyOptions& options = *ui.Settings;
    const std::string sort =
        AnsiUpperCase(options.DefaultSortRec()) + "," + std::to_string(options.DefaultSortOrder());
    pageData.SetBlock(block, MakePageLine(1, 0, HtmlEscape(sort)));
    pageData.SetBlock(5, HtmlEscape(options.MetaContentCharset()));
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
        TQueryParams link = command;
        link.Zone = zone;
        link.Command = "SELBASE";
        pageData.AddString(std::to_string(n++) + "|" + HtmlEscape(zone) + "|" +
                               std::to_string(info ? info->DocsCount : 0),
                           LinkCommandLine(link));
    }
}

int ExecuteCommand(KyUInterface& ui, KyUserManager& users, TTCPClient& client) {
    TStringList& lines = client.Params();
    TDWPHash& pageData = client.PageData();
    if (lines.Count() == 0)
        return 3;
    std::string commandLine = lines.Strings(0);
    std::replace(commandLine.begin(), commandLine.end(), '?', '|');
    TQueryParams command(commandLine);
    if (command.Invalid)
        return 3;
    if (DebugRequests)
        SaveDebugRequest(lines, command);

    std::string password = command.Session;
    const std::string user = FetchToken(password, ",");
    command.SessionId = user;
    SetPageDefaults(ui, pageData, 10);

    std::string sessionUser;
    if (command.Command == "LOGIN" || (!user.empty() && !password.empty())) {
        if (!users.CheckLogin(user, password)) {
            client.DelayAnswer(users.LoginDelay(user));
            return 13;
        }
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
        pageData.AddBase(HtmlEscape(command.Zone), HtmlEscape(command.BuildCommandLine()));
        SetPageDefaults(ui, pageData, 1);
        return 0;
    }
    if (command.Command == "FIND" && lines.Count() >= 3) {
        if (!users.CheckRight(sessionUser, command.Zone, kRightSearch))
            return 14;
        pageData.SetParamsItems(zoneField, command.Command, PercentEncode(command.DocId),
                                sessionField);
        pageData.AddBase(HtmlEscape(command.Zone), HtmlEscape(command.BuildCommandLine()));
        command.QueryText = lines.Strings(1);
        command.SetPageLine(lines.Strings(2));
        return RunFind(ui, command, pageData);
    }
    if ((command.Command == "GETFILE" || command.Command == "GETSTREAM") &&
        !command.DocId.empty()) {
        if (!users.CheckRight(sessionUser, command.Zone, kRightDownload))
            return 14;
        int id = 0;
        if (!ParseDocumentId(command.DocId, id))
            return 3;
        AnswerDocument(command, id, client);
        pageData.Clear();
        return 0;
    }
    return 3;
}
