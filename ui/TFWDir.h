// The wizard's folders page: the folder tree of the zone, whose ticks edit the controller's
// include and exclude lists. The tree is filled on the first showing after it was cleared.
#pragma once

#include "ui/KyWizPage.h"

#include <memory>

class KyDirTreeView;
class TTreeView;

class TFWDir : public KyWizPage {
public:
    explicit TFWDir(KyWizControl& control);
    ~TFWDir() override;
    std::string ClassName() const override { return "TFWDir"; }

    TLabel* Label1;
    TLabel* Label2;
    TTreeView* tvDir;
    std::unique_ptr<KyDirTreeView> DirTree;

    // Empties the tree, so that the next showing fills it again.
    void ClearTree();

    void FormShow(TObject* sender);
    void bbNextClick(TObject* sender);
    void bbBackClick(TObject* sender);
    void bbCancelClick(TObject* sender);

private:
    void FormCreate();
};
