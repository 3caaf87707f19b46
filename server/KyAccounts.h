// The search server's accounts as KyUsers.ini keeps them: users, groups with their rights per
// zone, and the two lists. Each record reads and writes only its own section, so writing one
// account never rewrites another's lines.
#pragma once

#include "kernel/KyClassAdapter.h"
#include "kernel/KyObject.h"

#include <string>
#include <vector>

// Rights of a group on a zone.
inline constexpr int KY_RIGHT_SEARCH = 1;   // FIND, and the zone shown in zone lists
inline constexpr int KY_RIGHT_DOWNLOAD = 2; // GETFILE and GETSTREAM
inline constexpr int KY_RIGHT_DELETE = 4;   // kept as stored; nothing asks for it
inline constexpr int KY_RIGHT_CONTROL = 8;  // the control centre, asked with an empty zone

inline constexpr const char* kAdministratorsGroup = "Administrators";
inline constexpr const char* kAdminUser = "Admin";

// Names with a character that the list lines, section headers, command lines or the digest
// text give a meaning of their own (",", "]", "=", "?", "|", "$", line breaks), and the
// empty name, are refused for new accounts.
bool IsValidAccountName(const std::string& name);

// A password holds no control character (below a blank, or DEL): such a byte cannot be typed
// and would be cut or changed on its way through a form, so it is refused when a password is
// set and at every sign-in.
bool IsValidPassword(const std::string& password);

// Id: the GroupId of the user's group.
class KyUser : public KyObject {
public:
    explicit KyUser(const std::string& name) : KyObject(name) {}

    // [User_<name>]: GroupId, Title (only when the section has one), Password, Enabled.
    void Load(const std::string& file);
    void Save(const std::string& file) const;
    std::string SectionName() const { return "User_" + Name; }

    int Enabled = 1;
    std::string Password; // the stored digest
};

struct KyZoneRights {
    std::string Zone;
    int Rights = 0;
};

// Id: the group's GroupId.
class KyGroup : public KyObject {
public:
    explicit KyGroup(const std::string& name) : KyObject(name) {}

    // Zones compare without regard to case; 0 for a zone not in the list.
    int GetRights(const std::string& zone) const;
    // Only for a zone already in the list.
    void SetRights(const std::string& zone, int rights);
    // Adds the zone when it is missing, then sets its rights; an empty zone name is skipped,
    // so the control-centre right, asked with an empty zone, is never granted by a list.
    void AddZone(const std::string& zone, int rights);

    // [Group_<name>]: GroupId, Title (only when the section has one) and the list
    // "<zone>,<rights>"; entries with an empty zone or rights that are no number are skipped.
    void Load(const std::string& file);
    void Save(const std::string& file) const;
    std::string SectionName() const { return "Group_" + Name; }

    std::vector<KyZoneRights> Zones;
};

// The lists [Users] and [Groups]: one entry per record, "<name>" when its title is empty,
// else "<name>,<flags>,<title>".
class KyUsersAdapter : public KyClassAdapter<KyUser> {
public:
    KyUsersAdapter() : KyClassAdapter<KyUser>("Users") {}
    void Load(const std::string& file);
    void Save(const std::string& file) const;
};

class KyGroupsAdapter : public KyClassAdapter<KyGroup> {
public:
    KyGroupsAdapter() : KyClassAdapter<KyGroup>("Groups") {}
    void Load(const std::string& file);
    void Save(const std::string& file) const;
};
