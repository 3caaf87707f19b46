// The search-zone wizard's controller: what its five pages share (the zone, new or extend,
// the folder lists, the index folder, the preview's figures and the chosen document types),
// the pages themselves, made on the first Start and kept, and the moves between them. One
// controller per process, made by the application interface; main thread only.
#pragma once

#include "core/KyUIDialogs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class KyDataSources;
class KyRecBlock;
class TForm;
class TFWCreate;
class TFWDir;
class TFWSelect;
class TFWType;
class TFWstat;
class TStringList;

// Page numbers of ShowPage.
inline constexpr int WIZ_PAGE_SELECT = 1;
inline constexpr int WIZ_PAGE_TYPES = 2;
inline constexpr int WIZ_PAGE_FOLDERS = 3;
inline constexpr int WIZ_PAGE_STATISTICS = 4;
inline constexpr int WIZ_PAGE_CREATE = 6;

class KyWizControl : public IKyWizControl {
public:
    KyWizControl();
    ~KyWizControl() override;
    KyWizControl(const KyWizControl&) = delete;
    KyWizControl& operator=(const KyWizControl&) = delete;

    // An empty zone name opens a new zone; nothing while a run is open or while the last
    // run's page work is still returning (its loops process messages, so a New can come
    // from inside them).
    void Start(const std::string& zone, KyRecBlock& include) override;
    void SetNetworkOnly(bool networkOnly) override { NetworkMode = networkOnly; }
    void SetDefaults(const std::string& dataServer, const std::string& subjectArea) override;
    void SetGate(const std::function<bool()>& canPerform) override { gate_ = canPerform; }

    // Event 13 to the main window; may come twice in one run (Stop, then the run's end).
    void Finish();
    // 1 select, 2 types, 3 folders, 4 statistics (then its preview), 6 create; any other
    // number shows nothing. Pending messages are processed in every case.
    void ShowPage(int page);
    bool SetZoneName(const std::string& name);
    void LoadZoneScope(const std::string& name);
    void GetZoneNames(TStringList& names) const;
    void SavePagePosition(const TForm* form);
    void RestorePagePosition(TForm* form) const;
    // The types ticked on the types page, rebuilt into Sources once the pages exist.
    KyDataSources* GetSources();
    // Into the database.ini of the folder the catalogue records for the zone (ZoneName when
    // zone is empty; <DefaultDBPath>\<zone> for a zone not in it); false when that file could
    // not be written.
    bool SaveSources(const std::string& zone);
    // Whether a preview or a run may start now: the application interface's gate, which
    // refuses, with its warning, while another process or operation runs.
    bool MayRun() const;
    // A page's work or the wizard's message processing is on the stack, or the folder tree
    // loads.
    bool Working() const;

    // Counts page work for Working while it lives.
    class WorkScope {
    public:
        explicit WorkScope(KyWizControl& control) : control_(control) { ++control_.workDepth_; }
        ~WorkScope() { --control_.workDepth_; }
        WorkScope(const WorkScope&) = delete;
        WorkScope& operator=(const WorkScope&) = delete;

    private:
        KyWizControl& control_;
    };

    std::unique_ptr<KyDataSources> Sources;
    int PageTop = 0;
    int PageLeft = 0;
    std::string ZoneName;
    std::string IndexFolder;
    std::string ServerProgID;
    std::string SubjectAreaName;
    std::unique_ptr<KyRecBlock> DescInclude;
    std::unique_ptr<KyRecBlock> DescExclude;
    KyRecBlock* BaseInclude = nullptr; // the application interface's
    bool IsNew = true;
    bool StatsStale = false;
    bool PagesCreated = false;
    // 64-bit: a preview past 4 GB would wrap and pass the free-space check wrongly.
    uint64_t FoundSize = 0;
    uint32_t FoundCount = 0;
    uint64_t SpaceNeeded = 0;
    bool NetworkMode = false;
    bool Running = false;

    // Made by the first Start, freed by the destructor.
    TFWSelect* FWSelect = nullptr;
    TFWDir* FWDir = nullptr;
    TFWType* FWType = nullptr;
    TFWstat* FWstat = nullptr;
    TFWCreate* FWCreate = nullptr;

private:
    void Notify(int code) const;
    std::function<bool()> gate_;
    int workDepth_ = 0;
};
