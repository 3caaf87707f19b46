// The one keeper of the server's accounts: reads KyUsers.ini once at construction, answers
// the login and rights checks of the connection threads, and writes back only the sections
// and lists an operation changed. The accounts lock guards every step on the lists and
// records; it is taken after the query lock, never before it, and never held while a
// password digest is computed.
#pragma once

#include "platform/vcl/TCriticalSection.h"
#include "server/KyAccounts.h"
#include "server/KyDigestTurns.h"
#include "server/KyLoginLimits.h"
#include "server/KyPasswordDigest.h"
#include "server/TMD5.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class KyUInterface;
class TFormGroup;
class TFormUser;
class TListView;
class TStringList;

inline constexpr int kMaxDigestsAtOnce = 64;
// The GroupId of a user in no group: the id GetGroupId gives an unknown group.
inline constexpr int kNoGroupId = -1;

struct KyAccountOptions {
    // The cost of each new digest; tests lower it.
    int PasswordIterations = kPasswordIterations;
    // How long a sign-in waits, in order, for its turn at the digest before it is refused as
    // busy: a command's wait for its place.
    std::chrono::milliseconds DigestWait{5000};
    // Admin's password when the file holds no accounts. None (or one with a control
    // character): Admin gets a value no password matches, and the program log says how to set
    // one.
    std::optional<std::string> InitialAdminPassword;
};

class KyUserManager {
public:
    explicit KyUserManager(const std::string& fileName, KyAccountOptions options = {});
    // Writes the [Users] and [Groups] lists.
    ~KyUserManager();
    KyUserManager(const KyUserManager&) = delete;
    KyUserManager& operator=(const KyUserManager&) = delete;

    // The user exists and the password matches its digest (Enabled is not looked at: a
    // disabled user logs in and then passes no rights check). A digest in the old MD5 form
    // that matches is replaced by the new form in the user's section. The digest is computed
    // with no lock held; unknown names cost the same.
    bool CheckLogin(const std::string& user, const std::string& password);
    enum class LoginResult { Passed, Failed, Refused, Busy };
    // A sign-in from a client address, under the guessing limit of KyLoginLimits: Refused,
    // at once and without a digest, while the name or the address is over its budget. A
    // quarter of the processors at most (one at least) compute such digests at once, the
    // other sign-ins waiting their turn in order, so a flood of them leaves the searches
    // their share; Busy, with no digest and nothing spent of a budget, when no turn came
    // within DigestWait.
    LoginResult CheckLogin(const std::string& user, const std::string& password,
                           const std::string& address);
    bool CheckRight(const std::string& user, const std::string& zone, int bits) const;

    // Adds the zone when missing; nothing is written (SyncZones writes it).
    void SetGroupRight(const std::string& group, const std::string& zone, int rights);
    // Every group's zone list brought in line with the zones, and every group section written.
    void SyncZones(const KyUInterface& ui);

    int GetGroupId(const std::string& group) const;
    std::string GetGroupName(int groupId) const;
    int GetMaxGroupId() const;
    KyUser* FindUser(const std::string& name) const;
    KyGroup* FindGroup(const std::string& name) const;
    void GetGroupNames(TStringList& names) const;
    // A new salted digest of the password in the stored form.
    std::string HashPassword(const std::string& password) const;

    // Id for a new group: never one a group had before, even a deleted one (the [Groups]
    // value NextGroupId remembers it across runs).
    int TakeNextGroupId();
    // A new group with no zones, its section and the [Groups] list written; none when the
    // name is refused or taken.
    KyGroup* CreateGroup(const std::string& name, const std::string& title);
    // Out of the list and the [Groups] list written, its section erased, and its members
    // left in no group (kNoGroupId), their sections written.
    bool RemoveGroup(const std::string& name);
    // The names of the group's users, in list order.
    std::vector<std::string> GetGroupMembers(const std::string& group) const;
    // The user's password replaced by a new digest, its section written; false, nothing
    // changed, for a password with a control character.
    bool SetPassword(const std::string& user, const std::string& password);
    // False for an unknown user and for one that no password can log in to.
    bool HasPassword(const std::string& user) const;

    const std::string& FileName() const { return fileName_; }

    // The control centre's Users page, built with the forms (ui/KyUserManagerViews.cpp). The
    // dialogs are not owned; zoneNames gives the zones a group may have rights on.
    void SetDialogs(TFormUser* userForm, TFormGroup* groupForm,
                    std::function<void(TStringList& names)> zoneNames);
    // Keeps the views (not owned), switches list-view mode on and fills them. Until then every
    // account operation below does nothing and gives false.
    void SetListViews(TListView* users, TListView* groups);
    void FillGroupList();
    // An empty filter lists every user.
    void FillUserList(const std::string& groupFilter);
    // After the groups view's selection changed.
    void RefreshLists();
    void SelectGroup(const std::string& name);
    void ShowGroupUsers(const std::string& name);
    // Each true when something changed.
    bool AddUser();
    bool EditUser();
    bool DeleteUser();
    bool AddGroup();
    bool EditGroup();
    bool DeleteGroup();

private:
    void CreateDefaults(const std::optional<std::string>& adminPassword);
    void SaveGroupsList() const;

    std::string fileName_;
    TMD5 md5_;
    KyUsersAdapter users_;
    KyGroupsAdapter groups_;
    int passwordIterations_;
    int nextGroupId_ = 1;
    KyLoginLimits loginLimits_;
    KyDigestTurns digestTurns_;
    std::chrono::milliseconds digestWait_;
    mutable TCriticalSection accountsLock_;

    // The Users page.
    void SelectGroupRow(const std::string& name);
    TFormUser* userForm_ = nullptr;
    TFormGroup* groupForm_ = nullptr;
    std::function<void(TStringList& names)> zoneNames_;
    TListView* usersView_ = nullptr;
    TListView* groupsView_ = nullptr;
    bool listViewMode_ = false;
    std::string groupFilter_;
};
