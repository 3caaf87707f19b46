// The index server's six operations, its parameters and its blocks: one block indexed through
// its caches at a time, every other listed block searched through read handles of its own.
#include "DataSources/KyDataServerImpl.h"

#include "DataSources/KyDamagedBlocks.h"
#include "DataSources/KyPostingBuilder.h"
#include "kernel/Appdef.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "kernel/KyRecBlock.h"
#include "kernel/KyRegistryUtils.h"
#include "kernel/KySubjectArea.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinFiles.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

constexpr int kStatusDamaged = 80;
constexpr int kStatusNoBlock = 265;
constexpr int kStatusNoWord = 0x100005;
constexpr int kStatusNoQuery = 0x100008;
constexpr int kTableCommands = CMD_SELECT | CMD_INSERT;
constexpr int kLongestWord = 299;
// A chunk this large can only be a mistake in the registry, and every cache counts in them.
constexpr int kLargestChunk = 0x10000;

void Log(const std::string& text) {
    PlatformLog("KyDataServer: " + text);
}

// The program definition is process-wide and read by every thread: it is set once, by the
// first Open that names it, and the program folder comes from the program key, since the
// current folder of a service is the root.
void DefineProgram(const std::string& settings) {
    static std::mutex lock;
    static bool defined = false;
    std::lock_guard<std::mutex> guard(lock);
    if (defined)
        return;
    const std::string vendor = InitTextValue(settings, "Vendor");
    const std::string name = InitTextValue(settings, "Name");
    const std::string version = InitTextValue(settings, "Version");
    if (vendor.empty() || name.empty() || version.empty())
        return;
    AppVendor = vendor;
    AppName = name;
    AppVersion = version;
    const std::string path = RegReadString(HKEY_LOCAL_MACHINE, ProgramKey(), "Path");
    if (!path.empty())
        ProgramDir = ExcludeTrailingBackslash(path);
    defined = true;
}

int IndexIdOf(const KyRecBlock& indexes, const std::string& name) {
    const KyRecString* definition = name.empty() ? nullptr : indexes.Find(name);
    return definition ? definition->IID : 0;
}

int RecordIdOf(const KyRecBlock& recs, const std::string& name) {
    const KyRecString* definition = name.empty() ? nullptr : recs.Find(name);
    return definition ? definition->RID : 0;
}

std::string ValueOf(const KyRecBlock* block, const std::string& name) {
    const KyRecString* field = block ? block->Find(name) : nullptr;
    return field ? field->Value : std::string();
}

// Lets go of the field text and the dictionary once a record block is read.
class CursorRelease {
public:
    explicit CursorRelease(KyWordCursor& cursor) : cursor_(cursor) {}
    ~CursorRelease() {
        cursor_.Source = nullptr;
        cursor_.SourceSize = 0;
        cursor_.Position = 0;
        cursor_.Words.reset();
    }
    CursorRelease(const CursorRelease&) = delete;
    CursorRelease& operator=(const CursorRelease&) = delete;

private:
    KyWordCursor& cursor_;
};

// "Block_<digits>" and its extension, as the server names its block files.
bool IsBlockFileName(const std::string& name, const char* extension) {
    constexpr size_t prefix = 6; // "Block_"
    const size_t end = name.size() - 4;
    if (name.size() <= prefix + 4 || name.compare(0, prefix, "Block_") != 0 ||
        name.compare(end, 4, extension) != 0)
        return false;
    for (size_t i = prefix; i < end; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// A block file of the folder that holds more than a new block's files do; empty when none.
std::string BlockFileWithData(const std::string& folder) {
    std::string found;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(folder + "\\Block_*.*", &data);
    for (bool more = find != INVALID_HANDLE_VALUE; more && found.empty();
         more = FindNextFileA(find, &data)) {
        const int64_t size =
            static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            ((IsBlockFileName(data.cFileName, ".IND") && size > kNewIndexFileSize) ||
             (IsBlockFileName(data.cFileName, ".CNK") && size > kBlockHeaderSize)))
            found = folder + "\\" + data.cFileName;
    }
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    return found;
}

// A positive value of the registry, or its default; -1 (no key) and 0 (no value) as well.
int32_t SizeOrDefault(int value, int32_t fallback) {
    return value > 0 ? value : fallback;
}

} // namespace

KyDataServerImpl::KyDataServerImpl() : wordIndex_(params_, log_) {
    Flags = DS_PERSISTENT;
}

KyDataServerImpl::~KyDataServerImpl() {
    CloseBlocks();
}

int32_t KyDataServerImpl::Close() {
    return CloseBlocks();
}

int KyDataServerImpl::CloseBlocks() {
    int result = 1;
    try {
        if (writer_ && !writer_->CloseBlock()) {
            Log("Close : the cache of " + writer_->Path() + " could not be written back");
            result = 0;
        }
    } catch (const std::exception& error) {
        Log(std::string("Close : ") + error.what());
        result = 0;
    }
    writer_.reset();
    writerEntry_ = -1;
    readers_.clear();
    postings_.Forget();
    // A committed session's blocks get their posting file, built away from the kernel's lock.
    if (indexing_ && result == 1 && usable_)
        KyPostingBuilder::Schedule(alias_, zoneFolder_, params_);
    indexing_ = false;
    usable_ = false;
    blocks_.Forget();
    Status = result;
    return result;
}

int32_t KyDataServerImpl::GetFlags() {
    return Flags | DS_COMPLETE | (indexing_ ? DS_CACHED : 0);
}

int32_t KyDataServerImpl::Fetch(KyDataSet* set, int32_t) {
    if (set)
        set->Flags = GetFlags();
    return 1;
}

int32_t KyDataServerImpl::ReleaseDataSet(KyDataSet* set) {
    if (set) {
        delete set->Records;
        set->Records = nullptr;
        delete set->IDs;
        set->IDs = nullptr;
    }
    return 1;
}

int32_t KyDataServerImpl::Open(const char* settings) {
    try {
        CloseBlocks();
        Status = 1;
        const std::string text = settings ? settings : "";
        DefineProgram(text);
        alias_ = InitTextValue(text, "Alias");
        zoneFolder_ = ExcludeTrailingBackslash(ExtractFilePath(alias_));
        if (zoneFolder_.empty()) {
            Log("Open : the settings name no zone (Alias); this server finds and indexes nothing");
            return 1;
        }
        usable_ = SetParams();
        blocks_.Load(alias_, zoneFolder_);
        loggedUnlisted_ = false;
        return 1;
    } catch (const std::exception& error) {
        Log(std::string("Open : ") + error.what());
        usable_ = false;
        Status = 0;
        return 0;
    }
}

// Values that would break the block layout are refused, not reshaped: a block written with
// other sizes would read as damage, and words cut otherwise would never be found.
bool KyDataServerImpl::SetParams() {
    const std::string key = ProgramKey() + "\\DataSources\\KyDataServer44";
    const auto read = [&key](const char* value) {
        return RegReadInt(HKEY_LOCAL_MACHINE, key, value);
    };
    KyIndexParams params;
    const int wordSize = read("SizeWordDef");
    const int chunkSize = read("ChunkSize");
    params.SZ_WORD = IndexServerWordSize(); // as the subject area cuts query words
    params.SZ_BCHUNK = std::max(SizeOrDefault(chunkSize, 40), 32);
    params.MAX_CIRCUIT_LEN = SizeOrDefault(read("CircuitLen"), 10);
    params.IndexCacheSize = std::max(SizeOrDefault(read("IndexCacheSize"), 0x200000),
                                     kBlockHeaderSize + kIndexPageSize);
    params.ChunkCacheSize = SizeOrDefault(read("ChunkCacheSize"), 0x400000);
    params.Flags = read("Flags");
    // A new block must take a chunk before it counts as full.
    params.MaxChunkCacheSize = std::max(SizeOrDefault(read("MaxChunkCacheSize"), 20000000),
                                        kBlockHeaderSize + 2 * params.SZ_BCHUNK);
    log_.SetOn(read("DebugFlag") > 0);
    params_ = params;
    if (log_.On())
        log_.Write("SetParams : SZ_WORD=" + IntToStr(params.SZ_WORD) + " SZ_BCHUNK=" +
                   IntToStr(chunkSize) + " MAX_CIRCUIT_LEN=" + IntToStr(params.MAX_CIRCUIT_LEN) +
                   " CacheIndexSize=" + IntToStr(params.IndexCacheSize));
    if (wordSize > kLongestWord) {
        Log("SizeWordDef=" + IntToStr(wordSize) + " under " + key + " is outside 1.." +
            IntToStr(kLongestWord) + "; the server finds and indexes nothing");
        return false;
    }
    const int32_t needed = 20 + (params.SZ_WORD + 1 + 3) / 4 * 4;
    if (params.SZ_BCHUNK < needed || params.SZ_BCHUNK > kLargestChunk) {
        Log("ChunkSize=" + IntToStr(params.SZ_BCHUNK) + " under " + key +
            " cannot hold a word of " + IntToStr(params.SZ_WORD) +
            " characters with its links and an id (" + IntToStr(needed) + ".." +
            IntToStr(kLargestChunk) + " bytes); the server finds and indexes nothing");
        return false;
    }
    return true;
}

int32_t KyDataServerImpl::Execute(KyDataSet* set) {
    if (!set)
        return 0;
    int status = 0;
    try {
        if (set->Command == CMD_INFO) {
            status = ExecuteInfo(*set);
        } else if (set->Command == CMD_SELECT || set->Command == CMD_INSERT) {
            const KySubjectArea* area = set->SubjectArea;
            const std::shared_ptr<KyWordsAdapter> words = area ? area->Words() : nullptr;
            if (words && usable_)
                status = set->Command == CMD_SELECT ? ExecuteSelect(*set, *area, *words)
                                                    : ExecuteInsert(*set, *words);
        }
    } catch (const std::exception& error) {
        Log(std::string("Execute : ") + error.what());
        status = 0;
    }
    Status = status;
    return status;
}

int KyDataServerImpl::ExecuteInfo(KyDataSet& set) {
    set.RowWidth = 2;
    if (set.Name.empty()) {
        set.Flags = Flags;
        set.Records = new KyRecBlock("Name,Type");
        set.Records->AddInfoRow("tbIndex", kTableCommands);
    } else if (set.Name == "tbIndex") {
        set.Records = new KyRecBlock("Name,Type");
        set.Records->AddInfoRow("Index", FIELD_STRING);
        set.Records->AddInfoRow("Rec", FIELD_STRING);
        set.Records->AddInfoRow("Sign", FIELD_STRING);
        set.Records->AddInfoRow("IDD", FIELD_INT);
    }
    set.Flags |= DS_COMPLETE;
    return 1;
}

int KyDataServerImpl::ExecuteSelect(KyDataSet& set, const KySubjectArea& area,
                                    KyWordsAdapter& words) {
    if (!set.Fields || !set.Fields->Find("IDD"))
        return kStatusNoQuery;
    std::string word;
    int iid = 0;
    int rid = 0;
    const KyRecBlock* where = set.Where.get();
    if (where && where->Count() == 1 && (where->Get(0)->Flags & FIELD_RDATA)) {
        const KyRecString* condition = where->Get(0);
        word = condition->Value;
        iid = condition->IID;
        rid = condition->RID;
    } else {
        word = ValueOf(where, "Sign");
        iid = IndexIdOf(*area.Indexes, ValueOf(where, "Index"));
        rid = RecordIdOf(*area.Recs, ValueOf(where, "Rec"));
    }
    set.Records = nullptr;
    if (word.empty())
        return kStatusNoQuery;
    if (iid > 255 || rid > 255) {
        Log("SELECT : a field with IID " + IntToStr(iid) + " and RID " + IntToStr(rid) +
            " has no word tag (both must be below 256)");
        return kStatusNoQuery;
    }
    words.MaxWordLen = params_.SZ_WORD;
    bool prefix = false;
    const std::string normalized = words.NormalizeWord(word, prefix);
    if (normalized.empty())
        return kStatusNoWord;
    FollowBlockList();
    if (blocks_.Count() == 0 && HasUnlistedBlocks())
        return kStatusDamaged;
    delete set.IDs;
    set.IDs = new TIDList;
    found_.Clear();
    const int status =
        Find(WordTag(static_cast<uint16_t>(iid), static_cast<uint16_t>(rid)), normalized, prefix);
    set.IDs->Assign(found_.Ids());
    return status;
}

void KyDataServerImpl::FollowBlockList() {
    if (!blocks_.Reload())
        return;
    const std::string writing = WriterIsOpen() ? writer_->Path() : std::string();
    writerEntry_ = -1;
    std::vector<Reader> readers(static_cast<size_t>(blocks_.Count()));
    for (int entry = 0; entry < blocks_.Count(); ++entry) {
        const std::string path = blocks_.PathOf(entry);
        if (path == writing)
            writerEntry_ = entry;
        for (Reader& reader : readers_)
            if (reader.path == path)
                readers[static_cast<size_t>(entry)] = std::move(reader);
    }
    readers_ = std::move(readers);
    // The file's slots name entries of the list it was made from.
    postings_.Forget();
}

KyIndexBlock* KyDataServerImpl::ReaderOf(int entry) {
    if (readers_.size() < static_cast<size_t>(blocks_.Count()))
        readers_.resize(static_cast<size_t>(blocks_.Count()));
    Reader& reader = readers_[static_cast<size_t>(entry)];
    if (reader.refused != 0)
        return nullptr;
    if (!reader.block) {
        reader.path = blocks_.PathOf(entry);
        reader.block = std::make_unique<KyIndexBlock>(params_, log_);
        const int opened = reader.block->OpenBlock(reader.path, false);
        if (opened == kStatusDamaged)
            SetAside(entry);
        if (opened != 1) {
            // A block refused while another object brings it back is tried at the next lookup.
            if (!reader.block->Retryable())
                reader.refused = opened == 0 ? kStatusDamaged : opened;
            reader.block.reset();
            return nullptr;
        }
    }
    return reader.block.get();
}

int KyDataServerImpl::Find(uint16_t tag, const std::string& word, bool prefix) {
    int status = 1;
    postings_.Refresh(zoneFolder_, blocks_, params_);
    const bool fromFile = postings_.AnyCovered() && postings_.Gather(tag, word, prefix);
    for (int entry = 0; entry < blocks_.Count(); ++entry) {
        const bool indexed = WriterIsOpen() && entry == writerEntry_;
        if (fromFile && !indexed && postings_.Covers(entry)) {
            postings_.Emit(entry, found_);
            continue;
        }
        KyIndexBlock* block = indexed ? writer_.get() : ReaderOf(entry);
        // A block that cannot be searched makes the answer incomplete: it is not given as whole.
        if (!block) {
            status = kStatusDamaged;
        } else if (wordIndex_.Find(*block, tag, word, prefix, found_) != 1) {
            status = kStatusDamaged;
            SetAside(entry);
        }
    }
    return status;
}

// Whatever the damage, an insert would build on it: while the block's files stay as they are,
// no server object of the process indexes it, and the session that found it here ends with
// its changes undone, so nothing of it reaches the block.
void KyDataServerImpl::SetAside(int entry) {
    if (WriterIsOpen() && entry == writerEntry_) {
        writer_->Abandon();
        writer_.reset();
        writerEntry_ = -1;
    }
    KyDamagedBlocks::Remember(blocks_.PathOf(entry));
}

// A database.ini cut short loses [Server] with the zone's block list: a new list would start
// Block_0 over the blocks that hold the zone's words, and searches would find nothing.
bool KyDataServerImpl::HasUnlistedBlocks() {
    const std::string found = BlockFileWithData(zoneFolder_);
    if (found.empty())
        return false;
    if (!loggedUnlisted_)
        Log(found + " holds index data, but " + alias_ +
            " lists no block; the zone is neither searched nor indexed");
    loggedUnlisted_ = true;
    return true;
}

int KyDataServerImpl::ExecuteInsert(KyDataSet& set, KyWordsAdapter& words) {
    if (!WriterIsOpen()) {
        // Inserts go through the caches of the indexed block; read handles of a search before
        // them would miss what the caches hold.
        readers_.clear();
        const int opened = OpenFreeBlock();
        if (opened != 1)
            return opened;
        indexing_ = true;
    }
    const KyRecString* idd = set.Fields ? set.Fields->Find("IDD") : nullptr;
    if (!idd)
        return kStatusNoQuery;
    const int id = idd->AsInteger();
    // An id of 0 would read as a free slot and vanish; no document has one below it.
    if (id <= 0) {
        Log("INSERT : IDD \"" + idd->Value.substr(0, 40) + "\" is no document id");
        return kStatusNoQuery;
    }
    int status = 1;
    if (set.Records)
        status = IndexData(*set.Records, id, words);
    if (status == 1)
        status = IndexData(*set.Fields, id, words);
    return status;
}

int KyDataServerImpl::OpenFreeBlock() {
    // Another server object of the zone may have added blocks since this one was opened.
    blocks_.Load(alias_, zoneFolder_);
    if (blocks_.Count() == 0 && HasUnlistedBlocks())
        return kStatusDamaged;
    if (blocks_.Count() == 0 && !blocks_.Clear()) {
        Log("the block list in " + alias_ + " cannot be written");
        return 0;
    }
    int last = 0;
    for (int entry = 0; entry < blocks_.Count(); ++entry) {
        const std::string path = blocks_.PathOf(entry);
        if (KyDamagedBlocks::IsRemembered(path)) {
            if (KyDamagedBlocks::FirstRefusal(path))
                Log(path + " was found damaged and is not indexed while its files stay as they "
                           "are");
            last = kStatusDamaged;
            continue;
        }
        auto block = std::make_unique<KyIndexBlock>(params_, log_);
        last = block->OpenBlock(path, true);
        if (last == 1) {
            writer_ = std::move(block);
            writerEntry_ = entry;
            if (readers_.size() > static_cast<size_t>(entry))
                readers_[static_cast<size_t>(entry)] = Reader();
            return 1;
        }
    }
    if (blocks_.Count() == 0 || last == 2) {
        if (AddBlock() == 1)
            return 1;
        Log("KyDataServerImpl: Can't add BaseBlock !");
        return kStatusNoBlock;
    }
    return last;
}

int KyDataServerImpl::AddBlock() {
    const std::string path = blocks_.NextPath();
    if (log_.On())
        log_.Write("Add block : " + path);
    if (!KyIndexBlock::CreateBlock(path, log_))
        return 0;
    if (!blocks_.Append(path)) {
        Log("the new block " + path + " cannot be listed in " + alias_);
        return 0;
    }
    auto block = std::make_unique<KyIndexBlock>(params_, log_);
    const int opened = block->OpenBlock(path, true);
    if (opened == 1) {
        writer_ = std::move(block);
        writerEntry_ = blocks_.Count() - 1;
    }
    return opened;
}

// The indexed block is full: it is closed, written back, and the next one is added.
int KyDataServerImpl::RollOver() {
    const bool written = writer_->CloseBlock();
    writer_.reset();
    writerEntry_ = -1;
    if (!written)
        return 0;
    if (AddBlock() == 1)
        return 1;
    Log("KyDataServerImpl: Can't add BaseBlock !");
    return kStatusNoBlock;
}

int KyDataServerImpl::IndexData(const KyRecBlock& fields, int32_t id, KyWordsAdapter& words) {
    if (!WriterIsOpen())
        return kStatusNoBlock;
    if (writer_->IsFull()) {
        const int rolled = RollOver();
        if (rolled != 1)
            return rolled;
    }
    if (log_.On())
        log_.Write("IndexData");
    words.MaxWordLen = params_.SZ_WORD;
    const CursorRelease release(cursor_);
    for (int i = 0; i < fields.Count(); ++i) {
        const KyRecString* field = fields.Get(i);
        if (!(field->Flags & RF_INDEX))
            continue;
        if (field->RID > 255 || field->IID > 255) {
            if (!loggedWideIds_)
                Log("the field " + field->Name +
                    " is not indexed: its RID and IID must be below 256");
            loggedWideIds_ = true;
            continue;
        }
        const uint16_t tag = WordTag(field->IID, field->RID);
        // Words the caller read already, with this scanner under the word limit set here, are
        // taken as read.
        const bool read = !field->Words.empty() && field->WordsReader == &words &&
                          field->WordsLimit == words.WordLimit() &&
                          (field->Flags & RF_NOTPARSE) == 0;
        const char* next = field->Words.data();
        const char* const end = next + field->Words.size();
        const auto nextWord = [&]() -> const char* {
            if (read) {
                const char* word = next;
                next = next < end ? std::find(next, end, '\0') + 1 : end;
                return word < end ? word : nullptr;
            }
            return words.ReadBlock(cursor_, field->Flags) != 0 ? cursor_.WordBuffer : nullptr;
        };
        words.SetSource(cursor_, field->Value.data(), static_cast<int32_t>(field->Value.size()));
        while (const char* found = nextWord()) {
            // Whole-field words come back uncut; every word is cut so that it fits its chunk.
            const size_t length = strnlen(found, sizeof cursor_.WordBuffer - 1);
            wordText_.assign(found, std::min(length, static_cast<size_t>(params_.SZ_WORD)));
            if (wordText_.empty())
                continue;
            const std::string word = words.CheckWord(wordText_);
            if (word.empty())
                continue;
            if (writer_->NearOffsetLimit()) {
                const int rolled = RollOver();
                if (rolled != 1)
                    return rolled;
            }
            const int added = wordIndex_.AddWord(*writer_, tag, word, id);
            if (added == kStatusDamaged)
                SetAside(writerEntry_);
            if (added != 1)
                return added;
            if (!writer_->WriteBackIfDue())
                return 0;
        }
    }
    return 1;
}
