// The user manager's part on the control centre's Users page: the groups and users views and
// the add, edit and delete operations behind the account dialogs. Every change of a record or
// list takes the accounts lock for that step only, never while a dialog is open; the group
// dialog works on a copy, so connection threads never read a group half edited.
#include "server/KyUserManager.h"

#include "core/LanguageTexts.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/TImageList.h"
#include "platform/vcl/TListView.h"
#include "platform/win/MessageSink.h"
#include "server/KySessions.h"
#include "ui/AccountDialogParts.h"
#include "ui/LangFormat.h"
#include "ui/TFormGroup.h"
#include "ui/TFormUser.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using Lock = std::lock_guard<TCriticalSection>;

// The groups view's first row lists every user; it is told apart by its place, since its
// text is a language's and a group may bear any name.
bool IsAllItemsRow(TListView* view, const TListItem* row) {
    return row && row == view->Items()->Item(0);
}

// Image 0 an enabled user, image 1 a disabled one.
TImageList& UserImages() {
    static TImageList images = [] {
        TImageList list;
        AddProgramIcon(list, "personal.png");
        AddProgramIcon(list, "personal.png", true);
        return list;
    }();
    return images;
}

// The caption of the view's selected row; none, after the message, when no row is selected.
std::optional<std::string> SelectedName(const TListView* view, const char* mustBeSelected) {
    if (const TListItem* row = view->Selected())
        return row->Caption();
    ShowMessage(GetLangString(mustBeSelected));
    return std::nullopt;
}

// The selected group a person may change; none, after the message where one is due, for no
// row, the row of all users and the Administrators group.
std::optional<std::string> ChangeableGroup(TListView* view, const char* refusal) {
    std::optional<std::string> name = SelectedName(view, "QKY_MSG_GroupMustBeSelected");
    if (!name || IsAllItemsRow(view, view->Selected()))
        return std::nullopt;
    if (*name == kAdministratorsGroup) {
        ShowMessage(FormatLangString(refusal, kAdministratorsGroup));
        return std::nullopt;
    }
    return name;
}

bool Confirm(const std::string& text) {
    return MessageBoxA(nullptr, text, GetLangString("MAIN_Fcaption"),
                       MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

} // namespace

void KyUserManager::SetDialogs(TFormUser* userForm, TFormGroup* groupForm,
                               std::function<void(TStringList& names)> zoneNames) {
    userForm_ = userForm;
    groupForm_ = groupForm;
    zoneNames_ = std::move(zoneNames);
}

void KyUserManager::SetListViews(TListView* users, TListView* groups) {
    usersView_ = users;
    groupsView_ = groups;
    listViewMode_ = users && groups;
    if (!listViewMode_)
        return;
    if (!usersView_->SmallImages())
        usersView_->SetSmallImages(&UserImages());
    RefreshLists();
}

void KyUserManager::FillGroupList() {
    groupsView_->Items()->Clear();
    groupsView_->Items()->Add()->SetCaption(GetLangString("INFO_AllItems"));
    Lock guard(accountsLock_);
    for (int i = 0; i < groups_.Count(); ++i) {
        const KyGroup* group = groups_.Get(i);
        TListItem* row = groupsView_->Items()->Add();
        row->SetCaption(group->Name);
        row->SubItems()->Add(group->Title);
    }
}

void KyUserManager::FillUserList(const std::string& groupFilter) {
    usersView_->Items()->Clear();
    Lock guard(accountsLock_);
    for (int i = 0; i < users_.Count(); ++i) {
        const KyUser* user = users_.Get(i);
        const KyGroup* group = groups_.FindById(user->Id);
        const std::string groupName = group ? group->Name : std::string();
        if (!groupFilter.empty() && groupFilter != groupName)
            continue;
        TListItem* row = usersView_->Items()->Add();
        row->SetCaption(user->Name);
        row->SubItems()->Add(user->Title);
        row->SubItems()->Add(groupName);
        row->SetImageIndex(user->Enabled ? 0 : 1);
    }
}

void KyUserManager::RefreshLists() {
    if (!listViewMode_)
        return;
    if (const TListItem* row = groupsView_->Selected()) {
        groupFilter_ = IsAllItemsRow(groupsView_, row) ? std::string() : row->Caption();
        FillUserList(groupFilter_);
        return;
    }
    FillGroupList();
    groupFilter_.clear();
    FillUserList(groupFilter_);
    groupsView_->SetSelected(groupsView_->Items()->Item(0));
}

void KyUserManager::SelectGroupRow(const std::string& name) {
    for (int i = 1; i < groupsView_->Items()->Count(); ++i) {
        TListItem* row = groupsView_->Items()->Item(i);
        if (row->Caption().rfind(name, 0) == 0) {
            // The filter first: selecting runs the view's handler, which refills from it.
            groupFilter_ = row->Caption();
            groupsView_->SetSelected(row);
            groupsView_->SetItemFocused(row);
            row->MakeVisible();
            return;
        }
    }
}

void KyUserManager::SelectGroup(const std::string& name) {
    if (!listViewMode_)
        return;
    FillGroupList();
    FillUserList(name);
    SelectGroupRow(name);
}

void KyUserManager::ShowGroupUsers(const std::string& name) {
    if (!listViewMode_)
        return;
    FillUserList(name);
    SelectGroupRow(name);
}

bool KyUserManager::AddUser() {
    if (!listViewMode_ || !userForm_)
        return false;
    TFormUser& form = *userForm_;
    form.UserName.clear();
    form.Title.clear();
    form.Password.clear();
    form.UserEnabled = true;
    form.KeepEmptyPassword = false;
    form.GroupsBox->SetEnabled(true);
    form.cbEnabled->SetEnabled(true);
    form.GroupName = groupFilter_;
    form.GroupNames.Clear();
    GetGroupNames(form.GroupNames);
    if (form.ShowModal() != mrOk)
        return false;
    if (FindUser(form.UserName)) {
        ShowMessage(FormatLangString("QKY_MSG_UserAlreadyExists", form.UserName));
        return false;
    }
    auto* user = new KyUser(form.UserName);
    user->Id = GetGroupId(form.GroupName);
    user->Title = form.Title;
    user->Password = HashPassword(form.Password);
    user->Enabled = form.UserEnabled ? 1 : 0;
    {
        Lock guard(accountsLock_);
        // Another path may have made it while the dialog was open.
        if (user->Password.empty() || users_.Find(user->Name)) {
            delete user;
            return false;
        }
        user->Save(fileName_);
        users_.Add(user);
        users_.Save(fileName_);
    }
    ShowGroupUsers(form.GroupName);
    return true;
}

bool KyUserManager::EditUser() {
    if (!listViewMode_ || !userForm_)
        return false;
    const std::optional<std::string> selected =
        SelectedName(usersView_, "QKY_MSG_UserMustBeSelected");
    if (!selected)
        return false;
    TFormUser& form = *userForm_;
    const std::string& name = *selected;
    {
        Lock guard(accountsLock_);
        const KyUser* user = users_.Find(name);
        if (!user)
            return false;
        form.UserName = user->Name;
        form.Title = user->Title;
        form.UserEnabled = user->Enabled != 0;
        const KyGroup* group = groups_.FindById(user->Id);
        form.GroupName = group ? group->Name : std::string();
    }
    // The stored digest never reaches a control: empty boxes keep it.
    form.Password.clear();
    form.KeepEmptyPassword = true;
    const bool admin = name == kAdminUser;
    form.GroupsBox->SetEnabled(!admin);
    form.cbEnabled->SetEnabled(!admin);
    form.GroupNames.Clear();
    GetGroupNames(form.GroupNames);
    if (form.ShowModal() != mrOk)
        return false;
    const std::string digest = form.Password.empty() ? std::string() : HashPassword(form.Password);
    const int groupId = GetGroupId(form.GroupName);
    bool endSessions = false;
    {
        Lock guard(accountsLock_);
        KyUser* user = users_.Find(name);
        if (!user)
            return false;
        if (!digest.empty())
            user->Password = digest;
        user->Id = groupId;
        user->Title = form.Title;
        endSessions = !digest.empty() || (user->Enabled && !form.UserEnabled);
        user->Enabled = form.UserEnabled ? 1 : 0;
        user->Save(fileName_);
        // The list line carries the title too.
        users_.Save(fileName_);
    }
    // Sessions opened with the old password, or by an account now switched off, end here.
    if (endSessions)
        DeleteUserSessions(name);
    ShowGroupUsers(form.GroupName);
    return true;
}

bool KyUserManager::DeleteUser() {
    if (!listViewMode_)
        return false;
    const std::optional<std::string> selected =
        SelectedName(usersView_, "QKY_MSG_UserMustBeSelected");
    if (!selected)
        return false;
    const std::string& name = *selected;
    if (name == kAdminUser) {
        ShowMessage(FormatLangString("QKY_MSG_UnableToDeleteUser", kAdminUser));
        return false;
    }
    if (!Confirm(FormatLangString("QKY_MSG_ConfirmDeleteUser", name)))
        return false;
    std::string groupName;
    {
        Lock guard(accountsLock_);
        int index = -1;
        for (int i = 0; i < users_.Count(); ++i)
            if (users_.Get(i)->Name == name)
                index = i;
        if (index < 0)
            return false;
        if (const KyGroup* group = groups_.FindById(users_.Get(index)->Id))
            groupName = group->Name;
        users_.Delete(index);
        users_.Save(fileName_);
    }
    DeleteUserSessions(name);
    ShowGroupUsers(groupName);
    return true;
}

bool KyUserManager::AddGroup() {
    if (!listViewMode_ || !groupForm_ || !zoneNames_)
        return false;
    TFormGroup& form = *groupForm_;
    form.BaseNames.Clear();
    zoneNames_(form.BaseNames);
    KyGroup group("");
    for (int i = 0; i < form.BaseNames.Count(); ++i)
        group.AddZone(form.BaseNames.Strings(i), 0);
    form.Group = &group;
    const bool accepted = form.ShowModal() == mrOk;
    form.Group = nullptr;
    if (!accepted)
        return false;
    if (FindGroup(group.Name)) {
        ShowMessage(FormatLangString("QKY_MSG_GroupAlreadyExists", group.Name));
        return false;
    }
    {
        Lock guard(accountsLock_);
        if (groups_.Find(group.Name))
            return false;
        auto* added = new KyGroup(group);
        added->Id = TakeNextGroupId();
        added->Save(fileName_);
        groups_.Add(added);
        SaveGroupsList();
    }
    SelectGroup(group.Name);
    return true;
}

bool KyUserManager::EditGroup() {
    if (!listViewMode_ || !groupForm_ || !zoneNames_)
        return false;
    const std::optional<std::string> selected =
        ChangeableGroup(groupsView_, "QKY_MSG_UnableToEditGroup");
    if (!selected)
        return false;
    const std::string& name = *selected;
    TFormGroup& form = *groupForm_;
    form.BaseNames.Clear();
    zoneNames_(form.BaseNames);
    KyGroup copy("");
    {
        Lock guard(accountsLock_);
        const KyGroup* group = groups_.Find(name);
        if (!group)
            return false;
        copy = *group;
    }
    // A zone made since the group was last brought in line can be ticked too.
    for (int i = 0; i < form.BaseNames.Count(); ++i)
        copy.AddZone(form.BaseNames.Strings(i), copy.GetRights(form.BaseNames.Strings(i)));
    form.Group = &copy;
    const bool accepted = form.ShowModal() == mrOk;
    form.Group = nullptr;
    {
        Lock guard(accountsLock_);
        KyGroup* group = groups_.Find(name);
        if (!group)
            return false;
        if (!accepted) {
            // What the file holds stands, whatever the dialog did.
            group->Load(fileName_);
            return false;
        }
        group->Title = copy.Title;
        group->Zones = copy.Zones;
        group->Save(fileName_);
        SaveGroupsList();
    }
    SelectGroup(name);
    return true;
}

bool KyUserManager::DeleteGroup() {
    if (!listViewMode_)
        return false;
    const std::optional<std::string> selected =
        ChangeableGroup(groupsView_, "QKY_MSG_UnableToDeleteGroup");
    if (!selected)
        return false;
    const std::string& name = *selected;
    // Whoever the group holds is named: they are left in no group, with no rights.
    const std::vector<std::string> members = GetGroupMembers(name);
    std::string memberList;
    for (const std::string& member : members)
        memberList += (memberList.empty() ? "" : ", ") + member;
    if (!Confirm(members.empty()
                     ? FormatLangString("QKY_MSG_ConfirmDeleteGroup", name)
                     : FormatLangString("QKY_MSG_ConfirmDeleteGroupMembers", {name, memberList})))
        return false;
    if (!RemoveGroup(name))
        return false;
    FillGroupList();
    groupFilter_.clear();
    FillUserList(groupFilter_);
    groupsView_->SetSelected(groupsView_->Items()->Item(0));
    groupsView_->SetFocus();
    return true;
}
