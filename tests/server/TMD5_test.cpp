/*
 * Compares MD5 digests with known values, both through the one-call helper and through the Init,
 * Update and Final steps. TMD5 itself is used as a constant, since the running state is kept in
 * the caller's context, which Final leaves zeroed.
 */
#include "server/TMD5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(MD5HexDigest, GivesTheDigestsOfTheReferenceSuite) {
    struct Case {
        const char* name;
        std::string text;
        std::string digest;
    };
    // A block is 64 bytes, and the padding needs one byte and the length eight. So 55 bytes fill
    // one block exactly (55 + 1 + 8), while 56 would need 65 and run into a second.
    const Case cases[] = {
        // The test suite of RFC 1321, in upper case.
        {"empty", "", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"alphabet", "abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"letters and digits", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"eight times ten digits",
         "1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        // Padding and block boundaries.
        {"55 bytes: padding and length fit the block", std::string(55, 'a'),
         "EF1772B6DFF9A122358552954AD0DF65"},
        {"56 bytes: the length needs a second block", std::string(56, 'a'),
         "3B0C8AC703F828B04C6C197006D17218"},
        {"63 bytes", std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
        {"64 bytes: one whole block", std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
        {"65 bytes", std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
        {"1000 bytes", std::string(1000, 'a'), "CABE45DCC9AE5B66BA86600CCA6B8BA8"},
        {"the text ends at its first zero byte", std::string("ab\0cd", 5),
         "187EF4436122D1CC2F40DC2B92F0EBA0"},
    };
    const TMD5 md5;
    for (const auto& c : cases)
        EXPECT_EQ(MD5HexDigest(md5, c.text), c.digest) << c.name;
}

TEST(MD5HexDigest, ALowerCaseDigestNeverMatches) {
    const TMD5 md5;
    // Digests come out in upper case, so a plain comparison with one written in lower case fails
    // although the value is the same.
    EXPECT_NE(MD5HexDigest(md5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(TMD5, PiecesOfAnyLengthGiveTheDigestOfTheWhole) {
    const std::string text(1000, 'a');
    const TMD5 md5;
    // The sizes lie around the block of 64 bytes, so a piece ends before, at and after a block's
    // end; 999 leaves a last piece of one byte.
    for (const size_t piece : {1u, 7u, 63u, 64u, 65u, 999u}) {
        TMD5Context context;
        md5.Init(context);
        for (size_t at = 0; at < text.size(); at += piece)
            md5.Update(context, text.data() + at, std::min(piece, text.size() - at));
        uint8_t digest[16];
        md5.Final(context, digest);
        // The text is that of the "1000 bytes" case above, whose digest begins with CA and ends
        // with A8.
        EXPECT_EQ(digest[0], 0xCA) << piece;
        EXPECT_EQ(digest[15], 0xA8) << piece;
        const TMD5Context wiped{};
        EXPECT_EQ(std::memcmp(&context, &wiped, sizeof context), 0) << "context wiped, " << piece;
    }
}

} // namespace
