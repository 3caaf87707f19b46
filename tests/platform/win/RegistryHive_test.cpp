/*
 * Checks the in-memory registry tree and its REGEDIT4 text form against each other. Text goes
 * through Parse into a tree of keys and values and comes back through Text in one canonical
 * spelling, while damaged lines are collected as errors with their line numbers and the good lines
 * around them are kept. Other tests build trees directly with Create, AddSubKey and SetValue, and
 * check which names are refused and that data returns from the text byte for byte. The last ones
 * concern depth: very deep trees on a small stack, and the limit on levels that Create and Parse
 * keep.
 */
#include "platform/win/RegistryHive.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace {

const std::string kRoot = "HKEY_LOCAL_MACHINE";
const std::string kPrivetAnsi = "\xCF\xF0\xE8\xE2\xE5\xF2"; // a Cyrillic word, in 1251
// The hive holds names and text data as 1251 bytes, while its file form is UTF-8. The 6 bytes of
// kPrivetAnsi are these 12 bytes in the file, so a mix-up of the two forms shows at once.
const std::string kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// Reads the text and writes it out again, so a single comparison covers both directions. Whatever
// the reading complained about is left in errors for the caller to check.
std::string Parsed(const std::string& text, std::vector<HiveError>& errors) {
    return RegistryHive::Parse(kRoot, text, errors).Text();
}

std::string Describe(const std::vector<HiveError>& errors) {
    std::string text;
    for (const HiveError& error : errors)
        text += "line " + std::to_string(error.Line) + ": " + error.What + "\n";
    return text;
}

TEST(RegistryHive, ReadsTheFileFormAndWritesItCanonically) {
    // The canonical form has CR LF line ends, a blank line after the header and after each key's
    // values, and a line for each parent key even when it has no values. Values keep the order
    // they were read in; they are not sorted by name.
    const std::string canonical = "REGEDIT4\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrelux]\r\n"
                                  "@=\"default\"\r\n"
                                  "\"Path\"=\"C:\\\\Program Files\\\\Kestrova\"\r\n"
                                  "\"Say\"=\"\\\"hi\\\"\"\r\n"
                                  "\"Count\"=dword:0000000a\r\n"
                                  "\"Blob\"=hex:00,ff\r\n"
                                  "\"Multi\"=hex(7):61,00,00\r\n"
                                  "\"" +
                                  kPrivetUtf8 + "\"=\"" + kPrivetUtf8 +
                                  "\"\r\n"
                                  "\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrelux\\Sub]\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SYSTEM]\r\n\r\n";
    // These are 25 bytes, 00 to 18 in hex, and next5 adds five more. Written out, the 30 bytes
    // break after the 25th with a comma and a backslash, and go on in a line indented by two
    // spaces.
    const std::string first25 =
        "00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18";
    const std::string next5 = "19,1a,1b,1c,1d";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The expected text differs from the input where several spellings mean one thing. For
    // example, hex(4):01,00,00,00 is a four-byte number with its lowest byte first and becomes
    // dword:00000001, hex(1):61,00 is the text "a" with its zero, and an empty quoted name becomes
    // @. The second spelling SOFT finds the key made as Soft, so b is added below it.
    const std::vector<Case> cases = {
        {"canonical file stays as it is", canonical, canonical},
        {"empty file", "", "REGEDIT4\r\n\r\n"},
        {"LF lines, blanks and spaces around =",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n  \"x\" = \"1\"  \n\n\n",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"1\"\r\n\r\n"},
        {"parents made, one key whatever its case, first spelling kept",
         "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Soft\\A]\r\n[hkey_local_machine\\SOFT\\b]\r\n",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Soft]\r\n\r\n[HKEY_LOCAL_MACHINE\\Soft\\A]\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\Soft\\b]\r\n\r\n"},
        {"separators folded", "REGEDIT4\n[\\HKEY_LOCAL_MACHINE\\\\A\\]\n\"x\"=\"1\"\n",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"1\"\r\n\r\n"},
        {"hex continued over lines",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"b\"=hex:01, 02,\\\n  03\n",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"b\"=hex:01,02,03\r\n\r\n"},
        {"long hex cut after 25 bytes",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"b\"=hex:" + first25 + "," + next5 + "\n",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"b\"=hex:" + first25 + ",\\\r\n  " + next5 +
             "\r\n\r\n"},
        {"short dword, upper-case digits, quotable hex(1), hex(4) of four bytes",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"d\"=dword:A\n\"b\"=hex:AB\n\"t\"=hex(1):61,00\n"
         "\"n\"=hex(4):01,00,00,00\n\"\"=\"empty name\"\n",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"d\"=dword:0000000a\r\n\"b\"=hex:ab\r\n"
         "\"t\"=\"a\"\r\n\"n\"=dword:00000001\r\n@=\"empty name\"\r\n\r\n"},
        {"values of the root itself", "REGEDIT4\n[HKEY_LOCAL_MACHINE]\n@=\"r\"\n",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE]\r\n@=\"r\"\r\n\r\n"},
    };
    for (const auto& c : cases) {
        std::vector<HiveError> errors;
        EXPECT_EQ(Parsed(c.text, errors), c.expected) << c.name;
        EXPECT_TRUE(errors.empty()) << c.name << "\n" << Describe(errors);
    }
}

// Goes the other way from the test above: raw data is set, written, compared with the exact line
// and read back with the same type and bytes.
TEST(RegistryHive, ValueDataSurvivesItsFileForm) {
    struct Case {
        const char* name;
        DWORD type;
        std::string data;
        std::string line; // as written, UTF-8
    };
    // Data with zero bytes is given with its length, as a plain literal would end at the first
    // zero; the first row has 15 characters and the terminating zero, 16 in all. Type 1 is written
    // in quotes only if it ends in exactly one zero, has no other zero and no line break, and each
    // byte has a UTF-8 form. Type 4 is written as dword only with four bytes. Otherwise the bytes
    // go out as hex with the type in brackets, so nothing is lost.
    const std::vector<Case> cases = {
        {"quotes and backslashes", 1, std::string("say \"hi\" C:\\dir\0", 16),
         "\"v\"=\"say \\\"hi\\\" C:\\\\dir\""},
        {"Cyrillic", 1, kPrivetAnsi + '\0', "\"v\"=\"" + kPrivetUtf8 + "\""},
        {"tab stays quoted", 1, std::string("a\tb\0", 4), "\"v\"=\"a\tb\""},
        {"empty text", 1, std::string(1, '\0'), "\"v\"=\"\""},
        {"CR LF", 1, std::string("a\r\nb\0", 5), "\"v\"=hex(1):61,0d,0a,62,00"},
        {"byte with no UTF-8 form", 1, std::string("a\x98\0", 3), "\"v\"=hex(1):61,98,00"},
        {"inner zero", 1, std::string("a\0b\0", 4), "\"v\"=hex(1):61,00,62,00"},
        {"no terminating zero", 1, "ab", "\"v\"=hex(1):61,62"},
        {"two terminating zeros", 1, std::string("a\0\0", 3), "\"v\"=hex(1):61,00,00"},
        {"no data at all", 1, "", "\"v\"=hex(1):"},
        {"dword", 4, std::string("\x0a\0\0\0", 4), "\"v\"=dword:0000000a"},
        {"dword of three bytes", 4, "\x01\x02\x03", "\"v\"=hex(4):01,02,03"},
        {"binary", 3, std::string("\0\xff", 2), "\"v\"=hex:00,ff"},
        {"REG_NONE", 0, "", "\"v\"=hex(0):"},
        {"a type of its own", 0xABCD, "z", "\"v\"=hex(abcd):7a"},
        {"100 KB text", 1, std::string(100 * 1024, 'x') + '\0',
         "\"v\"=\"" + std::string(100 * 1024, 'x') + "\""},
    };
    for (const auto& c : cases) {
        RegistryHive hive(kRoot);
        bool created = false;
        ASSERT_TRUE(hive.Create({"A"}, created)->SetValue("v", c.type, c.data)) << c.name;
        const std::string text = hive.Text();
        EXPECT_EQ(text, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n" + c.line + "\r\n\r\n")
            << c.name;
        std::vector<HiveError> errors;
        const RegistryHive back = RegistryHive::Parse(kRoot, text, errors);
        EXPECT_TRUE(errors.empty()) << c.name << "\n" << Describe(errors);
        // The key was made as "A" and the value as "v"; looking them up in the other case checks
        // that names are found whatever their case.
        const RegistryKey* key = back.Find({"a"});
        // A key that was not found gives a null value here, so the assertion below reports the
        // case by name instead of the test reading through a null pointer.
        const RegistryValue* value = key ? key->FindValue("V") : nullptr;
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_EQ(value->Type, c.type) << c.name;
        EXPECT_EQ(value->Data, c.data) << c.name;
    }
}

TEST(RegistryHive, DamagedLinesAreReportedAndTheRestIsKept) {
    struct Case {
        const char* name;
        std::string text;
        size_t line;
        std::string what;
    };
    const std::string good = "[HKEY_LOCAL_MACHINE\\Good]\n\"v\"=\"ok\"\n";
    const std::vector<Case> cases = {
        {"no REGEDIT4 line", good, 1, "REGEDIT4"},
        {"a line of no form", "REGEDIT4\n" + good + "garbage\n", 4, "neither"},
        {"a value before any key", "REGEDIT4\n\"x\"=\"1\"\n" + good, 2, "before any key"},
        {"a comment line", "REGEDIT4\n; note\n" + good, 2, "neither"},
        {"hex of one digit", "REGEDIT4\n" + good + "\"h\"=hex:1,02\n", 4, "two-digit"},
        {"hex with a stray comma", "REGEDIT4\n" + good + "\"h\"=hex:01,\n", 4, "two-digit"},
        {"hex continued onto a key line",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"h\"=hex:01,\\\n" + good, 3, "no hex line"},
        {"hex continued past the end", "REGEDIT4\n" + good + "\"h\"=hex:01,\\", 4, "no hex line"},
        {"dword of nine digits", "REGEDIT4\n" + good + "\"d\"=dword:123456789\n", 4, "1 to 8"},
        {"unknown data", "REGEDIT4\n" + good + "\"d\"=qword:1\n", 4, "none of"},
        {"hex with a bad type", "REGEDIT4\n" + good + "\"d\"=hex(x):00\n", 4, "none of"},
        {"no =", "REGEDIT4\n" + good + "\"d\" \"1\"\n", 4, "\"=\""},
        {"unclosed quote", "REGEDIT4\n" + good + "\"d\"=\"open\n", 4, "closing quote"},
        {"unknown escape", "REGEDIT4\n" + good + "\"d\"=\"a\\n\"\n", 4, "neither"},
        {"text after the quotes", "REGEDIT4\n" + good + "\"d\"=\"a\" b\n", 4, "after the closing"},
        {"value name of no 1251 form", "REGEDIT4\n" + good + "\"\xE4\xB8\xAD\"=\"1\"\n", 4, "1251"},
        {"key name not UTF-8", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\\xFF]\n" + good, 2, "UTF-8"},
        {"key name with a control character", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a\tb]\n" + good, 2,
         "control"},
        {"value name with a control character", "REGEDIT4\n" + good + "\"a\x01\"=\"1\"\n", 4,
         "control"},
        {"key line unclosed", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n" + good, 2, "closing"},
        {"key of another hive, its values skipped",
         "REGEDIT4\n[HKEY_CURRENT_USER\\Good]\n\"w\"=\"1\"\n" + good, 2, "outside"},
        {"a value twice, the first kept", "REGEDIT4\n" + good + "\"V\"=\"second\"\n", 4,
         "same name"},
    };
    for (const auto& c : cases) {
        std::vector<HiveError> errors;
        const RegistryHive hive = RegistryHive::Parse(kRoot, c.text, errors);
        // Exactly one error for each case: one piece of damage must not set off complaints about
        // the lines after it.
        ASSERT_EQ(errors.size(), 1u) << c.name << "\n" << Describe(errors);
        EXPECT_EQ(errors[0].Line, c.line) << c.name;
        EXPECT_NE(errors[0].What.find(c.what), std::string::npos)
            << c.name << ": " << errors[0].What;
        const RegistryKey* good = hive.Find({"Good"});
        ASSERT_NE(good, nullptr) << c.name;
        // One value, still "ok", shows that nothing from a damaged line ended up in this key. For
        // the repeated name it also shows that "V" counts as "v" and does not replace the first.
        ASSERT_EQ(good->Values().size(), 1u) << c.name;
        EXPECT_EQ(good->Values()[0].Data, std::string("ok\0", 3)) << c.name;
    }
}

TEST(RegistryHive, NamesTheFileCannotHoldAreRefused) {
    struct Case {
        const char* name;
        std::string text;
        bool keyName;
        bool valueName;
    };
    // Keys and values differ in two rows. An empty name is the default value but cannot name a
    // key, and a backslash separates keys in a path but can be escaped in a value name. A tab is
    // refused in both, although text data may contain one.
    const std::vector<Case> cases = {
        {"plain", "Path", true, true},
        {"Cyrillic", kPrivetAnsi, true, true},
        {"empty: the default value", "", false, true},
        {"backslash", "a\\b", false, true},
        {"byte with no UTF-8 form", "a\x98", false, false},
        {"line feed", "a\nb", false, false},
        {"tab", "a\tb", false, false},
    };
    for (const auto& c : cases) {
        RegistryHive hive(kRoot);
        EXPECT_EQ(hive.Root().AddSubKey(c.text) != nullptr, c.keyName) << c.name;
        // The data is a single zero, which is valid empty text, so a refusal here can only be
        // about the name.
        EXPECT_EQ(hive.Root().SetValue(c.text, 1, std::string(1, '\0')), c.valueName) << c.name;
        std::vector<HiveError> errors;
        // Reading the text back covers both outcomes: an accepted name is written in a form that
        // can be read, and a refused one leaves nothing behind that would damage the file.
        Parsed(hive.Text(), errors);
        EXPECT_TRUE(errors.empty()) << c.name << "\n" << Describe(errors);
    }
}

TEST(RegistryHive, KeyPathsFoldTheirSeparators) {
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> parts;
    };
    // Separators never yield an empty part, so a path made of nothing else is the same as the
    // empty path and names no key below the root.
    const std::vector<Case> cases = {
        {"plain", "SOFTWARE\\Ombrelux", {"SOFTWARE", "Ombrelux"}},
        {"leading, trailing, repeated", "\\\\SOFTWARE\\\\\\Ombrelux\\", {"SOFTWARE", "Ombrelux"}},
        {"empty", "", {}},
        {"only separators", "\\\\", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitKeyPath(c.path), c.parts) << c.name;
}

// Runs body on a thread whose stack is far too small for one frame per level of a deep tree.
void OnSmallStack(void (*body)()) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 512 KB shared among the 20,000 levels of DeepTreeRoundTrip is about 26 bytes a level, less
    // than a call needs. A copy or a release that called itself for each level would overflow the
    // stack and end the process.
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* run) -> void* {
                      // The thread's argument is a void pointer, so body travels as one and is
                      // turned back into a function here.
                      reinterpret_cast<void (*)()>(run)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(body)),
              0);
    // Waiting for the thread keeps the checks made in body within the running test.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Runs on the small stack. The hives are local variables so that they are also freed there, when
// the function returns. It returns void because the ASSERT macros leave with a plain return.
void DeepTreeRoundTrip() {
    constexpr size_t kDepth = 20000;
    RegistryHive deep(kRoot);
    // AddSubKey adds one level at a time and does not apply the depth limit that Create does,
    // which is how the tree gets to 20,000 levels.
    RegistryKey* key = &deep.Root();
    for (size_t i = 0; i < kDepth; ++i)
        key = key->AddSubKey("k");
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->SetValue("v", 1, std::string("end\0", 4)));
    const RegistryHive copy = deep;
    // The walk goes through the copy in a loop, so the count and the value at the end show that
    // the copy reached the last level.
    const RegistryKey* walk = &copy.Root();
    size_t depth = 0;
    while (!walk->SubKeys().empty()) {
        walk = &walk->SubKeys()[0];
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    ASSERT_EQ(walk->Values().size(), 1u);
    EXPECT_EQ(walk->Values()[0].Data, std::string("end\0", 4));

    // Rendering keeps one path; at the deepest level a hive holds it reads back the same.
    RegistryHive deepest(kRoot);
    // Create takes the whole path at once and makes the missing parents. Rendering is tested at
    // this depth and not at 20,000, since each key line spells out its full path: the text grows
    // with the square of the depth and would reach about 400 MB there.
    std::vector<std::string> path(RegistryHive::kMaxKeyDepth, "k");
    bool created = false;
    ASSERT_NE(deepest.Create(path, created), nullptr);
    // The first kMaxKeyDepth parts already exist at this point, so the refusal concerns the one
    // additional level alone.
    path.push_back("k");
    EXPECT_EQ(deepest.Create(path, created), nullptr) << "one level deeper than a hive holds";
    std::vector<HiveError> errors;
    const std::string text = deepest.Text();
    EXPECT_EQ(Parsed(text, errors), text);
    EXPECT_TRUE(errors.empty()) << Describe(errors);
}

TEST(RegistryHive, DeepTreesAreCopiedRenderedAndFreedWithoutRecursion) {
    OnSmallStack(DeepTreeRoundTrip);
}

TEST(RegistryHive, KeysDeeperThanTheLimitAreDamage) {
    struct Case {
        const char* name;
        size_t levels;
        bool damaged;
    };
    // 512 is the last depth accepted and 513 the first refused. The row of 20,000 shows that a far
    // longer key line is still one ordinary error.
    const std::vector<Case> cases = {
        {"512 levels", 512, false},
        {"513 levels", 513, true},
        {"20,000 levels", 20000, true},
    };
    const std::string head =
        "REGEDIT4\r\n\r\n[" + kRoot + "\\Good]\r\n\"v\"=\"ok\"\r\n\r\n[" + kRoot;
    for (const auto& c : cases) {
        std::string text = head;
        for (size_t i = 0; i < c.levels; ++i)
            text += "\\a";
        text += "]\r\n\"deep\"=\"x\"\r\n";
        std::vector<HiveError> errors;
        const RegistryHive hive = RegistryHive::Parse(kRoot, text, errors);
        EXPECT_EQ(!errors.empty(), c.damaged) << c.name << "\n" << Describe(errors);
        if (c.damaged) {
            // The value "deep" below the refused key is skipped without an error of its own.
            ASSERT_EQ(errors.size(), 1u) << c.name;
            EXPECT_EQ(errors[0].Line, 6u) << c.name;
            EXPECT_EQ(errors[0].What, "a key deeper than 512 levels") << c.name;
            // The depth has to be judged before any parent is made; otherwise the first levels of
            // the refused path would remain in the tree.
            EXPECT_EQ(hive.Find({"a"}), nullptr) << c.name << ": nothing of the line is kept";
        }
        EXPECT_NE(hive.Find({"Good"}), nullptr) << c.name;
    }
}

} // namespace
