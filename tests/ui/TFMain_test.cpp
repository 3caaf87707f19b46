// The main window over real zones and a real server on 127.0.0.1: start-up with the server's
// tries, the first run's zone folder, the close that waits for a running loop, the tree and
// the Info grid with Apply, the zone commands, the schedule timer's round robin and the
// window messages, all on Qt's offscreen platform with the timers ticked by hand.
#include "core/KyDataModule.h"
#include "core/LanguageTexts.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/MessageSink.h"
#include "server/KyUserManager.h"
#include "server/ServerGlobals.h"
#include "server/ServiceAccount.h"
#include "server/TTCPServer.h"
#include "tests/support/AnsiText.h"
#include "tests/support/HttpClient.h"
#include "tests/support/MainWindowZone.h"
#include "tests/support/SearchServer.h"
#include "tests/support/ShippedLanguage.h"
#include "tests/support/TestAnswers.h"
#include "tests/support/TreeClicks.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Lists the captions of the node's direct children in tree order, without going deeper: the host
// node gives its three branches and not the zones below them. Comparing the result with a whole
// vector therefore checks order and completeness together. The node must exist, and FindZoneNode
// gives nullptr for a zone it does not know.
std::vector<std::string> ChildTexts(TTreeNode* node) {
    std::vector<std::string> texts;
    for (int i = 0; i < node->Count(); ++i)
        texts.push_back(node->Item(i)->Text());
    return texts;
}

// Both zones are made before the window, so the tree built at start-up has to find them on disk.
// They hold different numbers of documents, two and one, so that a figure shown for the wrong zone
// would be noticed.
TEST_F(MainWindowTest, StartsTheServerAndShowsTheTreeOfZonesAndTheHostGrid) {
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Beta", {TextFolder("docs/b", 2)}));
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("alpha", {TextFolder("docs/a", 1)}));
    SetPort(0);
    // The holder takes a port from the system and Release gives it back, while the number stays
    // readable in the holder. The server can then listen on a port that was free a moment ago.
    HeldPort free;
    free.Release();
    SetPort(free.port);
    MakeMain();
    ASSERT_NE(main->Server, nullptr);
    EXPECT_EQ(main->Server->Port, free.port);
    // The fixture notes each wait between tries here. A start that works at once leaves a single
    // entry, where a port that stays taken leaves 22.
    EXPECT_EQ(waits, std::vector<int>{200}) << "one try";
    // A search from the end limited to position 0 is a test for a prefix: it gives 0 if the answer
    // begins with the text and npos otherwise.
    EXPECT_EQ(Fetch(free.port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 ", 0), 0u);
    EXPECT_EQ(main->Caption(), "Intranet Kestrova");
    EXPECT_EQ(ChildTexts(main->HostNode),
              (std::vector<std::string>{"Search zones", "Users", "Options"}));
    // The order ignores case. By plain character codes "Beta" would come before "alpha", and the
    // zones were also made in that order, so neither byte order nor creation order would pass.
    EXPECT_EQ(ChildTexts(main->SearchZonesNode), (std::vector<std::string>{"alpha", "Beta"}));
    EXPECT_EQ(ChildTexts(main->FindZoneNode("Beta")),
              (std::vector<std::string>{"Directories", "Types", "Redirect table"}));
    main->SelectNode(main->HostNode);
    EXPECT_EQ(main->PC->ActivePage(), main->tsInfo);
    // Column 0 of the grid holds captions and column 1 the values. On the host page row 1 is the
    // host, row 2 the port, row 3 the fixed limit and row 4 the time-out; the Apply test below
    // counts on the same rows.
    EXPECT_EQ(main->sgInfo->RowCount(), 6);
    EXPECT_EQ(main->sgInfo->Cells(1, 2), std::to_string(free.port));
    EXPECT_EQ(main->sgInfo->Cells(1, 3), "10");
    EXPECT_TRUE(main->ToolButtonNew->Enabled());
    EXPECT_FALSE(main->ToolButtonUpdate->Enabled()) << "no zone selected";

    main->SelectNode(main->FindZoneNode("Beta"));
    EXPECT_EQ(main->sgInfo->Cells(1, 1), "Beta");
    EXPECT_EQ(main->sgInfo->Cells(1, 3), "2");
    EXPECT_EQ(main->PC->HelpContext, 1210);
    EXPECT_TRUE(main->ToolButtonUpdate->Enabled());
    // A node below a zone still answers with that zone's name, which is what lets zone commands
    // work from the Types or Directories node. A node outside the zones gives an empty name.
    EXPECT_EQ(main->ZoneOfNode(Child(main->FindZoneNode("Beta"), "Types")), "Beta");
    EXPECT_EQ(main->ZoneOfNode(main->HostNode), "");
    EXPECT_NE(AppLog().find("ImpersonateProcess not required"), std::string::npos);

    main->CloseWindow();
    EXPECT_TRUE(main->Closed());
    EXPECT_EQ(main->Server, nullptr);
    // An empty string means that no answer came, so the port was really given up and the server
    // object did not merely disappear from the window.
    EXPECT_EQ(Fetch(free.port, "GET / HTTP/1.0\r\n\r\n"), "") << "still served";
    EXPECT_TRUE(fs::exists(folder.Path("KyUsers.ini")));
}

// Two starts on one port: in the first it stays taken to the end, in the second it is given up
// during the third wait. The count of waits shows how many tries were made in each.
TEST_F(MainWindowTest, TriesTheServer21TimesWithOneBoxOrStopsTryingOnceItListens) {
    // The last try but one tells the server's error in a message, which a person closes.
    AnswerMessageBoxes(IDOK);
    HeldPort taken;
    SetPort(taken.port);
    MakeMain();
    EXPECT_EQ(main->Server, nullptr) << "the window runs without a server";
    EXPECT_EQ(waits.size(), 22u) << "21 tries and the wait before the last stop";
    const auto boxes = RecordedMessages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].Text.empty());
    // The first window goes before the records are cleared, so that nothing it does on its way out
    // is counted for the second one.
    main.reset();

    ClearRecordedMessages();
    waits.clear();
    // The hook is given the number of the wait, counted from 1. Each wait comes before its try, so
    // a port released in wait 3 is free for try 3, and the list then ends with three entries.
    onWait = [&](int wait) {
        if (wait == 3)
            taken.Release();
    };
    MakeMain();
    ASSERT_NE(main->Server, nullptr);
    EXPECT_EQ(waits.size(), 3u) << "listens on try 3";
    EXPECT_TRUE(RecordedMessages().empty());
}

// The folder's files become the "nobody" account's, as an ordinary user's own.
bool GiveToNobody(const std::string& root) {
    // With the error code a root that cannot be opened gives an empty range instead of an
    // exception. The loop then does nothing, and the return below turns the error into false.
    std::error_code error;
    // lchown changes a symbolic link itself and not the file it points to, so nothing outside the
    // folder changes its owner.
    for (const auto& entry : fs::recursive_directory_iterator(root, error))
        if (lchown(entry.path().c_str(), 65534, 65534) != 0)
            return false;
    // The recursive iterator yields what lies under the root but not the root itself, which
    // therefore needs its own call. Without it the ordinary user could not create files directly
    // in that folder.
    return !error && chown(root.c_str(), 65534, 65534) == 0;
}

// What the process writes to standard error while it lives, read as far as it has come; a
// pipe, since an ordinary user could not open the file of gtest's capture.
class StderrPipe {
public:
    // If no pipe can be made, the three descriptors stay at -1: standard error is left as it was,
    // Read returns an empty text and the destructor has nothing to undo.
    StderrPipe() {
        if (pipe(pipe_) != 0)
            return;
        // The process holds the write end itself, so the pipe never reports its end while this
        // object lives. A blocking read would hang once the pipe is empty; this way it returns -1
        // and the loop in Read stops.
        fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
        // The old target has to be duplicated before descriptor 2 is replaced in the next step, or
        // there would be nothing left to restore.
        saved_ = dup(2);
        dup2(pipe_[1], 2);
    }
    // Standard error returns to its old target before the pipe is closed. In the other order a
    // message written in between would meet a pipe without a reader, which raises SIGPIPE.
    ~StderrPipe() {
        if (saved_ >= 0)
            dup2(saved_, 2);
        for (int fd : {pipe_[0], pipe_[1], saved_})
            if (fd >= 0)
                close(fd);
    }
    // A copy would restore and close the same descriptors a second time, and by then their numbers
    // might belong to other files.
    StderrPipe(const StderrPipe&) = delete;
    StderrPipe& operator=(const StderrPipe&) = delete;
    // Empties the pipe and returns the whole text since construction, not just what is new, so a
    // later call repeats what an earlier one returned. Reading also makes room: the write end
    // still blocks, so what is written between two calls has to fit into the pipe.
    std::string Read() {
        char buffer[4096];
        for (ssize_t got; (got = read(pipe_[0], buffer, sizeof buffer)) > 0;)
            said_.append(buffer, static_cast<size_t>(got));
        return said_;
    }

private:
    // A value of -1 marks a descriptor that was never opened; the destructor skips those.
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    std::string said_;
};

// Each case starts a window that cannot get its port and looks at two places: the box must match
// in full, the terminal by a part of its text. The terminal is read inside the box's answer, so
// the order of the two is checked as well as the words.
TEST_F(MainWindowTest, ThePortWarningNamesThePortTheReasonAndTheWayOutAndTheTerminalSaysItFirst) {
    // Held until the test ends, because the first and the third case both need a port that
    // somebody else listens on.
    HeldPort taken;
    const std::string held = std::to_string(taken.port);
    struct Case {
        const char* name;
        const char* language;
        int port;
        bool unprivileged;
        std::string box;      // UTF-8
        std::string terminal; // UTF-8
    };
    // Two reasons for the failure, each in two languages. In the Russian cases the beginning of
    // the terminal line stays English and just the reason after the colon is translated, so the
    // expected parts mix both.
    const std::vector<Case> cases = {
        {"another program's port", "English", taken.port, false,
         "The search server cannot listen on port " + held +
             ": another program listens on it. The control centre works on without it. To "
             "serve searches, choose a free port on the Host page: select it in the tree, type "
             "a free port such as 8080 as the value of Port and press Apply.",
         "does not listen on port " + held + ": another program listens on it"},
        {"port 1010 for an ordinary user", "English", 1010, true,
         "The search server cannot listen on port 1010: ports below 1024 can be taken only by "
         "root, the system administrator. The control centre works on without it. To serve "
         "searches, choose a free port on the Host page: select it in the tree, type a free "
         "port such as 8080 as the value of Port and press Apply.",
         "does not listen on port 1010: ports below 1024 can be taken only by root"},
        {"another program's port, in Russian", "Russian", taken.port, false,
         "Сервер поиска не может принимать запросы на порту " + held +
             ": его уже занимает другая программа. Центр управления работает без него. Чтобы "
             "сервер заработал, выберите свободный порт на странице «Сервер»: выделите её в "
             "дереве, введите свободный порт, например 8080, как значение «Порт» и нажмите "
             "«Применить».",
         "does not listen on port " + held + ": его уже занимает другая программа"},
        {"port 1010 for an ordinary user, in Russian", "Russian", 1010, true,
         "Сервер поиска не может принимать запросы на порту 1010: порты ниже 1024 может "
         "занимать только администратор системы (root). Центр управления работает без него. "
         "Чтобы сервер заработал, выберите свободный порт на странице «Сервер»: выделите её в "
         "дереве, введите свободный порт, например 8080, как значение «Порт» и нажмите "
         "«Применить».",
         "does not listen on port 1010: порты ниже 1024 может занимать только администратор"},
    };
    for (const Case& c : cases) {
        main.reset();
        RegWriteString(AppRootKey, ProgramKey() + "\\Config\\Common", "DefaultLanguage",
                       c.language);
        SetPort(c.port);
        std::vector<std::string> boxes;
        std::string terminalAtBox;
        StderrPipe terminal;
        // Runs at the moment the program shows its box. What the pipe holds by then was written
        // before a person could answer, so a line that came after the box would be missing from
        // terminalAtBox.
        SetMessageBoxAnswer([&](const SinkMessage& message) {
            boxes.push_back(Utf8(message.Text));
            terminalAtBox = terminal.Read();
            return IDOK;
        });
        {
            // The optional lets just some of the cases drop their rights. It lives until the end
            // of this block, so the window is both made and destroyed as the ordinary user, and
            // the rights are back for the next round's preparations.
            std::optional<UnprivilegedScope> ordinary;
            if (c.unprivileged) {
                // Run by an ordinary user, the files are already that user's own. Run by root,
                // they must change hands before the rights are dropped, since afterwards the
                // process could neither give them away nor write to them.
                ASSERT_TRUE(geteuid() != 0 || GiveToNobody(folder.Root())) << c.name;
                ordinary.emplace();
            }
            MakeMain();
            EXPECT_EQ(main->Server, nullptr) << c.name;
            // Destroyed inside the block on purpose: whatever the window writes as it goes is then
            // written with the same rights as the rest of its run.
            main.reset();
        }
        terminal.Read();
        // Comparing whole vectors demands exactly one box: a missing one fails, and so does a
        // second one for the same port.
        EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.name;
        EXPECT_NE(terminalAtBox.find(c.terminal), std::string::npos)
            << c.name << ": the terminal says it before the box is answered\n"
            << terminalAtBox;
    }
}

// A TCP port has 16 bits. Cut down to them, 70000 would become 4464 and 65536 would become 0, so
// the number has to be refused before it reaches a socket. The empty list of waits shows that this
// happens before the first try.
TEST_F(MainWindowTest, APortThatIsNoTcpPortMakesNoServerAndNoTries) {
    // The options take only positive values; a larger one than a port makes no server.
    for (const int port : {65536, 70000, 1000000}) {
        SetPort(port);
        // Both lists belong to the fixture and grow from window to window, so they are emptied
        // before each start to make the counts those of one window.
        warnings.clear();
        waits.clear();
        MakeMain();
        EXPECT_EQ(main->Server, nullptr) << port;
        EXPECT_TRUE(waits.empty()) << port;
        EXPECT_EQ(warnings.size(), 1u) << port;
    }
}

// The stored path leads to a folder that does not exist, which sends the window to look for a free
// name: "DB", then "DB 1", "DB 2" and so on. The first start finds one, and the second meets a
// name it cannot use.
TEST_F(MainWindowTest, TheFirstRunMakesTheFirstFreeZoneFolderOrWarnsWhenItCannot) {
    HeldPort free;
    free.Release();
    SetPort(free.port);
    folder.MakeDir("DB");
    // Written in lower case on purpose. Names are compared without regard to case, as on Windows,
    // so "db 1" occupies "DB 1" and the next free name is "DB 2".
    folder.MakeDir("db 1");
    RegWriteString(AppRootKey, ProgramKey(), "DBPath", folder.WinPath("missing"));
    MakeMain();
    EXPECT_EQ(DefaultDBPath, folder.WinPath("DB 2"));
    EXPECT_TRUE(fs::is_directory(folder.Path("DB 2")));
    EXPECT_EQ(RegReadString(AppRootKey, ProgramKey(), "DBPath"), folder.WinPath("DB 2"));
    main.reset();

    // A file where the folder would go.
    folder.WriteFile("DB 3", "");
    // The first window stored "DB 2" as the path, so the missing folder has to be written again to
    // bring about another first run.
    RegWriteString(AppRootKey, ProgramKey(), "DBPath", folder.WinPath("missing"));
    warnings.clear();
    // Removing and making the folder again leaves it empty but keeps its name taken. The search
    // thus moves on to "DB 3", where the file is in the way.
    fs::remove_all(folder.Path("DB 2"));
    folder.MakeDir("DB 2");
    MakeMain();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(folder.WinPath("DB 3")), std::string::npos) << warnings[0];
    // After the failure no default path is left, neither the missing folder nor the name that
    // could not be made.
    EXPECT_EQ(DefaultDBPath, "");
}

// A close during a running loop just asks the loop to stop and starts the close timer; the window
// goes at the first tick that finds it no longer busy. Busy is set by hand, so each stage can be
// looked at without a real loop.
TEST_F(MainWindowTest, ACloseWhileBusyIsDeferredToTheCloseTimerAndDoneOnce) {
    HeldPort free;
    free.Release();
    SetPort(free.port);
    MakeMain();
    main->UI->Busy = true;
    main->CloseWindow();
    EXPECT_FALSE(main->Closed());
    EXPECT_TRUE(ProcessStopFlag);
    EXPECT_TRUE(main->TimerClose->Enabled());
    // The schedule timer stops at once, or its next tick could begin another update while the
    // window waits to close.
    EXPECT_FALSE(main->TimerShedule->Enabled());
    main->CloseWindow(); // a second signal changes nothing
    main->TimerClose->Tick();
    EXPECT_FALSE(main->Closed()) << "still busy";
    main->UI->Busy = false;
    int closes = 0;
    main->OnClosed = [&](TObject*) { ++closes; };
    main->TimerClose->Tick();
    EXPECT_TRUE(main->Closed());
    EXPECT_FALSE(main->TimerClose->Enabled());
    // Once closed, neither another close nor a late tick may report it again; the count below
    // stays at 1.
    main->CloseWindow();
    main->TimerClose->Tick();
    EXPECT_EQ(closes, 1);
}

// Each case types one bad value and presses Apply. The result must be one warning, unchanged
// options, the same server object and a grid that shows the stored value again.
TEST_F(MainWindowTest, ApplyChecksEveryHostRowFirstAndChangesNothingOnABadOne) {
    HeldPort free;
    free.Release();
    SetPort(free.port);
    MakeMain();
    // Kept just to compare addresses: a restarted server would be a new object, so an equal
    // pointer shows that the running one was left alone.
    TTCPServer* server = main->Server.get();
    const std::string host = main->UI->Settings->Host;
    struct Case {
        const char* name;
        int row;
        const char* text;
    };
    const Case cases[] = {
        {"port not a number", 2, "80a"},
        {"port too large", 2, "65536"},
        {"port zero", 2, "0"},
        {"time-out zero", 4, "0"},
        {"host with a blank", 1, "my host"},
        {"host with a slash", 1, "a/b"},
    };
    for (const Case& c : cases) {
        main->SelectNode(main->HostNode);
        warnings.clear();
        main->sgInfo->SelectCell(1, c.row);
        main->sgInfo->TypeText(c.text);
        // Typing switches Apply on whatever the text is. The value is judged when Apply is
        // pressed, not while it is typed.
        EXPECT_TRUE(main->bbApply->Enabled()) << c.name;
        main->bbApplyClick(nullptr);
        EXPECT_EQ(warnings.size(), 1u) << c.name;
        EXPECT_EQ(main->UI->Settings->Port, free.port) << c.name;
        EXPECT_EQ(main->UI->Settings->Host, host) << c.name;
        EXPECT_EQ(main->Server.get(), server) << c.name;
        // The expected text follows the row: the host for row 1, the free port for row 2 and the
        // time-out of 120 for row 4. For "time-out zero" the cell has to return from "0" to "120".
        EXPECT_EQ(main->sgInfo->Cells(1, c.row),
                  c.row == 1 ? host : std::to_string(c.row == 2 ? free.port : 120))
            << "shown again from the options: " << c.name;
    }
    // The fixed limit cannot be typed into.
    main->sgInfo->SelectCell(1, 3);
    main->sgInfo->TypeText("99");
    EXPECT_EQ(main->sgInfo->Cells(1, 3), "10");

    // A good host leaves the page only after Apply.
    main->sgInfo->SelectCell(1, 1);
    // An IPv6 address in brackets, as an address line writes it. The check has to let its colons
    // through although it refuses a blank or a slash.
    main->sgInfo->TypeText("[::1]");
    // Choosing another node while a change is pending does not turn the page, so the typed host is
    // still there for the Apply that follows.
    main->SelectNode(main->SearchZonesNode);
    EXPECT_EQ(main->PC->ActivePage(), main->tsInfo) << "unapplied change";
    main->bbApplyClick(nullptr);
    EXPECT_EQ(main->UI->Settings->Host, "[::1]");
    EXPECT_FALSE(main->bbApply->Enabled());
}

TEST_F(MainWindowTest, TheCaptionsColumnFitsEveryCaptionOfTheHostAndZoneGrids) {
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Zone", {TextFolder("docs/z", 1)}));
    HeldPort free;
    free.Release();
    SetPort(free.port);
    for (const char* language : {"English", "Russian"}) {
        RegWriteString(AppRootKey, ProgramKey() + "\\Config\\Common", "DefaultLanguage", language);
        // The language is written before the window is made, so a new window is needed for each
        // one.
        MakeMain();
        for (TTreeNode* node : {main->HostNode, main->FindZoneNode("Zone")}) {
            main->SelectNode(node);
            // A lower bound for the column; the loop below measures each caption with the grid's
            // own canvas and asks for more than its exact width.
            EXPECT_GE(main->sgInfo->ColWidths(0), 150) << language;
            for (int row = 0; row < main->sgInfo->RowCount(); ++row)
                EXPECT_GT(main->sgInfo->ColWidths(0),
                          main->sgInfo->Canvas()->TextWidth(main->sgInfo->Cells(0, row)))
                    << language << " " << main->sgInfo->Cells(0, row);
        }
    }
}

// The zone's page says when its record store fails its checks, and says nothing of a sound one.
TEST_F(MainWindowTest, TheZonePageSaysWhenTheZoneIsDamaged) {
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Sound", {TextFolder("docs/s", 3)}));
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Scribbled", {TextFolder("docs/b", 3)}));
    std::string index = folder.ReadFile("zones/Scribbled/index");
    // The entries begin after 256 bytes and take 8 bytes each, so three documents need at least
    // 256 + 24 = 280 bytes. A shorter file would make the replacement below miss its target.
    ASSERT_GE(index.size(), 256u + 3 * 8);
    // Overwrites bytes 264 to 271, which is the second entry: 256 + 8 skips the head and entry 1.
    // The log line expected at the end names the same entry, with flags read as 0xA5A5. This is
    // done before the window exists, so the program first meets the file already changed.
    index.replace(256 + 8, 8, std::string(8, '\xA5'));
    folder.WriteFile("zones/Scribbled/index", index);
    HeldPort free;
    free.Release();
    SetPort(free.port);
    MakeMain();
    // Joins caption and value of the grid's last row. The state of a zone is added there just for
    // a damaged one, so on a sound zone this row shows something else.
    const auto lastRow = [this] {
        const int row = main->sgInfo->RowCount() - 1;
        return main->sgInfo->Cells(0, row) + ": " + main->sgInfo->Cells(1, row);
    };
    main->SelectNode(main->FindZoneNode("Sound"));
    EXPECT_EQ(main->sgInfo->Cells(1, 1), "Sound");
    EXPECT_EQ(lastRow().find(GetLangString("INFO_ZoneState")), std::string::npos) << lastRow();
    main->SelectNode(main->FindZoneNode("Scribbled"));
    EXPECT_EQ(main->sgInfo->Cells(1, 1), "Scribbled");
    EXPECT_EQ(lastRow(),
              GetLangString("INFO_ZoneState") + ": " + GetLangString("INFO_ZoneDamaged"));
    EXPECT_NE(AppLog().find("is damaged: entry 2 holds the flags 0xA5A5"), std::string::npos)
        << AppLog();
}

TEST_F(MainWindowTest, TheRedirectGridShowsEachLineSplitAndApplyWritesItBack) {
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Zone", {TextFolder("docs/z", 1)}));
    HeldPort free;
    free.Release();
    SetPort(free.port);
    MakeMain();
    TStringList table;
    table.Add("C:\\docs|http://intranet/docs");
    // A line without a bar goes whole into the left column and leaves the right one empty.
    table.Add("C:\\no bar");
    main->UI->WriteRedirectTable("Zone", table);
    TTreeNode* redirect = Child(main->FindZoneNode("Zone"), "Redirect table");
    main->SelectNode(redirect);
    // The heading row and one row for each of the two lines.
    EXPECT_EQ(main->sgInfo->RowCount(), 3);
    EXPECT_EQ(main->sgInfo->Cells(0, 1), "C:\\docs");
    EXPECT_EQ(main->sgInfo->Cells(1, 1), "http://intranet/docs");
    EXPECT_EQ(main->sgInfo->Cells(0, 2), "C:\\no bar");
    EXPECT_EQ(main->sgInfo->Cells(1, 2), "");
    main->sgInfo->SelectCell(1, 2);
    main->sgInfo->TypeText("file://share");
    EXPECT_TRUE(main->bbApply->Enabled());
    main->bbApplyClick(nullptr);
    TStringList written;
    main->UI->ReadRedirectTable("Zone", written);
    ASSERT_EQ(written.Count(), 2);
    // Writing joins the two columns with a bar, so the line that had none gains one as soon as its
    // right side is filled.
    EXPECT_EQ(written.Strings(1), "C:\\no bar|file://share");
    EXPECT_FALSE(main->bbApply->Enabled());

    main->UI->WriteRedirectTable("Zone", TStringList());
    // The table was changed behind the grid's back. Going to another node and returning makes the
    // page read it anew.
    main->SelectNode(main->HostNode);
    main->SelectNode(redirect);
    EXPECT_EQ(main->sgInfo->RowCount(), 2) << "an empty table shows one empty row";
    main->sgInfo->SelectCell(1, 1);
    main->sgInfo->TypeText("http://x");
    main->bbApplyClick(nullptr);
    written.Clear();
    main->UI->ReadRedirectTable("Zone", written);
    ASSERT_EQ(written.Count(), 1);
    // An empty left side keeps its bar. Without it the address would be read back as the left
    // column, as with "C:\\no bar" above.
    EXPECT_EQ(written.Strings(0), "|http://x");
}

// The selected node is a child of the zone, so the command has to climb to the zone's node and
// remove that, not just the child. The selection then moves to the parent of all zones, which
// leaves the next command without a zone.
TEST_F(MainWindowTest, DeletingAZoneWhileItsTypesNodeIsSelectedRemovesTheWholeZoneNode) {
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Gone", {TextFolder("docs/g", 1)}));
    HeldPort free;
    free.Release();
    SetPort(free.port);
    MakeMain();
    main->SelectNode(Child(main->FindZoneNode("Gone"), "Types"));
    EXPECT_EQ(main->PC->ActivePage(), main->tsTypes);
    // The answer to the question asked before a zone is deleted.
    answerYes = true;
    main->ToolButtonDeleteClick(nullptr);
    EXPECT_EQ(main->FindZoneNode("Gone"), nullptr);
    EXPECT_EQ(main->SearchZonesNode->Count(), 0);
    EXPECT_EQ(main->tvMain->Selected(), main->SearchZonesNode);
    // A command without a zone is refused with a warning.
    warnings.clear();
    main->ToolButtonUpdateClick(nullptr);
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(MainWindowTest, TheScheduleTimerUpdatesOneDueZonePerTickInTurn) {
    for (const char* zone : {"A", "B", "C"})
        ASSERT_NO_FATAL_FAILURE(
            CreateIndexedZone(zone, {TextFolder(std::string("docs/") + zone, 1)}));
    HeldPort free;
    free.Release();
    SetPort(free.port);
    MakeMain();
    clock = Now() + 400; // past the quiet time after the start, every daily schedule due
    for (const char* zone : {"A", "B", "C"})
        main->UI->SetSchedule(zone, "Every 1 0");
    // Reads the updated zones from the program log in the order they started. "Call Update on " is
    // 15 characters long and one character is taken after it, so this works because the zones have
    // names of a single letter.
    auto updates = [this] {
        std::vector<std::string> names;
        const std::string log = AppLog();
        for (size_t at = log.find("Call Update on "); at != std::string::npos;
             at = log.find("Call Update on ", at + 1))
            names.push_back(log.substr(at + 15, 1));
        return names;
    };
    for (int tick = 0; tick < 4; ++tick)
        main->TimerShedule->Tick();
    // One zone for each tick, and after the last zone the turn returns to the first: four ticks
    // over three zones give A twice.
    EXPECT_EQ(updates(), (std::vector<std::string>{"A", "B", "C", "A"}));
    EXPECT_TRUE(main->TimerShedule->Enabled());

    // Only A due with the index at 2: C is checked and the index goes back; then A.
    main->UI->SetSchedule("B", "Never");
    main->UI->SetSchedule("C", "Never");
    main->ZoneUpdateIndex = 2;
    main->TimerShedule->Tick();
    EXPECT_EQ(updates().size(), 4u);
    // The tick that looked at C in vain still moved the turn on from 2 to 0, so the next one
    // starts with A.
    EXPECT_EQ(main->ZoneUpdateIndex, 0);
    main->TimerShedule->Tick();
    EXPECT_EQ(updates().size(), 5u);

    // A tick while a process runs starts nothing.
    ImpersonationOk = 0;
    main->TimerShedule->Tick();
    EXPECT_EQ(updates().size(), 5u) << "no updates while the service logon failed";
    // The flag is global and outlives the window, so it is put back for the tests that follow.
    ImpersonationOk = 1;
}

TEST_F(MainWindowTest, WindowMessagesPauseAndResumeTheServerAndHideToTheTrayOnce) {
    HeldPort free;
    free.Release();
    SetPort(free.port);
    MakeMain();
    ASSERT_NE(main->Server, nullptr);
    main->Dispatch(MYWM_PAUSE, 0, 0);
    SOCKET waiting = ConnectLoopback(free.port, 300);
    ASSERT_NE(waiting, INVALID_SOCKET);
    ASSERT_TRUE(SendAll(waiting, "GET / HTTP/1.0\r\n\r\n"));
    char byte = 0;
    // Zero means the connection was closed and a negative value that nothing could be read; both
    // count as no answer. The connection itself is still accepted during the pause.
    EXPECT_LE(recv(waiting, &byte, 1, 0), 0) << "answered while paused";
    main->Dispatch(MYWM_CONTINUE, 0, 0);
    EXPECT_EQ(Fetch(free.port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 ", 0), 0u);
    closesocket(waiting);

    main->Dispatch(MYWM_MINIMIZE, 0, 0);
    // The second message must change nothing: a single restore further down brings the window back
    // and removes the icon.
    main->Dispatch(MYWM_MINIMIZE, 0, 0);
    EXPECT_TRUE(main->RxTrayIcon->Active());
    EXPECT_FALSE(main->Visible());
    EXPECT_EQ(main->RxTrayIcon->Hint().rfind("Intranet Kestrova - ", 0), 0u)
        << main->RxTrayIcon->Hint();
    main->Dispatch(MYWM_RESTORE, 0, 0);
    EXPECT_FALSE(main->RxTrayIcon->Active());
    EXPECT_TRUE(main->Visible());

    main->Dispatch(MYWM_STOP, 0, 0);
    EXPECT_TRUE(main->Closed());
}

TEST_F(MainWindowTest, TheControlCentreLoginGuardsTheTrayIconUntilSomeoneLogsOn) {
    HeldPort free;
    free.Release();
    SetPort(free.port);
    // The login option alone, without the one for starting hidden, is enough to begin in the
    // notification area.
    RegWriteInt(AppRootKey, ProgramKey() + "\\Config\\Common", "Options", 0x80);
    MakeMain();
    EXPECT_TRUE(main->RxTrayIcon->Active()) << "the login option starts hidden";
    login = [] { return false; };
    main->RxTrayIcon->Click();
    EXPECT_TRUE(main->RxTrayIcon->Active()) << "cancelled";
    // The answer itself clicks the icon again, as a person might while the dialog is open. If that
    // click asked too, the count below would be 3: one cancelled login, one accepted and one
    // nested.
    login = [this] {
        main->RxTrayIcon->Click(); // a second click while the dialog is open
        return true;
    };
    main->RxTrayIcon->Click();
    EXPECT_EQ(logins, 2) << "the click during the dialog asked nobody";
    EXPECT_FALSE(main->RxTrayIcon->Active());
    EXPECT_TRUE(main->Visible());
    main->LogOff1Click(nullptr);
    EXPECT_TRUE(main->RxTrayIcon->Active());
    login = [] { return false; };
    // Logging off also ends the permission to close the program, so Exit asks again and a
    // cancelled login keeps the window open.
    main->Exit2Click(nullptr);
    EXPECT_FALSE(main->Closed()) << "exit needs the login again";
}

TEST_F(MainWindowTest, TheUsersPageListsTheGroupsAndEnablesTheAccountCommands) {
    HeldPort free;
    free.Release();
    SetPort(free.port);
    MakeMain();
    EXPECT_FALSE(main->EditUser1->Enabled());
    main->SelectNode(Child(main->HostNode, "Users"));
    EXPECT_EQ(main->PC->ActivePage(), main->tsUsers);
    EXPECT_EQ(main->PC->HelpContext, 1235);
    EXPECT_TRUE(main->EditUser1->Enabled());
    EXPECT_TRUE(main->DeleteGroup1->Enabled());
    // Checked with ASSERT, so a list without groups ends the test here.
    ASSERT_GE(main->GroupsList->Items()->Count(), 2);
    EXPECT_EQ(main->GroupsList->Columns()->Items(0)->Caption(), "Group");
    main->SelectNode(main->HostNode);
    EXPECT_FALSE(main->EditUser1->Enabled()) << "only on the Users page";
}

// The whole road: a zone updated by the schedule timer, ticked by hand, finds a document
// added since through the search server on 127.0.0.1.
TEST_F(MainWindowTest, AZoneUpdatedByTheScheduleTimerIsSearchedThroughTheServer) {
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {TextFolder("docs/d", 2)}));
    HeldPort free;
    free.Release();
    SetPort(free.port);
    // The search pages are built from the shipped templates, so their folder is set before the
    // window starts the server.
    RegWriteString(HKEY_LOCAL_MACHINE, ProgramKey(), "HtmlTemplatesDir",
                   ShippedProgramFolder() + "\\Html");
    MakeMain();
    ASSERT_NE(main->Server, nullptr);
    ASSERT_TRUE(main->UserManager->SetPassword("Admin", "secret"));
    // Written after the zone was indexed, so the word can be found just if the timer's update has
    // read the folder again.
    folder.WriteFile("docs/d/fresh.txt", "a freshword arrived\r\n");
    clock = Now() + 400;
    main->UI->SetSchedule("Docs", "Every 1 0");
    // The tick returns when the update is done, so the search below can follow at once without
    // waiting.
    main->TimerShedule->Tick();
    // Ends the test if no update began, so that a failed search further down points to the
    // update's result or the server and not to the schedule.
    ASSERT_NE(AppLog().find("Call Update on Docs"), std::string::npos);

    const std::string session = LoginSession(free.port, "Admin", "secret");
    ASSERT_FALSE(session.empty());
    const std::string found = FindPage(free.port, "Docs", session, "freshword");
    EXPECT_NE(found.find("fresh.txt"), std::string::npos) << found.substr(0, 400);
}

} // namespace
