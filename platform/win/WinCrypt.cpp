/*
 * Seals text with AES-256-GCM and opens it again, both under the one key that MachineKey reads
 * from disk on each call. A sealed text is the hexadecimal form of magic, nonce, encrypted body
 * and tag, and CryptUnprotectData cuts it apart by the same size constants that CryptProtectData
 * joined it with. Changing a constant or the order therefore makes stored texts unreadable, and so
 * does losing the key file. Password digests and the comparison of secrets stand apart and use no
 * machine key.
 */
#include "platform/win/WinCrypt.h"

#include "platform/charset/HexDigits.h"
#include "platform/win/WinRegistry.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr char kMagic[] = "KYP1";
// Leaves out the terminating zero of kMagic.
constexpr size_t kMagicSize = 4;

// Keeps the threads of this process from making the key side by side; between processes, link
// settles it.
std::mutex keyLock;

// The end of the file before size bytes counts as a failure, so a true result means the buffer is
// full.
bool ReadAll(int fd, unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, data + done, size - done);
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// The machine key: read from its file, or made once. The file is written under a temporary
// name with mode 0600 and linked into place, so a reader never sees half a key and two
// processes end with the same one.
bool MachineKey(unsigned char key[kKeySize]) {
    std::lock_guard<std::mutex> guard(keyLock);
    const std::string folder = RegistryFolder();
    const std::string path = folder + "/machine.key";
    // The first pass may find no file and make one; the second reads back whatever now bears the
    // name. The key handed out thus comes from the file, even when another process was quicker.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            struct stat info {};
            // The file must be a regular one of exactly 32 bytes, owned by the effective user and
            // closed to group and others: mode 0600 passes, 0640 does not. A file that does not
            // fit makes the call fail and is never replaced, since a new key could not open what
            // the old one sealed.
            const bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                            info.st_uid == geteuid() && (info.st_mode & 077) == 0 &&
                            info.st_size == static_cast<off_t>(kKeySize) &&
                            ReadAll(fd, key, kKeySize);
            close(fd);
            return ok;
        }
        // Only a missing file leads to a new key; a refused open, or a symbolic link at that name,
        // ends the call.
        if (errno != ENOENT)
            return false;
        // The result is ignored because the folder usually exists; if it could not be made,
        // mkstemp fails next.
        mkdir(folder.c_str(), 0700);
        std::string temporary = folder + "/.machine.key.XXXXXX";
        const int out = mkstemp(temporary.data());
        if (out < 0)
            return false;
        unsigned char fresh[kKeySize];
        // Flushed before link gives it the final name, so that name does not come to stand for a
        // key still missing from the disk.
        const bool written = fchmod(out, 0600) == 0 && RAND_bytes(fresh, kKeySize) == 1 &&
                             WriteAll(out, fresh, kKeySize) && fsync(out) == 0;
        close(out);
        // link refuses to replace a key another process made meanwhile; that one wins.
        if (written)
            link(temporary.c_str(), path.c_str());
        unlink(temporary.c_str());
        if (!written)
            return false;
    }
    return false;
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

BOOL CryptProtectData(const std::string& plain, std::string& sealed, DWORD) {
    sealed.clear();
    unsigned char key[kKeySize];
    unsigned char nonce[kNonceSize];
    // The nonce must be new for each sealing, as GCM loses its protection when one repeats under
    // the same key. Sealing the same text twice thus gives different results.
    if (!MachineKey(key) || RAND_bytes(nonce, kNonceSize) != 1)
        return FALSE;
    Cipher context(EVP_CIPHER_CTX_new());
    std::string body(plain.size(), '\0');
    unsigned char tag[kTagSize];
    int length = 0, tail = 0;
    // GCM adds no padding, so body is as long as plain and EncryptFinal writes nothing into tag.
    // The tag exists only after that call, which is why it is fetched last.
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(body.data()), &length,
                          Bytes(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), tag, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
        return FALSE;
    // A plain text of 5 bytes gives 4 + 12 + 5 + 16 = 37 bytes, or 74 hexadecimal digits.
    const std::string raw = std::string(kMagic, kMagicSize) +
                            std::string(reinterpret_cast<char*>(nonce), kNonceSize) + body +
                            std::string(reinterpret_cast<char*>(tag), kTagSize);
    sealed = LowerHexText(raw);
    return TRUE;
}

BOOL CryptUnprotectData(const std::string& sealed, std::string& plain, DWORD) {
    plain.clear();
    std::string raw;
    // 32 bytes is the least possible, the sealed form of an empty text. This check also keeps the
    // bodySize subtraction below from wrapping around.
    if (!LowerHexBytes(sealed, raw) || raw.size() < kMagicSize + kNonceSize + kTagSize ||
        raw.compare(0, kMagicSize, kMagic) != 0)
        return FALSE;
    unsigned char key[kKeySize];
    if (!MachineKey(key))
        return FALSE;
    const std::string nonce = raw.substr(kMagicSize, kNonceSize);
    const size_t bodySize = raw.size() - kMagicSize - kNonceSize - kTagSize;
    const std::string body = raw.substr(kMagicSize + kNonceSize, bodySize);
    std::string tag = raw.substr(raw.size() - kTagSize);
    std::string result(bodySize, '\0');
    Cipher context(EVP_CIPHER_CTX_new());
    int length = 0, tail = 0;
    // DecryptUpdate already yields bytes, but only DecryptFinal compares the tag, which has to be
    // set before it.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, Bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(result.data()), &length,
                          Bytes(body), static_cast<int>(body.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(tag.data()), &tail) !=
            1)
        return FALSE;
    // Handed over only after the tag matched, so altered text never reaches the caller.
    plain = result;
    return TRUE;
}

// The digest depends on the salt, iterations and keySize too, so a later comparison needs the same
// three values again.
bool DerivePasswordKey(const std::string& password, const std::string& salt, int iterations,
                       size_t keySize, std::string& key) {
    key.assign(keySize, '\0');
    if (iterations < 1 || PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                            Bytes(salt), static_cast<int>(salt.size()), iterations,
                                            EVP_sha256(), static_cast<int>(keySize),
                                            reinterpret_cast<unsigned char*>(key.data())) != 1) {
        key.clear();
        return false;
    }
    return true;
}

bool SecretsEqual(const std::string& a, const std::string& b) {
    // The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
