// The pop-up menus of the account lists and of the document-type list: the account items run
// the user manager's commands, editing and deleting only while a row is selected; the type
// items are bound by the type manager when a zone's types show; the folder item removes a
// marked folder from a zone.
#include "platform/vcl/Menus.h"
#include "platform/vcl/TListView.h"
#include "platform/vcl/TTreeView.h"
#include "server/KyUserManager.h"
#include "ui/TFMain.h"

void TFMain::BuildPopupMenus() {
    auto menu = [this](const char* name, TListView* list) {
        auto* made = new TPopupMenu(this);
        made->Name = name;
        list->SetPopupMenu(made);
        return made;
    };
    auto item = [this](TPopupMenu* parent, const char* name, const std::string& caption,
                       bool (KyUserManager::*operation)()) {
        auto* made = new TMenuItem(this);
        made->Name = name;
        made->SetCaption(caption);
        if (operation)
            made->OnClick = [this, operation](TObject*) {
                if (UserManager)
                    (UserManager.get()->*operation)();
            };
        parent->Items()->Add(made);
        return made;
    };
    pmUsers = menu("pmUsers", UsersList);
    AddNewUser1 = item(pmUsers, "AddNewUser1", "&Add New User", &KyUserManager::AddUser);
    EditUser2 = item(pmUsers, "EditUser2", "&Edit User", &KyUserManager::EditUser);
    DeleteUser2 = item(pmUsers, "DeleteUser2", "&Delete User", &KyUserManager::DeleteUser);
    pmUsers->OnPopup = [this](TObject*) {
        const bool chosen = UsersList->Selected() != nullptr;
        EditUser2->SetEnabled(chosen);
        DeleteUser2->SetEnabled(chosen);
    };

    pmGroups = menu("pmGroups", GroupsList);
    Add1 = item(pmGroups, "Add1", "Add Group", &KyUserManager::AddGroup);
    Edit1 = item(pmGroups, "Edit1", "&Edit Group", &KyUserManager::EditGroup);
    Delete2 = item(pmGroups, "Delete2", "&Delete Group", &KyUserManager::DeleteGroup);
    pmGroups->OnPopup = [this](TObject*) {
        const bool chosen = GroupsList->Selected() != nullptr;
        Edit1->SetEnabled(chosen);
        Delete2->SetEnabled(chosen);
    };

    // Before the type manager takes the list: it binds these two items.
    pmTypes = menu("pmTypes", lvDataSources);
    miInfo = item(pmTypes, "miInfo", "Info", nullptr);
    miProperties = item(pmTypes, "miProperties", "Properties", nullptr);

    // The zone's folders are read only, but for a marked one the administrator removes.
    pmDirectories = new TPopupMenu(this);
    pmDirectories->Name = "pmDirectories";
    pmDirectories->AttachTo(tvDirectories);
    miRemoveFolder = item(pmDirectories, "miRemoveFolder", "&Remove from the zone", nullptr);
    miRemoveFolder->OnClick = [this](TObject*) { RemoveMarkedFolder(); };
    pmDirectories->OnPopup = [this](TObject*) {
        miRemoveFolder->SetEnabled(MarkedFolderSelected());
    };
}
