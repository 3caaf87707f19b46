/*
 * Makes and checks stored password digests in two forms, a salted PBKDF2 one and an older MD5 one.
 * MatchPasswordDigest tries the newer form first and reports a match in the old one separately, so
 * that the caller can tell when to store a new digest. Nothing here writes to storage.
 */
#include "server/KyPasswordDigest.h"

#include "platform/charset/HexDigits.h"
#include "platform/win/WinCrypt.h"
#include "platform/win/WinRandom.h"
#include "server/TMD5.h"

#include <charconv>

namespace {

constexpr size_t kSaltSize = 16;
constexpr size_t kKeySize = 32;
constexpr const char* kPrefix = "$pbkdf2$";

struct StoredDigest {
    int Iterations = 0;
    std::string Salt, Key;
};

bool ParseDigest(const std::string& stored, StoredDigest& digest) {
    const std::string prefix = kPrefix;
    if (stored.compare(0, prefix.size(), prefix) != 0)
        return false;
    const size_t saltAt = stored.find('$', prefix.size());
    // A missing first separator carries npos over to keyAt, so the one test below covers both.
    const size_t keyAt = saltAt == std::string::npos ? saltAt : stored.find('$', saltAt + 1);
    if (keyAt == std::string::npos)
        return false;
    const char* first = stored.data() + prefix.size();
    const char* last = stored.data() + saltAt;
    const auto [end, error] = std::from_chars(first, last, digest.Iterations);
    // The number must fill its whole field, so "1000x" fails at end == last. The range is checked
    // here, before any key is derived with the count.
    return error == std::errc() && end == last && first != last && digest.Iterations >= 1 &&
           digest.Iterations <= kMaxPasswordIterations &&
           LowerHexBytes(stored.substr(saltAt + 1, keyAt - saltAt - 1), digest.Salt) &&
           !digest.Salt.empty() && LowerHexBytes(stored.substr(keyAt + 1), digest.Key) &&
           digest.Key.size() == kKeySize;
}

bool IsOldForm(const std::string& stored) {
    if (stored.size() != 32)
        return false;
    for (const char c : stored)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace

std::string MakePasswordDigest(const std::string& password, int iterations) {
    const std::string salt = RandomByteString(kSaltSize);
    std::string key;
    // Without a salt or a key the result is empty, which IsPasswordDigest does not accept as a
    // digest.
    if (salt.empty() || !DerivePasswordKey(password, salt, iterations, kKeySize, key))
        return {};
    return kPrefix + std::to_string(iterations) + "$" + LowerHexText(salt) + "$" +
           LowerHexText(key);
}

bool IsPasswordDigest(const std::string& stored) {
    StoredDigest digest;
    return ParseDigest(stored, digest) || IsOldForm(stored);
}

PasswordMatch MatchPasswordDigest(const TMD5& md5, const std::string& password,
                                  const std::string& stored) {
    StoredDigest digest;
    if (ParseDigest(stored, digest)) {
        std::string key;
        // The count and salt come from the stored text, so digests made with another iteration
        // count still match.
        return DerivePasswordKey(password, digest.Salt, digest.Iterations, kKeySize, key) &&
                       SecretsEqual(key, digest.Key)
                   ? PasswordMatch::Yes
                   : PasswordMatch::No;
    }
    if (IsOldForm(stored) && SecretsEqual(MD5HexDigest(md5, password), stored))
        return PasswordMatch::YesInOldForm;
    return PasswordMatch::No;
}
