/*
 * Hands out the control centre's dialogs and views through one factory. Each Make method returns a
 * new object that the caller owns, while the message forms are a single set kept by the factory
 * and lent by reference. A folder tree asked for on a control that is not a TTreeView comes from
 * the unavailable parts.
 */
#include "ui/KyUIParts.h"

#include "platform/vcl/TListView.h"
#include "platform/vcl/TTreeView.h"
#include "ui/KyDSManager.h"
#include "ui/KyDirTreeView.h"
#include "ui/KyWizControl.h"
#include "ui/TFShedule.h"
#include "ui/TFWarning.h"
#include "ui/TKyFilePack.h"

namespace {

class ControlCentreParts : public IKyUIParts {
public:
    std::unique_ptr<IKyWizControl> MakeWizard() override {
        return std::make_unique<KyWizControl>();
    }
    std::unique_ptr<IKyScheduleDialog> MakeScheduleDialog() override {
        return std::make_unique<KyScheduleDialog>();
    }
    std::unique_ptr<IKyDirTreeView> MakeFolderTree(TControl* treeView,
                                                   KyDataModule& module) override {
        if (auto* tree = dynamic_cast<TTreeView*>(treeView))
            return std::make_unique<KyDirTreeView>(tree, module);
        return missing_->MakeFolderTree(treeView, module);
    }
    std::unique_ptr<IKyDSManager> MakeTypeManager(TControl* listView,
                                                  const std::string& zonePath) override {
        // A control that is not a TListView reaches the manager as null.
        return std::make_unique<KyDSManager>(zonePath, dynamic_cast<TListView*>(listView));
    }
    std::unique_ptr<IKyFilePack> MakePackageInstaller() override {
        return std::make_unique<TKyFilePack>(packConfirmation_);
    }
    IKyMessageForms& MessageForms() override { return forms_; }

private:
    std::unique_ptr<IKyUIParts> missing_ = MakeUnavailableParts();
    KyMessageForms forms_;
    // Declared after forms_, which must exist when this is built.
    KyFormsPackConfirmation packConfirmation_{forms_};
};

} // namespace

std::unique_ptr<IKyUIParts> MakeControlCentreParts() {
    return std::make_unique<ControlCentreParts>();
}
