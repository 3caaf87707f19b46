/*
 * Keeps the server's users and groups in memory, loaded from one ini file, and answers sign-ins
 * and rights checks from there. A sign-in passes the guessing limit, waits for a turn at the
 * digest, has its password compared with no lock held, and reports the outcome back to the limit.
 * A rights check goes from the user to the group whose id the user carries, and from there to the
 * group's rights on the zone. Methods holding the accounts lock call others that take it again, so
 * it has to be a lock its own thread can enter twice.
 */
#include "server/KyUserManager.h"

#include "core/KyUInterface.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyIniUtils.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/TIniFile.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

using Lock = std::lock_guard<TCriticalSection>;

// The file holds every account's digest: the owner's only (mode 0600), made so before any
// digest is written into it, and tightened when it was wider. Each later write keeps the mode.
void KeepFilePrivate(const std::string& file) {
    if (GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES) {
        const HANDLE made = CreateFileA(file, GENERIC_WRITE, 0, CREATE_NEW);
        if (made == INVALID_HANDLE_VALUE)
            return;
        CloseHandle(made);
    }
    // A failure is only logged; the constructor goes on to load the file.
    if (!SetOwnerOnlyAccess(file))
        WriteAppLog("The accounts file " + file + " cannot be made the owner's only");
}

int DigestsAtOnce() {
    // 16 hardware threads give 4 digests at once. 2 give 0, raised to 1, as is the 0 reported when
    // the number is unknown; 512 give 128, cut to 64.
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency() / 4), 1,
                      kMaxDigestsAtOnce);
}

} // namespace

KyUserManager::KyUserManager(const std::string& fileName, KyAccountOptions options)
    : fileName_(fileName), passwordIterations_(options.PasswordIterations),
      digestTurns_(DigestsAtOnce()), digestWait_(options.DigestWait) {
    KeepFilePrivate(fileName_);
    Lock guard(accountsLock_);
    // The list is loaded first, since its records must exist before each can load its own values.
    groups_.Load(fileName_);
    for (int i = 0; i < groups_.Count(); ++i)
        groups_.Get(i)->Load(fileName_);
    users_.Load(fileName_);
    for (int i = 0; i < users_.Count(); ++i)
        users_.Get(i)->Load(fileName_);
    // A stored number that is too low is raised past the ids in use: 3 in the file with groups up
    // to 7 gives 8.
    nextGroupId_ =
        std::max(ReadIniInteger(fileName_, "Groups", "NextGroupId"), GetMaxGroupId() + 1);
    // A file with groups but no users is left as it is, so no Admin appears in it.
    if (users_.Count() == 0 && groups_.Count() == 0)
        CreateDefaults(options.InitialAdminPassword);
}

KyUserManager::~KyUserManager() {
    Lock guard(accountsLock_);
    users_.Save(fileName_);
    SaveGroupsList();
}

void KyUserManager::CreateDefaults(const std::optional<std::string>& adminPassword) {
    auto* group = new KyGroup(kAdministratorsGroup);
    group->Id = TakeNextGroupId();
    group->Title = "Built-in system administrators group";
    group->Save(fileName_);
    groups_.Add(group);
    SaveGroupsList();

    auto* admin = new KyUser(kAdminUser);
    // A user's Id is the id of its group, not a number of its own, so the group has to be made
    // first.
    admin->Id = group->Id;
    admin->Title = "Built-in administrator user";
    admin->Enabled = 1;
    // HashPassword can give an empty string too; a failed digest then ends like a missing password
    // in the branch below.
    admin->Password = adminPassword && IsValidPassword(*adminPassword)
                          ? HashPassword(*adminPassword)
                          : std::string();
    if (admin->Password.empty()) {
        admin->Password = kNoPasswordDigest;
        WriteAppLog("No accounts in " + fileName_ +
                    ": the user Admin has no password yet and nobody can log in. Set one by "
                    "running KySetup with KESTRO_ADMIN_PASSWORD in its environment.");
    }
    admin->Save(fileName_);
    users_.Add(admin);
    users_.Save(fileName_);
}

void KyUserManager::SaveGroupsList() const {
    groups_.Save(fileName_);
    // This has to be the "Groups" section the constructor reads, or the next run would miss the
    // number and could give a deleted group's id again.
    WriteIniInteger(fileName_, groups_.Name, "NextGroupId", nextGroupId_);
}

bool KyUserManager::CheckLogin(const std::string& user, const std::string& password) {
    // No password that could be set holds one; a trailing NUL must not sign in as the rest.
    if (!IsValidPassword(password))
        return false;
    std::string stored;
    bool known = false;
    {
        Lock guard(accountsLock_);
        if (const KyUser* found = users_.Find(user)) {
            known = true;
            // Copied out so that the lock can go before the slow comparison; the record may be
            // changed or deleted meanwhile.
            stored = found->Password;
        }
    }
    if (!known) {
        // The same cost as a real check, so the time taken does not tell which names exist.
        HashPassword(password);
        return false;
    }
    const PasswordMatch match = MatchPasswordDigest(md5_, password, stored);
    if (match == PasswordMatch::No)
        return false;
    if (match == PasswordMatch::YesInOldForm) {
        // The plain password is at hand only now, so an old digest is replaced during a sign-in.
        // If no new digest can be made, the old one stays and the sign-in still passes.
        const std::string upgraded = HashPassword(password);
        Lock guard(accountsLock_);
        KyUser* found = users_.Find(user);
        // Another thread or a dialog may have changed it meanwhile; theirs stands.
        if (!upgraded.empty() && found && found->Password == stored) {
            found->Password = upgraded;
            WriteIniString(fileName_, found->SectionName(), "Password", upgraded);
        }
    }
    return true;
}

KyUserManager::LoginResult KyUserManager::CheckLogin(const std::string& user,
                                                     const std::string& password,
                                                     const std::string& address) {
    // Past this point the attempt is closed by one Withdraw or Finish, and a turn taken by one
    // Give, on the exception path as well. A new way out of this method has to keep both pairs.
    if (!loginLimits_.Begin(user, address))
        return LoginResult::Refused;
    if (!digestTurns_.Take(digestWait_, loginLimits_.HasFailures(address))) {
        loginLimits_.Withdraw(user, address);
        return LoginResult::Busy;
    }
    bool passed = false;
    try {
        passed = CheckLogin(user, password);
    } catch (...) {
        digestTurns_.Give();
        // An exception is booked as a failed attempt, since nothing showed that the password
        // matched.
        loginLimits_.Finish(user, address, false);
        throw;
    }
    // Given back before the outcome is booked, so that a waiting sign-in need not wait for that
    // step.
    digestTurns_.Give();
    loginLimits_.Finish(user, address, passed);
    return passed ? LoginResult::Passed : LoginResult::Failed;
}

bool KyUserManager::CheckRight(const std::string& user, const std::string& zone, int bits) const {
    Lock guard(accountsLock_);
    const KyUser* found = users_.Find(user);
    if (!found || found->Enabled == 0)
        return false;
    // A user in no group carries -1, while TakeNextGroupId gives ids from 1 up, so such a user
    // ends without rights.
    const KyGroup* group = groups_.FindById(found->Id);
    if (!group)
        return false;
    // Enabled administrators pass for whatever zone and bits are asked, before the zone list is
    // looked at.
    if (group->Name == kAdministratorsGroup)
        return true;
    // One shared bit is enough: bits 6 against rights 2 pass, against rights 1 they do not. A
    // caller that needs several rights together has to ask for each.
    return (bits & group->GetRights(zone)) != 0;
}

void KyUserManager::SetGroupRight(const std::string& group, const std::string& zone, int rights) {
    Lock guard(accountsLock_);
    if (KyGroup* found = groups_.Find(group))
        found->AddZone(zone, rights);
}

void KyUserManager::SyncZones(const KyUInterface& ui) {
    TStringList names;
    // Fetched before the accounts lock is taken, so no call into the interface runs under it and
    // the lock order holds.
    ui.GetDataBaseNames(names);
    Lock guard(accountsLock_);
    for (int i = 0; i < groups_.Count(); ++i) {
        KyGroup* group = groups_.Get(i);
        // Entries of zones that are gone leave first, then missing zones come in with rights 0,
        // closed to the group until a right is given. Names are compared without regard to case,
        // so "Docs" listed as "DOCS" keeps its rights.
        std::erase_if(group->Zones, [&](const KyZoneRights& entry) {
            for (int n = 0; n < names.Count(); ++n)
                if (AnsiSameText(names.Strings(n), entry.Zone))
                    return false;
            return true;
        });
        for (int n = 0; n < names.Count(); ++n) {
            const std::string& zone = names.Strings(n);
            const bool listed = std::any_of(
                group->Zones.begin(), group->Zones.end(),
                [&](const KyZoneRights& entry) { return AnsiSameText(entry.Zone, zone); });
            if (!listed)
                group->AddZone(zone, 0);
        }
        group->Save(fileName_);
    }
}

int KyUserManager::GetGroupId(const std::string& group) const {
    Lock guard(accountsLock_);
    const KyGroup* found = groups_.Find(group);
    return found ? found->Id : kNoGroupId;
}

std::string KyUserManager::GetGroupName(int groupId) const {
    Lock guard(accountsLock_);
    const KyGroup* found = groups_.FindById(groupId);
    return found ? found->Name : std::string();
}

int KyUserManager::GetMaxGroupId() const {
    Lock guard(accountsLock_);
    // With no groups this stays 0, which makes the first id 1.
    int highest = 0;
    for (int i = 0; i < groups_.Count(); ++i)
        highest = std::max(highest, groups_.Get(i)->Id);
    return highest;
}

KyUser* KyUserManager::FindUser(const std::string& name) const {
    Lock guard(accountsLock_);
    return users_.Find(name);
}

KyGroup* KyUserManager::FindGroup(const std::string& name) const {
    Lock guard(accountsLock_);
    return groups_.Find(name);
}

void KyUserManager::GetGroupNames(TStringList& names) const {
    Lock guard(accountsLock_);
    for (int i = 0; i < groups_.Count(); ++i)
        names.Add(groups_.Get(i)->Name);
}

// Two digests of one password differ by their salt, so a password is tested with
// MatchPasswordDigest, not by hashing it again and comparing.
std::string KyUserManager::HashPassword(const std::string& password) const {
    return MakePasswordDigest(password, passwordIterations_);
}

int KyUserManager::TakeNextGroupId() {
    Lock guard(accountsLock_);
    // With 5 remembered and 7 the highest id in use, this gives 8 and keeps 9. The new number
    // reaches the file only through SaveGroupsList, which the caller has to run afterwards.
    nextGroupId_ = std::max(nextGroupId_, GetMaxGroupId() + 1);
    return nextGroupId_++;
}

KyGroup* KyUserManager::CreateGroup(const std::string& name, const std::string& title) {
    // A line break in the title would split its line in the ini file, and the rest could be read
    // back as another key or section.
    if (!IsValidAccountName(name) || title.find_first_of("\r\n") != std::string::npos)
        return nullptr;
    Lock guard(accountsLock_);
    if (groups_.Find(name))
        return nullptr;
    auto* group = new KyGroup(name);
    group->Id = TakeNextGroupId();
    group->Title = title;
    // Written before the list names the group, so a stop in between leaves an unlisted section and
    // not a listed group without values.
    group->Save(fileName_);
    groups_.Add(group);
    SaveGroupsList();
    return group;
}

bool KyUserManager::RemoveGroup(const std::string& name) {
    Lock guard(accountsLock_);
    for (int i = 0; i < groups_.Count(); ++i)
        if (groups_.Get(i)->Name == name) {
            // Id and section name are copied while the record is still in the list; both are
            // needed after the delete.
            const int id = groups_.Get(i)->Id;
            const std::string section = groups_.Get(i)->SectionName();
            groups_.Delete(i);
            // The list goes first, so a stop before the erase leaves only a section no list names.
            SaveGroupsList();
            TIniFile(fileName_).EraseSection(section);
            // Its members are left in no group, in memory and in the file, so that nothing
            // of the group is read back or taken for another group's.
            for (int u = 0; u < users_.Count(); ++u)
                if (KyUser* user = users_.Get(u); user->Id == id) {
                    user->Id = kNoGroupId;
                    user->Save(fileName_);
                }
            return true;
        }
    return false;
}

std::vector<std::string> KyUserManager::GetGroupMembers(const std::string& group) const {
    Lock guard(accountsLock_);
    std::vector<std::string> names;
    const KyGroup* found = groups_.Find(group);
    // An unknown group ends the loop before its first step and gives an empty list.
    for (int i = 0; found && i < users_.Count(); ++i)
        if (users_.Get(i)->Id == found->Id)
            names.push_back(users_.Get(i)->Name);
    return names;
}

bool KyUserManager::SetPassword(const std::string& user, const std::string& password) {
    if (!IsValidPassword(password))
        return false;
    // Computed before the lock is taken, even for a name that proves unknown, so that other
    // threads are not held up by it.
    const std::string digest = HashPassword(password);
    if (digest.empty())
        return false;
    Lock guard(accountsLock_);
    KyUser* found = users_.Find(user);
    if (!found)
        return false;
    found->Password = digest;
    // A false from here concerns the file alone: the new digest already counts in memory.
    return TIniFile(fileName_).WriteString(found->SectionName(), "Password", digest);
}

bool KyUserManager::HasPassword(const std::string& user) const {
    Lock guard(accountsLock_);
    const KyUser* found = users_.Find(user);
    // The form of the stored value decides, so an Admin left with kNoPasswordDigest counts as
    // having no password.
    return found && IsPasswordDigest(found->Password);
}
