// The wizard's last page: a summary of the zone, then Create, which makes a new zone (or
// takes the existing one), stores its document types and folders and runs its first
// indexing with a progress gauge. Stop ends the wizard at once; the run ends at its next
// test of the stop flag. A new zone that cannot be made is named with the reason and the
// page stays; only a zone made makes its index folder the default for later zones.
#pragma once

#include "platform/vcl/CGauges.h"
#include "ui/KyWizPage.h"

struct KyDbStat;

class TFWCreate : public KyWizPage {
public:
    explicit TFWCreate(KyWizControl& control);
    std::string ClassName() const override { return "TFWCreate"; }

    TLabel* Label4;
    TLabel* Label6;
    TLabel* Label7;
    TPanel* Panel1;
    TLabel* Label1;
    TLabel* lbDBName;
    TLabel* Label2;
    TLabel* lbFiles;
    TLabel* Label5;
    TLabel* lbSize;
    TLabel* Label8;
    TLabel* lbIndexSize;
    TLabel* Label3;
    TLabel* lbPath;
    TPanel* Bevel2;
    TLabel* lbFile;
    TCGauge* CGauge1;
    TCheckBox* cbHide;
    TBitBtn* bbCreate; // the shared layout's Next

    void OnProgress(int code, const KyDbStat* record);

    void FormShow(TObject* sender);
    void bbCreateClick(TObject* sender);
    void bbBackClick(TObject* sender);
    void bbCancelClick(TObject* sender);
    void cbHideClick(TObject* sender);

private:
    void FormCreate();
    // The zone made (a new one) and its types, folders and documents stored; false, after
    // the warning, when a new zone could not be made.
    bool CreateAndIndex();
    // A new zone in its index folder, made first when the statistics page took a folder that
    // does not exist yet; false after the warning that says why not.
    bool MakeZone(const std::string& zone);
};
