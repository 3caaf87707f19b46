// A KyUsers.ini in the old form (MD5 digests of "secret"): the groups Administrators and
// Readers (search on Docs), the users Admin, reader and nobody (disabled), for the tests of
// the accounts' pages, dialogs and commands.
#pragma once

#include "server/KyUserManager.h"

#include <memory>
#include <string>
#include <vector>

// Makes the text of an accounts file and opens accounts over such a file. The text lists the names
// under [Groups] and [Users] and gives each name a section of its own, where a user's GroupId
// points to the group with the same number. The text has to be on disk before OpenAccounts is
// given its path, the order AccountsTest::SetUp keeps.
inline constexpr const char* kSecretMd5 = "5EF50BDFAEBA5BE9DABDC9804099A663"; // MD5 of "secret"

inline std::string AccountsFileText() {
    // Count goes with the DataN lines, numbered from 0: Count=3 stands over Data0 to Data2. A new
    // user needs a higher Count, the next DataN and a [User_] section.
    const std::vector<std::string> lines = {"[Groups]",
                                            "Count=2",
                                            "Data0=Administrators",
                                            "Data1=Readers",
                                            "",
                                            "[Users]",
                                            "Count=3",
                                            "Data0=Admin",
                                            "Data1=reader",
                                            "Data2=nobody",
                                            "",
                                            "[Group_Administrators]",
                                            "GroupId=1",
                                            "",
                                            "[Group_Readers]",
                                            "GroupId=2",
                                            "Count=1",
                                            "Data0=Docs,1",
                                            "",
                                            "[User_Admin]",
                                            "GroupId=1",
                                            "Password=" + std::string(kSecretMd5),
                                            "Enabled=1",
                                            "",
                                            "[User_reader]",
                                            "GroupId=2",
                                            "Password=" + std::string(kSecretMd5),
                                            "Enabled=1",
                                            "",
                                            "[User_nobody]",
                                            "GroupId=2",
                                            "Password=" + std::string(kSecretMd5),
                                            "Enabled=0"};
    std::string text;
    // The last line gets its CR LF too, and an empty entry becomes the blank line between
    // sections.
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The accounts of the file, with digests cheap to make.
inline std::unique_ptr<KyUserManager> OpenAccounts(const std::string& winPath) {
    KyAccountOptions options;
    // PBKDF2's cost grows with its iterations. The MD5 digests already in the file do not depend
    // on this number.
    options.PasswordIterations = 1000;
    return std::make_unique<KyUserManager>(winPath, options);
}
