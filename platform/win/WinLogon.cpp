/*
 * Turns a checked user name and password into a token, and a token into the file-system identity
 * of the calling thread. LogonUserA runs PAM, looks up the account's ids and seals them in a
 * memory file whose descriptor, plus one, is the handle. ImpersonateLoggedOnUser reads them back
 * and switches the thread after keeping its own groups, which RevertToSelf restores. The effective
 * user and group of the process stay unchanged throughout, so they serve as the ids to return to.
 * Impersonation state is per thread, so a thread must revert for itself.
 */
#include "platform/win/WinLogon.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// What a token holds: the account's user, group and groups, in a memory file.
struct Credentials {
    uid_t User = 0;
    gid_t Group = 0;
    std::vector<gid_t> Groups;
};

// Undoes the plus one that Seal adds: descriptor 0 travels as 1, since a handle of 0 would read as
// null. -1 means no token, which Unseal rejects.
int Descriptor(HANDLE token) {
    if (token == nullptr || token == INVALID_HANDLE_VALUE)
        return -1;
    return static_cast<int>(reinterpret_cast<intptr_t>(token)) - 1;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

struct Conversation {
    std::string User;
    std::string Password;
};

char* Copy(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

int Answer(int count, const pam_message** messages, pam_response** responses, void* data) {
    if (count <= 0 || !messages || !responses)
        return PAM_CONV_ERR;
    const auto* conversation = static_cast<const Conversation*>(data);
    // PAM releases the array and each text with free, hence calloc and malloc; zeroing also leaves
    // a null response for messages that ask nothing.
    auto* answers = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const int style = messages[i]->msg_style;
        if (style == PAM_PROMPT_ECHO_OFF)
            answers[i].resp = Copy(conversation->Password);
        else if (style == PAM_PROMPT_ECHO_ON)
            answers[i].resp = Copy(conversation->User);
    }
    *responses = answers;
    return PAM_SUCCESS;
}

bool IsThisComputer(const std::string& domain) {
    if (domain.empty() || domain == ".")
        return true;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return false;
    std::string host = name;
    // Without a dot, find gives npos and the whole name stays; "desk.lan" is cut to "desk", so the
    // domain "DESK" matches and "desk.lan" does not.
    host.resize(std::min(host.size(), host.find('.')));
    return ::strcasecmp(host.c_str(), domain.c_str()) == 0;
}

DWORD Authenticate(const std::string& user, const std::string& password) {
    Conversation conversation{user, password};
    const pam_conv conv{Answer, &conversation};
    pam_handle_t* pam = nullptr;
    if (::pam_start("kestrova", user.c_str(), &conv, &pam) != PAM_SUCCESS)
        return ERROR_LOGON_FAILURE;
    int status = ::pam_authenticate(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    DWORD error = status == PAM_SUCCESS ? ERROR_SUCCESS : ERROR_LOGON_FAILURE;
    if (status == PAM_SUCCESS) {
        // A right password is not enough: an expired account, say, stops here, with an error that
        // tells it from a wrong password.
        status = ::pam_acct_mgmt(pam, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        if (status != PAM_SUCCESS)
            error = ERROR_ACCOUNT_RESTRICTION;
    }
    ::pam_end(pam, status);
    return error;
}

bool ReadAccount(const std::string& user, Credentials& account) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    account.User = found->pw_uid;
    account.Group = found->pw_gid;
    int count = 64;
    account.Groups.resize(count);
    // Too small a list gives -1 and the needed count: 100 groups against 64 slots grow the list to
    // 100 and ask again. A count that did not grow would repeat forever, so it fails.
    while (::getgrouplist(user.c_str(), account.Group, account.Groups.data(), &count) < 0) {
        if (count <= static_cast<int>(account.Groups.size()) || count > 65536)
            return false;
        account.Groups.resize(count);
    }
    account.Groups.resize(count);
    return true;
}

HANDLE Seal(const Credentials& account) {
    const int fd = ::memfd_create("logon-token", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // User, group and number of groups come first, then the groups: two groups make 5 words, 20
    // bytes, which Unseal reads in the same order.
    std::vector<uint32_t> words{account.User, account.Group,
                                static_cast<uint32_t>(account.Groups.size())};
    words.insert(words.end(), account.Groups.begin(), account.Groups.end());
    const size_t bytes = words.size() * sizeof(uint32_t);
    if (::pwrite(fd, words.data(), bytes, 0) != static_cast<ssize_t>(bytes)) {
        ::close(fd);
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1);
}

bool Unseal(HANDLE token, Credentials& account) {
    const int fd = Descriptor(token);
    uint32_t head[3] = {};
    // Reading at a given offset leaves the file position alone, so one token can be used many
    // times. The group count is bounded before it sizes the buffer.
    if (fd < 0 || ::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        head[2] > 65536)
        return false;
    std::vector<uint32_t> groups(head[2]);
    const ssize_t bytes = static_cast<ssize_t>(groups.size() * sizeof(uint32_t));
    if (bytes && ::pread(fd, groups.data(), bytes, sizeof head) != bytes)
        return false;
    account.User = head[0];
    account.Group = head[1];
    account.Groups.assign(groups.begin(), groups.end());
    return true;
}

// The raw calls change the calling thread only; the C library's wrappers of setgroups
// would change every thread of the process.
bool SwitchThread(uid_t user, gid_t group, const std::vector<gid_t>& groups) {
    // Groups go first: when they are refused, the file-system ids have not been touched yet.
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0)
        return false;
    ::syscall(SYS_setfsgid, group);
    ::syscall(SYS_setfsuid, user);
    // Each call gives the previous value; an invalid id changes nothing and shows the current.
    return static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1))) == user &&
           static_cast<gid_t>(::syscall(SYS_setfsgid, static_cast<gid_t>(-1))) == group;
}

thread_local bool impersonating = false;
thread_local std::vector<gid_t> ownGroups;

} // namespace

BOOL LogonUserA(const std::string& user, const std::string& domain, const std::string& password,
                DWORD logonType, DWORD logonProvider, HANDLE* token) {
    if (token)
        *token = nullptr;
    if (!token || logonType != LOGON32_LOGON_INTERACTIVE ||
        logonProvider != LOGON32_PROVIDER_DEFAULT)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!IsThisComputer(domain))
        return Fail(ERROR_NO_SUCH_DOMAIN);
    // PAM and the account lookup take C strings, which end at the first null: "ann" followed by a
    // null and "x" would be checked as "ann".
    if (user.empty() || user.find('\0') != std::string::npos ||
        password.find('\0') != std::string::npos)
        return Fail(ERROR_LOGON_FAILURE);
    const DWORD error = Authenticate(user, password);
    if (error != ERROR_SUCCESS)
        return Fail(error);
    Credentials account;
    if (!ReadAccount(user, account))
        return Fail(ERROR_LOGON_FAILURE);
    *token = Seal(account);
    return *token ? TRUE : Fail(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL ImpersonateLoggedOnUser(HANDLE token) {
    Credentials account;
    if (!Unseal(token, account))
        return Fail(ERROR_INVALID_HANDLE);
    if (::geteuid() != 0)
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    // Only the first switch keeps the groups: on a second one with no revert between, getgroups
    // would give the impersonated account's, and RevertToSelf would restore those.
    if (!impersonating) {
        const int count = ::getgroups(0, nullptr);
        ownGroups.resize(count > 0 ? count : 0);
        if (count > 0 && ::getgroups(count, ownGroups.data()) != count)
            return Fail(ERROR_ACCESS_DENIED);
    }
    if (!SwitchThread(account.User, account.Group, account.Groups)) {
        SwitchThread(::geteuid(), ::getegid(), ownGroups);
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    }
    impersonating = true;
    return TRUE;
}

BOOL RevertToSelf() {
    if (!impersonating)
        return TRUE;
    if (!SwitchThread(::geteuid(), ::getegid(), ownGroups))
        return Fail(ERROR_ACCESS_DENIED);
    // Cleared only once the switch has succeeded, so a failed revert can be tried again with
    // ownGroups still kept.
    impersonating = false;
    return TRUE;
}
