/*
 * Makes password digests and matches stored values, good, wrong, old and damaged, against a
 * password. A new digest is the text $pbkdf2$iterations$salt$key, an old one bare MD5 in
 * upper-case hex, and the result tells a match in the new form from one in the old. A damaged
 * value gives a plain No.
 */
#include "server/KyPasswordDigest.h"

#include "server/TMD5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

const TMD5 md5;

TEST(KyPasswordDigestTest, ADigestMatchesItsPasswordOnly) {
    const std::string digest = MakePasswordDigest("correct horse", 10);
    ASSERT_EQ(digest.rfind("$pbkdf2$10$", 0), 0u) << digest;
    // The prefix has 11 characters, then come 32 hex digits of salt, one '$' and 64 hex digits of
    // key: 108 in all.
    EXPECT_EQ(digest.size(), 11 + 32 + 1 + 64) << digest;
    EXPECT_EQ(MatchPasswordDigest(md5, "correct horse", digest), PasswordMatch::Yes);
    for (const char* other : {"correct hors", "correct horse ", "Correct horse", ""})
        EXPECT_EQ(MatchPasswordDigest(md5, other, digest), PasswordMatch::No) << other;
    EXPECT_NE(MakePasswordDigest("correct horse", 10), digest) << "each gets its own salt";
    EXPECT_TRUE(IsPasswordDigest(digest));
}

TEST(KyPasswordDigestTest, OldDigestsMatchInUpperCaseOnly) {
    const std::string old = MD5HexDigest(md5, "secret");
    EXPECT_EQ(MatchPasswordDigest(md5, "secret", old), PasswordMatch::YesInOldForm);
    EXPECT_EQ(MatchPasswordDigest(md5, "Secret", old), PasswordMatch::No);
    std::string lower = old;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(MatchPasswordDigest(md5, "secret", lower), PasswordMatch::No);
    // An empty password has an MD5 of its own and matches it, whereas an empty stored value, in
    // the next test, matches nothing.
    EXPECT_EQ(MatchPasswordDigest(md5, "", MD5HexDigest(md5, "")), PasswordMatch::YesInOldForm);
}

TEST(KyPasswordDigestTest, DamagedStoredValuesMatchNothing) {
    const std::string good = MakePasswordDigest("pw", 10);
    // The prefix cut off here is 10 characters long, so the tail starts at the '$' before the
    // salt. Each case can then put its own scheme or iteration count in front of a salt and key
    // that are good.
    const std::string tail = good.substr(std::string("$pbkdf2$10").size());
    struct Case {
        const char* name;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"the no-password value", kNoPasswordDigest},
        {"the password itself", "pw"},
        {"no iterations", "$pbkdf2$" + tail},
        {"zero iterations", "$pbkdf2$0" + tail},
        {"negative iterations", "$pbkdf2$-10" + tail},
        {"too many iterations", "$pbkdf2$" + std::to_string(kMaxPasswordIterations + 1) + tail},
        {"iterations not a number", "$pbkdf2$1x" + tail},
        {"short key", good.substr(0, good.size() - 2)},
        {"upper-case hex", "$pbkdf2$10$" + std::string(32, 'A') + "$" + std::string(64, 'A')},
        {"no salt", "$pbkdf2$10$$" + good.substr(good.rfind('$') + 1)},
        {"no key part", good.substr(0, good.rfind('$'))},
        {"other scheme", "$sha1$10" + tail},
        {"31 digits", std::string(31, 'A')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchPasswordDigest(md5, "pw", c.stored), PasswordMatch::No) << c.name;
        EXPECT_FALSE(IsPasswordDigest(c.stored)) << c.name;
    }
}

} // namespace
