// The COM class KyDataServer44: a zone's full-text index server. It adds the words of a
// document to the zone's index blocks (CMD_INSERT) and gives the IDs of the documents that
// hold a word or a word prefix (CMD_SELECT), answering for every block the zone lists.
#pragma once

#include "DataSources/KyDataServerLog.h"
#include "DataSources/KyIndexBlock.h"
#include "DataSources/KyWordIndex.h"
#include "DataSources/KyZonePostings.h"
#include "kernel/IKyDataSource.h"
#include "kernel/KyObject.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/com/ComServer.h"

#include <memory>
#include <string>
#include <vector>

class KyDataSet;
class KyRecBlock;
class KySubjectArea;

class KyDataServerImpl : public ComObject<IKyDataSource, IID_IKyDataSource>, public KyObject {
public:
    KyDataServerImpl();
    ~KyDataServerImpl() override;

    // Closes the blocks (the indexed one written back; 0 when that failed), leaves indexing
    // mode and forgets the block list until the next Open.
    int32_t Close() override;
    // 16 | DS_COMPLETE, and DS_CACHED while indexing.
    int32_t GetFlags() override;
    // CMD_INFO, CMD_SELECT and CMD_INSERT; 0 for anything else.
    int32_t Execute(KyDataSet* set) override;
    int32_t Fetch(KyDataSet* set, int32_t row) override;
    // Reads the zone folder from Alias, the parameters from the registry and the block list.
    int32_t Open(const char* settings) override;
    int32_t ReleaseDataSet(KyDataSet* set) override;

private:
    // A block of the list that this object only searches.
    struct Reader {
        std::string path;
        std::unique_ptr<KyIndexBlock> block;
        int refused = 0;
    };

    int CloseBlocks();
    bool SetParams();
    int ExecuteInfo(KyDataSet& set);
    int ExecuteSelect(KyDataSet& set, const KySubjectArea& area, KyWordsAdapter& words);
    int ExecuteInsert(KyDataSet& set, KyWordsAdapter& words);
    int OpenFreeBlock();
    int AddBlock();
    int RollOver();
    int IndexData(const KyRecBlock& fields, int32_t id, KyWordsAdapter& words);
    int Find(uint16_t tag, const std::string& word, bool prefix);
    // Before each lookup: blocks another server object or process listed since are searched
    // too, and readers and the posting file follow the list's entries.
    void FollowBlockList();
    KyIndexBlock* ReaderOf(int entry);
    // A lookup or an insert found the block of the entry damaged.
    void SetAside(int entry);
    // Block files that hold index data in a zone whose list names none: logged, and true.
    bool HasUnlistedBlocks();
    bool WriterIsOpen() const { return writer_ && writer_->IsOpen(); }

    bool usable_ = false; // a zone folder and parameters that keep the block layout
    bool indexing_ = false;
    bool loggedWideIds_ = false;
    bool loggedUnlisted_ = false;
    std::string alias_;
    std::string zoneFolder_;
    KyIndexParams params_;
    KyDataServerLog log_;
    KyIndexBlockList blocks_;
    std::unique_ptr<KyIndexBlock> writer_;
    int writerEntry_ = -1;
    std::vector<Reader> readers_;
    KyWordIndex wordIndex_;
    KyWordCursor cursor_;
    std::string wordText_;
    KyIdCollector found_;
    // What the zone's posting file answers for the blocks it covers.
    KyZonePostings postings_;
};
