/*
 * Checks a registry kept as REGEDIT4 text files, one for each root key, in a folder named by the
 * environment. The helpers create, write and read keys through the Reg functions, and the tests
 * compare the answers with the text of the hive file. Changing KESTRO_REGISTRY moves the registry
 * to another folder within a test, which forces a fresh read from a file. Forked children show
 * that processes share one hive without losing writes, and that damaged, too deep or protected
 * hives are refused with their own error codes.
 */
#include "platform/win/WinRegistry.h"

#include "platform/win/MessageSink.h"
#include "platform/win/WholeFiles.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/Unprivileged.h"

#include "tests/support/LogCapture.h"
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kPrivetAnsi = "\xCF\xF0\xE8\xE2\xE5\xF2"; // a Cyrillic word, in 1251
const std::string kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
// The two spellings differ in three bytes, each by 0x20, so matching them needs case rules for
// 1251 and not just for ASCII.
const std::string kKeyAnsi = "\xCA\xEB\xFE\xF7";  // another one, mixed case
const std::string kKeyUpper = "\xCA\xCB\xDE\xD7"; // the same in capitals
const std::string kKeyUtf8 = "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87";

constexpr LONG kSuccess = ERROR_SUCCESS;

// Points the registry at another folder of the test.
void UseRegistryFolder(const std::string& folder) {
    setenv("KESTRO_REGISTRY", folder.c_str(), 1);
}

std::string HiveFile(const std::string& folder) {
    return folder + "/HKEY_LOCAL_MACHINE.reg";
}

// Drops the error code, so a failed read shows only through the content the caller compares. The
// limit is 1 MiB, enough for the hives read with it.
std::string ReadAll(const std::string& path) {
    std::string content;
    DWORD error = ERROR_SUCCESS;
    ReadWholeFile(path, content, 1 << 20, error);
    return content;
}

// Opens the key if it exists already. A failure is recorded but does not stop the test, and the
// caller then gets a null key. The caller closes the key.
HKEY Create(HKEY root, const std::string& path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, &key, disposition), kSuccess) << path;
    return key;
}

// Stores exactly the given bytes and adds no closing zero, so a test can also write text without
// one.
LONG SetBytes(HKEY key, const std::string& name, DWORD type, const std::string& data) {
    return RegSetValueExA(key, name, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

// Adds the closing zero and counts it: "ok" is stored as 3 bytes, which is why the expected data
// in the tests ends in a zero.
LONG SetText(HKEY key, const std::string& name, const std::string& text) {
    return SetBytes(key, name, REG_SZ, text + '\0');
}

// The value's bytes, or the error code as text.
std::string Query(HKEY key, const std::string& name, DWORD* type = nullptr) {
    // The first call, without a buffer, only asks for the size. If another process stored a larger
    // value before the second call, that one would fail and its code be returned.
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, name, type, nullptr, &size);
    if (result != kSuccess)
        return "error " + std::to_string(result);
    std::string data(size, '\0');
    result = RegQueryValueExA(key, name, type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (result != kSuccess)
        return "error " + std::to_string(result);
    data.resize(size);
    return data;
}

// Opens the key anew under HKEY_LOCAL_MACHINE for one query; an empty path means the root itself.
// A failed open and a failed query give the same kind of error text.
std::string QueryAt(const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    const LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
    if (result != kSuccess)
        return "error " + std::to_string(result);
    std::string data = Query(key, name);
    RegCloseKey(key);
    return data;
}

std::vector<std::string> SubKeyNames(HKEY key) {
    std::vector<std::string> names;
    std::string name;
    // Any result but success ends the list, so an error looks like the end; the tests compare the
    // names or their count.
    for (DWORD i = 0; RegEnumKeyExA(key, i, name) == kSuccess; ++i)
        names.push_back(name);
    return names;
}

std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    std::string name;
    for (DWORD i = 0; RegEnumValueA(key, i, name, nullptr) == kSuccess; ++i)
        names.push_back(name);
    return names;
}

// Starts a child process that runs body and exits with its result.
pid_t StartChild(const std::function<int()>& body) {
    // The child starts with copies of the open keys and of what was already read. It ends by
    // _exit, so the test framework's exit handlers do not run a second time.
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    return child;
}

// Gives the child's exit code, or -1 if the fork failed or the child was ended by a signal.
int WaitChild(pid_t child) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(WinRegistry, ValuesReadBackFromTheHiveFile) {
    TempProgramFolder tmp;
    struct Case {
        const char* name;
        DWORD type;
        std::string data;
    };
    // Texts with zeros inside are built with a length, or they would be cut at the first one.
    // "NoZero" has no closing zero and must come back without one, and the value with the empty
    // name is the key's default.
    const std::vector<Case> cases = {
        {"Quotes", REG_SZ, std::string("say \"hi\" to C:\\dir\\") + '\0'},
        {"Cyrillic", REG_SZ, kPrivetAnsi + '\0'},
        {"CrLf", REG_SZ, std::string("one\r\ntwo\0", 9)},
        {"Byte98", REG_SZ, std::string("a\x98\0", 3)},
        {"Empty", REG_SZ, std::string(1, '\0')},
        {"NoZero", REG_SZ, "raw"},
        {"Large", REG_SZ, std::string(100 * 1024, 'L') + '\0'},
        {"Count", REG_DWORD, std::string("\x0a\0\0\0", 4)},
        {"Blob", REG_BINARY, std::string("\0\x01\xfe\xff", 4)},
        {"", REG_SZ, std::string("default\0", 8)},
    };
    HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ombrelux\\Test");
    for (const auto& c : cases)
        ASSERT_EQ(SetBytes(key, c.name, c.type, c.data), kSuccess) << c.name;
    RegCloseKey(key);

    // A copy in a folder of its own is parsed afresh from its file.
    fs::copy(tmp.RegistryDir(), tmp.Path("copy"));
    UseRegistryFolder(tmp.Path("copy"));
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ombrelux\\Test", 0, KEY_READ, &key),
              kSuccess);
    for (const auto& c : cases) {
        DWORD type = 0;
        EXPECT_EQ(Query(key, c.name, &type), c.data) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    RegCloseKey(key);

    const std::string text = ReadAll(HiveFile(tmp.Path("copy")));
    // Text is written in UTF-8 with quotes and backslashes escaped. Byte98 cannot be, as 0x98 has
    // no character in 1251, so it falls back to hex with the type in brackets. The four bytes 0a
    // 00 00 00 are a little-endian number and appear as 0000000a.
    for (const std::string& line : {
             std::string("\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrelux\\Test]\r\n"),
             std::string("\r\n\"Quotes\"=\"say \\\"hi\\\" to C:\\\\dir\\\\\"\r\n"),
             "\r\n\"Cyrillic\"=\"" + kPrivetUtf8 + "\"\r\n",
             std::string("\r\n\"Byte98\"=hex(1):61,98,00\r\n"),
             std::string("\r\n\"Count\"=dword:0000000a\r\n"),
             std::string("\r\n@=\"default\"\r\n"),
         })
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Searching backwards from position 0 can match only there, so this tests that the file begins
    // with the header.
    EXPECT_EQ(text.rfind("REGEDIT4\r\n\r\n", 0), 0u);
}

TEST(WinRegistry, NamesAreCaseBlindAndKeepTheirFirstSpelling) {
    TempProgramFolder tmp;
    DWORD disposition = 0;
    HKEY first = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ombrelux\\" + kKeyAnsi, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // Other capitals and leading, doubled and trailing separators still lead to the same key.
    HKEY second =
        Create(HKEY_LOCAL_MACHINE, "\\software\\\\OMBRELUX\\" + kKeyUpper + "\\", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // Four writes reach two values: "Path" ends as "two" and the Cyrillic one as "four", whichever
    // handle or spelling was used.
    EXPECT_EQ(SetText(first, "Path", "one"), kSuccess);
    EXPECT_EQ(SetText(second, "PATH", "two"), kSuccess);
    EXPECT_EQ(SetText(second, kKeyAnsi, "three"), kSuccess);
    EXPECT_EQ(SetText(first, kKeyUpper, "four"), kSuccess);
    EXPECT_EQ(Query(first, "path"), std::string("two\0", 4));
    EXPECT_EQ(ValueNames(first), (std::vector<std::string>{"Path", kKeyAnsi}));
    RegCloseKey(first);
    RegCloseKey(second);

    const std::string text = ReadAll(HiveFile(tmp.RegistryDir()));
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrelux\\" + kKeyUtf8 +
                        "]\r\n"
                        "\"Path\"=\"two\"\r\n\"" +
                        kKeyUtf8 + "\"=\"four\"\r\n"),
              std::string::npos)
        << text;
    // Neither the second spelling of the key nor that of the value may reach the file.
    EXPECT_EQ(text.find("software"), std::string::npos) << text;
    EXPECT_EQ(text.find("PATH"), std::string::npos) << text;
}

TEST(WinRegistry, TwoProcessesWritingOneHiveLoseNoValue) {
    TempProgramFolder tmp;
    LogCapture log;
    // Opened before the fork, so both children write through copies of the same handle.
    HKEY stress = Create(HKEY_LOCAL_MACHINE, "Stress");
    const auto writer = [stress](int child) {
        return [stress, child]() {
            int failures = 0;
            for (int i = 0; i < 200; ++i) {
                const std::string name = "c" + std::to_string(child) + "_" + std::to_string(i);
                HKEY key = nullptr;
                // Every twentieth round also makes a sub-key: 10 in each child, 20 in all, beside
                // 200 values each.
                if (i % 20 == 0) {
                    failures += RegCreateKeyExA(stress, name, &key) != kSuccess;
                    RegCloseKey(key);
                }
                failures += SetText(stress, name, name) != kSuccess;
            }
            // An exit status holds only eight bits, so the count is capped well inside that range.
            return failures > 100 ? 100 : failures;
        };
    };
    // Both are started before either is waited for, so that their writes can overlap.
    const pid_t a = StartChild(writer(0));
    const pid_t b = StartChild(writer(1));
    EXPECT_EQ(WaitChild(a), 0);
    EXPECT_EQ(WaitChild(b), 0);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "stress", 0, KEY_READ, &key), kSuccess);
    int missing = 0;
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < 200; ++i) {
            const std::string name = "c" + std::to_string(child) + "_" + std::to_string(i);
            missing += Query(key, name) != name + '\0';
        }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(ValueNames(key).size(), 400u);
    EXPECT_EQ(SubKeyNames(key).size(), 20u);
    RegCloseKey(key);
    RegCloseKey(stress);
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

TEST(WinRegistry, AnotherProcessesWriteIsReadAtOnce) {
    TempProgramFolder tmp;
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Shared");
    ASSERT_EQ(SetText(key, "Old", "before"), kSuccess);
    // This query makes the process read the hive before the child changes it. The answers below
    // are therefore right only if the change is noticed.
    EXPECT_EQ(Query(key, "New"), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(WaitChild(StartChild([key]() {
                  return SetText(key, "New", "after") == kSuccess &&
                                 RegDeleteValueA(key, "Old") == kSuccess
                             ? 0
                             : 1;
              })),
              0);
    EXPECT_EQ(Query(key, "New"), std::string("after\0", 6));
    EXPECT_EQ(Query(key, "Old"), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
    RegCloseKey(key);
}

TEST(WinRegistry, DamagedHiveIsReadButNeverWritten) {
    TempProgramFolder tmp;
    const std::string good = "[HKEY_LOCAL_MACHINE\\Good]\r\n\"v\"=\"ok\"\r\n\r\n";
    struct Case {
        const char* name;
        std::string content;
        std::string problem; // in the log line
        bool goodKeyReadable = true;
        bool grown = false; // made larger than 64 MiB
    };
    // Builds a key of 20,000 levels, far past the limit of 512 that the reader accepts.
    std::string deepKey = "[HKEY_LOCAL_MACHINE";
    for (int i = 0; i < 20000; ++i)
        deepKey += "\\a";
    const std::vector<Case> cases = {
        {"no REGEDIT4 line", good, "line 1: the file does not begin with the line REGEDIT4"},
        {"a line of no form", "REGEDIT4\r\n\r\n" + good + "x=1\r\n", "line 6: a line that is"},
        {"a value before any key", "REGEDIT4\r\n\"x\"=\"1\"\r\n" + good,
         "line 2: a value before any key"},
        {"bad hex", "REGEDIT4\r\n" + good + "[HKEY_LOCAL_MACHINE\\B]\r\n\"h\"=hex:0g\r\n",
         "line 6: hex data"},
        {"a key name not UTF-8", "REGEDIT4\r\n" + good + "[HKEY_LOCAL_MACHINE\\\xC3]\r\n",
         "line 5: a key name that is not UTF-8"},
        {"larger than 64 MiB", "REGEDIT4\r\n" + good, "larger than 64 MiB", false, true},
        {"a key 20,000 levels deep", "REGEDIT4\r\n" + good + deepKey + "]\r\n\"v\"=\"x\"\r\n",
         "line 5: a key deeper than 512 levels"},
        {"0 bytes", "", "is empty (0 bytes)", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string folder = tmp.Path("case" + std::to_string(i));
        const std::string path = HiveFile(folder);
        tmp.WriteFile("case" + std::to_string(i) + "/HKEY_LOCAL_MACHINE.reg", c.content);
        // Growing the file keeps its text and makes it one byte larger than 64 MiB.
        if (c.grown)
            fs::resize_file(path, (size_t{64} << 20) + 1);
        // Taken before any access, to prove at the end that no refused write touched the file.
        const std::string stamp = FileVersionStamp(path);
        UseRegistryFolder(folder);
        LogCapture log;

        // One bad line does not hide the good key, whether it comes before or after it. A file
        // that is too large or empty offers no keys at all.
        EXPECT_EQ(QueryAt("Good", "v"), c.goodKeyReadable
                                            ? std::string("ok\0", 3)
                                            : "error " + std::to_string(ERROR_FILE_NOT_FOUND))
            << c.name;
        EXPECT_EQ(QueryAt("Good", "v"), QueryAt("good", "V")) << c.name;
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "New", &key), LONG(ERROR_BADDB)) << c.name;
        EXPECT_EQ(SetText(HKEY_LOCAL_MACHINE, "v", "x"), LONG(ERROR_BADDB)) << c.name;
        if (c.goodKeyReadable) {
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Good", 0, KEY_ALL_ACCESS, &key), kSuccess);
            EXPECT_EQ(RegDeleteValueA(key, "v"), LONG(ERROR_BADDB)) << c.name;
            EXPECT_EQ(RegCloseKey(key), kSuccess);
            EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Good"), LONG(ERROR_BADDB)) << c.name;
            // Checked only for readable hives; the grown file is also larger than ReadAll accepts.
            // The stamp below covers the others.
            EXPECT_EQ(ReadAll(path), c.content) << c.name;
        }
        EXPECT_EQ(FileVersionStamp(path), stamp) << c.name;

        // Each log line must name the file. The problem itself is logged once, however often the
        // hive is used, while each refused write adds a line: create and set make 2, and the two
        // deletes bring it to 4.
        EXPECT_EQ(log.Count(path), log.lines.size()) << c.name << "\n" << log.All();
        EXPECT_EQ(log.Count(c.problem), 1u) << c.name << "\n" << log.All();
        EXPECT_EQ(log.Count("ERROR_BADDB"), c.goodKeyReadable ? 4u : 2u) << c.name << "\n"
                                                                         << log.All();
    }
}

TEST(WinRegistry, KeysDeeperThan512LevelsAreNeverMade) {
    TempProgramFolder tmp;
    HKEY good = Create(HKEY_LOCAL_MACHINE, "Good");
    ASSERT_EQ(SetText(good, "v", "ok"), kSuccess);
    RegCloseKey(good);
    const std::string path = HiveFile(tmp.RegistryDir());
    const std::string before = ReadAll(path);
    // Builds a path of that many one-letter names; the separator left at the end adds no level.
    const auto levels = [](size_t count) {
        std::string key;
        for (size_t i = 0; i < count; ++i)
            key += "a\\";
        return key;
    };
    struct Case {
        const char* name;
        HKEY parent;
        std::string subKey;
    };
    HKEY half = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Good", 0, KEY_ALL_ACCESS, &half), kSuccess);
    // The limit counts from the root and not from the key passed in: 512 levels below "Good" make
    // 513.
    const std::vector<Case> cases = {
        {"513 levels", HKEY_LOCAL_MACHINE, levels(513)},
        {"20,000 levels", HKEY_LOCAL_MACHINE, levels(20000)},
        {"512 levels below an open key one level down", half, levels(512)},
    };
    LogCapture log;
    for (const Case& c : cases) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(c.parent, c.subKey, &key), LONG(ERROR_BADKEY)) << c.name;
        EXPECT_EQ(key, nullptr) << c.name;
        // A refused path must not leave its upper levels behind either.
        EXPECT_EQ(ReadAll(path), before) << c.name << ": nothing written";
    }
    EXPECT_EQ(log.Count("deeper than 512 levels"), cases.size()) << log.All();
    RegCloseKey(half);
    // Exactly 512 levels are still allowed, and such a key can be written and read.
    HKEY deepest = Create(HKEY_LOCAL_MACHINE, levels(512));
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(SetText(deepest, "v", "deep"), kSuccess);
    EXPECT_EQ(Query(deepest, "v"), std::string("deep\0", 5));
    RegCloseKey(deepest);
}

TEST(WinRegistry, HiveThatMayNotBeWrittenOrReadIsRefused) {
    TempProgramFolder tmp;
    // The child runs without privileges and may be another user, who needs the execute right to
    // pass through this folder.
    fs::permissions(tmp.Root(),
                    fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    const std::string hive = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Good]\r\n\"v\"=\"ok\"\r\n\r\n";
    constexpr auto readOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
    constexpr auto readOnlyFile =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    struct Case {
        const char* name;
        std::string registry; // below the root
        fs::perms filePerms;
        LONG readResult;
    };
    // Writing is refused in all three cases; only reading differs. In the second, the registry
    // folder does not exist and cannot be made, so a read finds no key instead of being denied.
    const std::vector<Case> cases = {
        {"read-only folder and file", "ro", readOnlyFile, kSuccess},
        {"folder that cannot be made", "ro/sub/registry", readOnlyFile, LONG(ERROR_FILE_NOT_FOUND)},
        {"file that may not be read", "ro", fs::perms::none, LONG(ERROR_ACCESS_DENIED)},
    };
    for (const auto& c : cases) {
        tmp.WriteFile("ro/HKEY_LOCAL_MACHINE.reg", hive);
        fs::permissions(tmp.Path("ro/HKEY_LOCAL_MACHINE.reg"), c.filePerms);
        fs::permissions(tmp.Path("ro"), readOnlyFolder);
        UseRegistryFolder(tmp.Path(c.registry));
        LogCapture quiet; // the child's refusals stay out of the test's output
        // Root would ignore the file permissions, so the calls run in a child without them. Each
        // failed check sets its own bit: a result of 5 means that open and create went wrong.
        const int failures = RunUnprivileged([&c]() {
            HKEY key = nullptr;
            int failed = 0;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Good", 0, KEY_READ, &key) != c.readResult)
                failed |= 1;
            if ((QueryAt("Good", "v") == std::string("ok\0", 3)) != (c.readResult == kSuccess))
                failed |= 2;
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "New", &key) != LONG(ERROR_ACCESS_DENIED))
                failed |= 4;
            if (SetText(HKEY_LOCAL_MACHINE, "v", "x") != LONG(ERROR_ACCESS_DENIED))
                failed |= 8;
            return failed;
        });
        // Rights are given back so that the hive can be read and then removed; the next case
        // writes it anew.
        fs::permissions(tmp.Path("ro"), fs::perms::owner_all);
        fs::permissions(tmp.Path("ro/HKEY_LOCAL_MACHINE.reg"), fs::perms::owner_read);
        EXPECT_EQ(failures, 0) << c.name << " (bits: open, query, create, set)";
        EXPECT_EQ(tmp.ReadFile("ro/HKEY_LOCAL_MACHINE.reg"), hive) << c.name;
        fs::remove_all(tmp.Path("ro"));
    }
}

TEST(WinRegistry, KeysAndValuesEnumerateInCreationOrder) {
    TempProgramFolder tmp;
    HKEY list = Create(HKEY_LOCAL_MACHINE, "List");
    // Names out of alphabetical order, so a sorted list could not pass for creation order.
    for (const char* name : {"b", "a", "c"})
        RegCloseKey(Create(list, name));
    for (const char* name : {"z", "y", "x"})
        EXPECT_EQ(SetText(list, name, "1"), kSuccess);
    EXPECT_EQ(SubKeyNames(list), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(ValueNames(list), (std::vector<std::string>{"z", "y", "x"}));

    std::string name;
    DWORD type = 0;
    EXPECT_EQ(RegEnumValueA(list, 1, name, &type), kSuccess);
    EXPECT_EQ(name, "y");
    EXPECT_EQ(type, REG_SZ);
    // Indexes 0 to 2 exist, so 3 is the first one past the end.
    EXPECT_EQ(RegEnumKeyExA(list, 3, name), LONG(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(RegEnumValueA(list, 3, name, &type), LONG(ERROR_NO_MORE_ITEMS));
    // Deleting "y" and "a" closes the gap, and the rest keep their order.
    EXPECT_EQ(RegDeleteValueA(list, "y"), kSuccess);
    EXPECT_EQ(RegDeleteKeyA(list, "a"), kSuccess);
    EXPECT_EQ(SubKeyNames(list), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(ValueNames(list), (std::vector<std::string>{"z", "x"}));
    RegCloseKey(list);
}

TEST(WinRegistry, MissingKeysValuesAndRefusedDeletesGiveTheirCodes) {
    TempProgramFolder tmp;
    LogCapture log;
    HKEY parent = Create(HKEY_LOCAL_MACHINE, "Parent\\Child");
    RegCloseKey(parent);
    HKEY child = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "parent\\child", 0, KEY_ALL_ACCESS, &child),
              kSuccess);
    EXPECT_EQ(SetText(child, "v", "1"), kSuccess);
    HKEY unused = nullptr;
    std::string name;
    const LONG notFound = ERROR_FILE_NOT_FOUND;
    const LONG denied = ERROR_ACCESS_DENIED;
    struct Case {
        const char* name;
        std::function<LONG()> call;
        LONG expected;
    };
    // The cases run from top to bottom and depend on each other. Deleting the leaf leaves "child"
    // open on a key that is gone, and the calls through it then fail as not found. "Parent" cannot
    // be deleted while it has a sub-key, but can be afterwards.
    const std::vector<Case> cases = {
        {"open a missing key",
         [&] { return RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Parent\\None", 0, KEY_READ, &unused); },
         notFound},
        {"query a missing value",
         [&] { return RegQueryValueExA(child, "w", nullptr, nullptr, nullptr); }, notFound},
        {"delete a missing value", [&] { return RegDeleteValueA(child, "w"); }, notFound},
        {"delete a missing key", [&] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, "None"); },
         notFound},
        {"delete a key with a sub-key", [&] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Parent"); },
         denied},
        {"delete a root", [&] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""); }, denied},
        {"delete the leaf", [&] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, "PARENT\\CHILD"); },
         kSuccess},
        {"query through a deleted key",
         [&] { return RegQueryValueExA(child, "v", nullptr, nullptr, nullptr); }, notFound},
        {"set through a deleted key", [&] { return SetText(child, "v", "2"); }, notFound},
        {"create below a deleted key", [&] { return RegCreateKeyExA(child, "Sub", &unused); },
         notFound},
        {"enumerate a deleted key", [&] { return RegEnumKeyExA(child, 0, name); }, notFound},
        {"delete the parent, now empty",
         [&] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Parent"); }, kSuccess},
        {"a name with no UTF-8 form", [&] { return SetText(HKEY_LOCAL_MACHINE, "a\x98", "1"); },
         LONG(ERROR_INVALID_NAME)},
        {"a key name with a line break",
         [&] { return RegCreateKeyExA(HKEY_LOCAL_MACHINE, "a\nb", &unused); },
         LONG(ERROR_INVALID_NAME)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    // A handle whose key was deleted still has to be closed, and closing it succeeds.
    EXPECT_EQ(RegCloseKey(child), kSuccess);
    // Only the header is left: the deleted keys are gone and the refused names wrote nothing.
    EXPECT_EQ(ReadAll(HiveFile(tmp.RegistryDir())), "REGEDIT4\r\n\r\n");
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

TEST(WinRegistry, QueryTellsTheSizeAndRefusesASmallBuffer) {
    TempProgramFolder tmp;
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Sizes");
    ASSERT_EQ(SetText(key, "v", "hello"), kSuccess);
    struct Case {
        const char* name;
        bool withBuffer;
        DWORD size;
        LONG expected;
        std::string buffer; // afterwards, of a buffer of 10 "-"
    };
    // "hello" and its zero take 6 bytes. A buffer of 5 is refused and left untouched, and one of
    // 10 is filled only as far as the value goes.
    const std::vector<Case> cases = {
        {"no buffer asks the size", false, 0, kSuccess, "----------"},
        {"no buffer, any size", false, 3, kSuccess, "----------"},
        {"buffer too small", true, 5, LONG(ERROR_MORE_DATA), "----------"},
        {"buffer of the size", true, 6, kSuccess, std::string("hello\0----", 10)},
        {"larger buffer", true, 10, kSuccess, std::string("hello\0----", 10)},
    };
    for (const auto& c : cases) {
        std::string buffer(10, '-');
        DWORD size = c.size;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExA(key, "v", &type,
                                   c.withBuffer ? reinterpret_cast<BYTE*>(buffer.data()) : nullptr,
                                   &size),
                  c.expected)
            << c.name;
        // Holds for refusals too: the size tells the caller how large a buffer to bring.
        EXPECT_EQ(size, 6u) << c.name;
        EXPECT_EQ(type, REG_SZ) << c.name;
        EXPECT_EQ(buffer, c.buffer) << c.name;
    }
    RegCloseKey(key);
}

TEST(WinRegistry, HandlesAreCheckedAndEachOpenGivesItsOwn) {
    TempProgramFolder tmp;
    HKEY key = Create(HKEY_CURRENT_USER, "Software");
    HKEY again = nullptr;
    // An empty sub-key name opens the same key again under a handle of its own, which is closed
    // separately.
    ASSERT_EQ(RegOpenKeyExA(key, "", 0, KEY_READ, &again), kSuccess);
    EXPECT_NE(again, key);
    EXPECT_EQ(SetText(key, "v", "1"), kSuccess);
    EXPECT_EQ(Query(again, "v"), std::string("1\0", 2));
    EXPECT_EQ(RegCloseKey(again), kSuccess);
    EXPECT_EQ(RegCloseKey(again), LONG(ERROR_INVALID_HANDLE));
    EXPECT_EQ(Query(again, "v"), "error " + std::to_string(ERROR_INVALID_HANDLE));
    EXPECT_EQ(Query(nullptr, "v"), "error " + std::to_string(ERROR_INVALID_HANDLE));
    // Closing a root key succeeds, though it was never opened.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), kSuccess);
    EXPECT_EQ(RegCloseKey(key), kSuccess);
    // Only the root that was written gets a file.
    EXPECT_TRUE(fs::exists(tmp.RegistryDir() + "/HKEY_CURRENT_USER.reg"));
    EXPECT_FALSE(fs::exists(HiveFile(tmp.RegistryDir())));
}

TEST(WinRegistry, FolderFollowsTheEnvironmentAndIsMadeOnFirstWrite) {
    TempProgramFolder tmp;
    struct Case {
        const char* name;
        const char* registry;
        const char* config;
        std::string expected;
    };
    // A null entry means that the variable is unset. KESTRO_REGISTRY is taken as it is, while the
    // other two are base folders to which the rest of the path is added.
    const std::vector<Case> cases = {
        {"KESTRO_REGISTRY first", "/r", "/c", "/r"},
        {"then XDG_CONFIG_HOME", nullptr, "/c", "/c/Ombrelux/registry"},
        {"then HOME", nullptr, nullptr, tmp.Root() + "/.config/Ombrelux/registry"},
    };
    for (const auto& c : cases) {
        c.registry ? setenv("KESTRO_REGISTRY", c.registry, 1) : unsetenv("KESTRO_REGISTRY");
        c.config ? setenv("XDG_CONFIG_HOME", c.config, 1) : unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(RegistryFolder(), c.expected) << c.name;
    }

    LogCapture log;
    const std::string folder = tmp.Path("new/deeper/registry");
    UseRegistryFolder(folder);
    // Reading from a registry folder that does not exist finds nothing and must not create it.
    EXPECT_EQ(QueryAt("", "v"), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(fs::exists(tmp.Path("new")));
    EXPECT_EQ(SetText(HKEY_LOCAL_MACHINE, "v", "1"), kSuccess);
    // The first write makes all three missing levels, each open to the owner alone.
    for (const std::string& made : {tmp.Path("new"), tmp.Path("new/deeper"), folder}) {
        struct stat st {};
        ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    EXPECT_EQ(QueryAt("", "v"), std::string("1\0", 2));
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

} // namespace
