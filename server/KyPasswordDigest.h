// The stored form of an account password: "$pbkdf2$<iterations>$<salt>$<key>", salt (16
// bytes) and key (32 bytes of PBKDF2-HMAC-SHA256) in lower-case hexadecimal. Files written
// before it hold 32 upper-case hex digits of MD5, which still match until the next login
// stores the new form.
#pragma once

#include <string>

class TMD5;

// About 50 ms of one core here; each check costs what the stored digest says.
inline constexpr int kPasswordIterations = 200000;
// A hand-edited count above this is refused rather than let one login take minutes.
inline constexpr int kMaxPasswordIterations = 10000000;
// What an account gets that nobody may log in to: no password's digest equals it.
inline constexpr const char* kNoPasswordDigest = "!no-password-set";

// Empty only when the system gives no randomness for the salt.
std::string MakePasswordDigest(const std::string& password, int iterations);

// Whether the stored value is a digest of either form, which some password may match.
bool IsPasswordDigest(const std::string& stored);

enum class PasswordMatch { No, Yes, YesInOldForm };
// Compares in constant time; a stored value of neither form matches no password.
PasswordMatch MatchPasswordDigest(const TMD5& md5, const std::string& password,
                                  const std::string& stored);
