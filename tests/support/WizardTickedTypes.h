// The extensions the wizard's type page has ticked, sorted, as the wizard tests compare them.
#pragma once

#include "ui/KyDSListView.h"
#include "ui/KyDSManager.h"
#include "ui/KyWizControl.h"
#include "ui/TFWType.h"

#include <algorithm>
#include <string>
#include <vector>

inline std::vector<std::string> TickedExtensions(KyWizControl& wizard) {
    KyObjects& ticked = wizard.FWType->DSManager->View->GetChecked();
    std::vector<std::string> extensions;
    for (int i = 0; i < ticked.Count(); ++i)
        extensions.push_back(ticked.Get(i)->Title);
    std::sort(extensions.begin(), extensions.end());
    return extensions;
}
