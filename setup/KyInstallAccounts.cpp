/*
 * Leaves the accounts file alone when its Admin has a password; otherwise it picks one, has
 * KyUserManager store it in the new or existing file, and announces it last. An empty result of
 * AdminPassword means failure and ends the step before anything is written. Because the
 * announcement follows the check of stored, no password is shown after a failed write.
 */
#include "setup/KyInstallAccounts.h"

#include "kernel/Appdef.h"
#include "kernel/KyIniUtils.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/Console.h"
#include "platform/win/WinEnvironment.h"
#include "platform/win/WinRandom.h"
#include "server/KyUserManager.h"

#include <string>

namespace {

constexpr const char* kPasswordVariable = "KESTRO_ADMIN_PASSWORD";

// 16 characters of 57 that cannot be mistaken for each other (no 0, O, 1, l, I): 93 bits.
std::string RandomPassword() {
    static const std::string alphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    // With 57 characters, 256 % 57 is 28 and the limit is 228, four full rounds of the alphabet:
    // byte 57 gives the first character again, byte 227 the last, and 228 to 255 are dropped.
    const size_t limit = 256 - 256 % alphabet.size(); // bytes at or above it would bias
    std::string password;
    // The limit can drop bytes of a draw, so drawing goes on until 16 characters are reached.
    while (password.size() < 16) {
        const std::string bytes = RandomByteString(32);
        if (bytes.empty())
            return {};
        for (const unsigned char byte : bytes)
            if (byte < limit && password.size() < 16)
                password += alphabet[byte % alphabet.size()];
    }
    return password;
}

// The password from the environment, or a random one that is then shown; empty when no
// randomness could be had.
std::string AdminPassword(bool& shown) {
    std::string password;
    // A variable that is set but empty counts as not set.
    shown = !GetEnvironmentVariableA(kPasswordVariable, password) || password.empty();
    if (shown)
        password = RandomPassword();
    return password;
}

// A password that came from the environment is not printed; the line names its variable instead.
void TellPassword(bool shown, const std::string& password, const std::string& file) {
    if (shown)
        WriteConsoleLine("The user Admin of " + file + " has the password " + password +
                         " (shown only now; set " + kPasswordVariable + " to choose one)");
    else
        WriteConsoleLine("The user Admin of " + file + " has the password of " + kPasswordVariable);
}

} // namespace

bool InstallAccounts() {
    const std::string file = ProgramDir + "\\KyUsers.ini";
    const bool exists = FileExists(file);
    if (exists && ReadIniString(file, "User_Admin", "Password") != kNoPasswordDigest) {
        WriteConsoleLine("Accounts kept: " + file);
        return true;
    }
    bool shown = false;
    const std::string password = AdminPassword(shown);
    if (password.empty()) {
        WriteErrorLine("KySetup: no random password could be made for " + file);
        return false;
    }
    if (!IsValidPassword(password)) {
        WriteErrorLine(std::string("KySetup: ") + kPasswordVariable +
                       " holds a control character, which no sign-in form can send; choose "
                       "another password");
        return false;
    }
    bool stored = false;
    // An existing file gets the password through SetPassword; a new one takes it as the initial
    // password, and HasPassword then tells whether it is there.
    if (exists) {
        KyUserManager manager(file);
        stored = manager.SetPassword(kAdminUser, password);
    } else {
        KyAccountOptions options;
        options.InitialAdminPassword = password;
        KyUserManager manager(file, options);
        stored = manager.HasPassword(kAdminUser);
    }
    if (!stored) {
        WriteErrorLine("KySetup: cannot write the accounts file " + file);
        return false;
    }
    TellPassword(shown, password, file);
    return true;
}
