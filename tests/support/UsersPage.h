// The control centre's Users page for tests: its two views and the account dialogs, attached
// to the accounts.
#pragma once

#include "platform/vcl/Forms.h"
#include "platform/vcl/TListView.h"
#include "server/KyUserManager.h"
#include "ui/TFormGroup.h"
#include "ui/TFormUser.h"

#include <string>
#include <vector>

// The Users page's two views and the dialogs, attached to the accounts; zones names the
// zones a group may have rights on.
struct UsersPage {
    UsersPage(KyUserManager& users, std::vector<std::string> zones) {
        for (TListView* view : {usersView, groupsView}) {
            view->SetParent(&host);
            view->SetViewStyle(vsReport);
        }
        users.SetDialogs(&userForm, &groupForm, [zones](TStringList& names) {
            for (const std::string& zone : zones)
                names.Add(zone);
        });
        users.SetListViews(usersView, groupsView);
    }
    // Selects the row of that caption, when there is one.
    static void SelectRow(TListView* view, const std::string& caption) {
        for (int i = 0; i < view->Items()->Count(); ++i)
            if (view->Items()->Item(i)->Caption() == caption)
                view->SetSelected(view->Items()->Item(i));
    }

    TForm host{nullptr};
    TListView* usersView = new TListView(&host);
    TListView* groupsView = new TListView(&host);
    TFormUser userForm{nullptr};
    TFormGroup groupForm{nullptr};
};
