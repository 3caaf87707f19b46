/*
 * Checks password-based key derivation against known results, and the comparison of secrets.
 * Derived bytes pass through Hex, so a mismatch prints as readable text. Derivation returns
 * success separately from the key, which comes back through the last argument and is emptied on
 * refusal.
 */
#include "platform/win/WinCrypt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The loop variable is unsigned because a negative char would index before the digits. Byte 0xac
// gives 10 and 12, hence "ac".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes)
        text.append(1, digits[byte >> 4]).append(1, digits[byte & 15]);
    return text;
}

TEST(WinCryptTest, PasswordKeysAreThoseOfPublishedVectors) {
    struct Case {
        const char* name;
        std::string password, salt;
        int iterations;
        size_t size;
        const char* expected;
    };
    // The 64-byte keys need two SHA-256 blocks of 32 bytes, the others one. The explicit length 9
    // keeps the password from ending at its zero byte.
    const std::vector<Case> cases = {
        {"RFC 7914, one iteration", "passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"RFC 7914, 80000 iterations", "Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"two iterations, one block", "password", "salt", 2, 32,
         "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"bytes after a zero byte count", std::string("pass\0word", 9), "salt", 2, 32,
         "92967dbecf561331d08f7e43e4bcd97f3340497572f510217131d398a0d665e3"},
    };
    for (const Case& c : cases) {
        std::string key;
        ASSERT_TRUE(DerivePasswordKey(c.password, c.salt, c.iterations, c.size, key)) << c.name;
        EXPECT_EQ(Hex(key), c.expected) << c.name;
    }
}

TEST(WinCryptTest, NoKeyWithoutIterations) {
    for (const int iterations : {0, -1}) {
        // Starts filled, so that an empty key afterwards proves the refused call cleared it.
        std::string key = "left over";
        EXPECT_FALSE(DerivePasswordKey("password", "salt", iterations, 32, key)) << iterations;
        EXPECT_TRUE(key.empty()) << iterations;
    }
}

TEST(WinCryptTest, SecretsEqualOnlyWhenEveryByteIs) {
    struct Case {
        const char* name;
        std::string a, b;
        bool equal;
    };
    // In the last row both strings would be just "a" if read as C strings; the given length of 3
    // brings the differing byte into the comparison.
    const std::vector<Case> cases = {
        {"same", "abc", "abc", true},
        {"both empty", "", "", true},
        {"last byte differs", "abc", "abd", false},
        {"prefix", "abc", "ab", false},
        {"case", "ABC", "abc", false},
        {"inner zero byte", std::string("a\0b", 3), std::string("a\0c", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecretsEqual(c.a, c.b), c.equal) << c.name;
}

} // namespace
