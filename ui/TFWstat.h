// The wizard's statistics page: one preview walk of the chosen folders, with the number and
// size of the documents found and the space the zone will need, and the index folder, which
// must lie on a fixed disk with room for the zone.
#pragma once

#include "platform/vcl/TDirectoryEdit.h"
#include "ui/KyWizPage.h"

#include <cstdint>

struct KyDbStat;

class TFWstat : public KyWizPage {
public:
    explicit TFWstat(KyWizControl& control);
    std::string ClassName() const override { return "TFWstat"; }

    TLabel* Label3;
    TLabel* lbTrain;
    TLabel* Label4;
    TPanel* ScrollBox2;
    TLabel* lbTypes;
    TLabel* Label6;
    TPanel* Panel1;
    TLabel* Label2;
    TLabel* lbFiles;
    TLabel* Label5;
    TLabel* lbSize;
    TLabel* Label8;
    TLabel* lbFree;
    TLabel* Label1;
    TDirectoryEdit* edDir;
    TLabel* lbInfo;

    // The preview, when the controller's statistics are stale and the gate lets it run.
    void Recalculate();
    // Labels follow every count up to 30, then only multiples of 10, unless forced.
    void ShowStatistics(uint32_t count, uint64_t size, bool force);
    // The folder's check; its failure text in lbInfo and a warning. A Linux path is first
    // put into the edit in its Windows form.
    bool CheckIndexFolder(const std::string& folder);
    void OnProgress(int code, const KyDbStat* record);

    void FormShow(TObject* sender);
    void edDirExit(TObject* sender);
    void edDirAfterDialog(TObject* sender, std::string& name, bool& action);
    void bbNextClick(TObject* sender);
    void bbBackClick(TObject* sender);
    void bbCancelClick(TObject* sender);

private:
    void FormCreate();
    // Fails the check with the key's text.
    bool Refuse(const std::string& key);
};

// What a zone of count documents of size bytes needs for its index files.
uint64_t WizardSpaceNeeded(uint32_t count, uint64_t size);
