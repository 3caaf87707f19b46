// Search execution: each term of a parsed query is looked up in the zone's index server,
// ranges go through the sort indexes, phrases and EX terms run as sub-searches, each phrase's
// own documents are checked in the stored text, and the combined result is kept to the active
// documents. The first lookup that fails decides the answer, so a damaged block never yields a
// silently partial result.
#include "core/KyDataModule.h"

#include "core/IdsSeen.h"
#include "core/KyPhraseTrace.h"
#include "core/KyQueryProxy.h"
#include "core/KySearchBudget.h"
#include "core/KyTextProcessor.h"
#include "kernel/KyStorageIndex.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/FileChangeWatch.h"
#include "platform/win/WinPaths.h"

#include <algorithm>
#include <unordered_set>

namespace {

constexpr int kStatusDone = 1;
constexpr int kStatusNoTerm = 148;
constexpr int kStatusRefused = 147;
constexpr int kStatusNoDriver = 4103;
constexpr int kStatusNoSuchWord = 0x100005;
// A phrase's sub-search looks up at most this many of its words: the candidates are only
// narrowed by them, and the phrase check reads the text anyway.
constexpr size_t kMaxPhraseLookups = 32;

// Adds the IDs of other to list, each once.
void AddIds(TIDList& list, const TIDList& other) {
    // A lookup's list in rising order holds each ID once already.
    if (list.Count() == 0 && other.Rising()) {
        list.Assign(other);
        return;
    }
    std::vector<int> ids = list.Ids();
    IdsSeen held;
    for (const int id : ids)
        held.Insert(id);
    for (const int id : other.Ids())
        if (held.Insert(id))
            ids.push_back(id);
    list.Assign(ids);
}

// AddIds of a list no longer needed: taken whole when it can be, instead of copied.
void TakeIds(TIDList& list, TIDList& other) {
    if (list.Count() == 0 && other.Rising())
        list.Swap(other);
    else
        AddIds(list, other);
}

// A field name reaches a command only when it is letters, digits and "_".
bool PlainFieldName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
               u == '_' || u >= 0xC0;
    });
}

// A value the lookup's command text carries as one condition: " AND " would cut it into two, a
// comma ends the condition's value, and blanks alone are none. No index word holds a comma or
// a blank, so such a term simply finds nothing.
bool OneCondition(const std::string& value) {
    return value.find_first_not_of(' ') != std::string::npos &&
           value.find(',') == std::string::npos &&
           AnsiUpperCase(value).find(" AND ") == std::string::npos;
}

// The subject area's "Ex" fields, EX itself left out so an expansion never expands again.
std::vector<std::string> ExpansionFields(const KySubjectArea& area) {
    std::vector<std::string> fields;
    std::string list = area.ExtraInfo.Values("Ex");
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string field = Trim(list.substr(start, comma - start));
        start = comma + 1;
        if (!field.empty() && AnsiUpperCase(field) != "EX")
            fields.push_back(field);
    }
    return fields;
}

// The phrase's words as one AND of word terms of its field, built term by term: read as query
// text, words such as OR or NOT inside the phrase would turn into operators. A prefix word is
// looked up as a prefix.
std::unique_ptr<KyQueryProxy> PhraseProxy(const KySubjectArea& area, const KyQueryWord& phrase) {
    auto proxy = std::make_unique<KyQueryProxy>("Fulltext", &area, "");
    const std::shared_ptr<KyWordsAdapter> words = area.Words();
    if (!words)
        return proxy;
    std::unordered_set<std::string> seen;
    std::string expression;
    for (const KyPhraseWord& read : ReadPhraseWords(*words, phrase.Value)) {
        if (static_cast<size_t>(proxy->Count()) >= kMaxPhraseLookups)
            break;
        const std::string word = read.Prefix ? read.Text + words->WildChar : read.Text;
        if (read.Text.size() <= 1 || !seen.insert(word).second)
            continue;
        auto term = std::make_unique<KyQueryWord>(std::string());
        term->Name = phrase.Name;
        term->Value = word;
        expression += (expression.empty() ? "" : "&") + std::to_string(proxy->Count());
        proxy->Add(term.release());
    }
    proxy->Translator->IndexExpression = expression;
    return proxy;
}

// CheckActive of the result, but for the IDs of terms known to hold active documents only.
int KeepActive(KyDataModule& module, int zc, KyQueryProxy& proxy) {
    std::vector<int> known;
    for (int i = 0; i < proxy.Count(); ++i) {
        const KyQueryWord& term = *proxy.Get(i);
        if (term.ActiveOnly && !term.Ignored) {
            const std::vector<int> ids = term.IDs.Ids();
            known.insert(known.end(), ids.begin(), ids.end());
        }
    }
    if (known.empty())
        return module.CheckActive(zc, proxy.Result);
    std::sort(known.begin(), known.end());
    const std::vector<int> result = proxy.Result.Ids();
    TIDList unknown;
    for (const int id : result)
        if (!std::binary_search(known.begin(), known.end(), id))
            unknown.Add(id);
    if (unknown.Count() == 0)
        return kStatusDone;
    const int status = module.CheckActive(zc, unknown);
    if (status != kStatusDone)
        return status;
    std::vector<int> active = unknown.Ids();
    std::sort(active.begin(), active.end());
    std::vector<int> kept;
    kept.reserve(result.size());
    for (const int id : result)
        if (std::binary_search(known.begin(), known.end(), id) ||
            std::binary_search(active.begin(), active.end(), id))
            kept.push_back(id);
    proxy.Result.Assign(kept);
    return kStatusDone;
}

// A failed sub-search fails the query like a failed lookup; one that found no term or could
// not be parsed just finds nothing.
bool SubSearchFailed(int status) {
    return status != kStatusDone && status != kStatusNoTerm && status != kStatusRefused;
}

// The search of one proxy on the zone's connection; sub-searches of phrases and expansions
// run on the same connection, so a query opens the zone once. Only the outermost search keeps
// its result to the active documents: the set operations keep a subset of the terms' IDs
// either way, so one check of the final result keeps what checking every term would. A phrase
// is checked on its own IDs before the terms combine, so that its check decides for the phrase
// alone, under OR and NOT as under AND; the IDs it keeps are active already.
int SearchOn(KyDataModule& module, int zc, KySubjectArea& area, KyQueryProxy& proxy,
             KySearchBudget& budget, bool outermost) {
    KySubjectArea* const subjectArea = &area;
    const std::string defaultRec = area.DefaultRec;

    int failed = kStatusDone; // the first hard failure, never overwritten
    int ignored = 0;
    int unknown = 0; // terms the index server holds no document for
    for (int i = 0; i < proxy.Count() && failed == kStatusDone; ++i) {
        KyQueryWord& term = *proxy.Get(i);
        if (term.Ignored) {
            ++ignored;
            continue;
        }
        if (term.Name == "EX") {
            const std::string value =
                term.Kind == 'T' ? "\"" + term.Value + "\"" : "(" + term.Value + ")";
            std::string text;
            for (const std::string& field : ExpansionFields(area))
                text += (text.empty() ? "" : "| ") + field + ":" + value;
            auto sub = std::make_unique<KyQueryProxy>("Expand", subjectArea, text);
            sub->ZoneName = proxy.ZoneName;
            const int status = sub->Status == kStatusDone
                                   ? SearchOn(module, zc, area, *sub, budget, false)
                                   : sub->Status;
            if (SubSearchFailed(status))
                failed = status;
            if (status != kStatusDone)
                ++unknown;
            term.Unknown = sub->Result.Count() == 0;
            AddIds(term.IDs, sub->Result);
            term.ActiveOnly = status == kStatusDone;
            for (int s = 0; s < sub->Count(); ++s)
                term.ActiveOnly =
                    term.ActiveOnly && (sub->Get(s)->Ignored || sub->Get(s)->ActiveOnly);
            proxy.AddSubProxy(std::move(sub));
            term.Kind = '=';
            continue;
        }
        if (term.Name.empty())
            term.Name = defaultRec;
        if (term.Kind == '=') {
            if (!PlainFieldName(term.Name) || !OneCondition(term.Value)) {
                ++unknown;
                term.Unknown = true;
                continue;
            }
            const KyRecString field(term.Name, term.Value);
            const KyCommandResult found = module.RunCommand(8, zc, field.AsText());
            if (found.Status == kStatusNoDriver) {
                module.FreeResult(found.Set);
                return kStatusNoDriver;
            }
            if (found.Set) {
                if (found.Set->IDs)
                    TakeIds(term.IDs, *found.Set->IDs);
                module.FreeResult(found.Set);
                if (term.IDs.Count() == 0) {
                    ++unknown;
                    term.Unknown = true;
                }
            } else if (found.Status == kStatusNoSuchWord) {
                term.Ignored = true;
                ++ignored;
                // A stop word is never indexed; any other word no document holds.
                bool prefix = false;
                const std::shared_ptr<KyWordsAdapter> words = area.Words();
                term.StopWord = words && words->NormalizeWord(term.Value, prefix).empty();
                term.Unknown = !term.StopWord;
            } else {
                failed = found.Status == kStatusDone ? 0 : found.Status;
            }
        } else if (term.Kind == 'R') {
            module.RangeLookup(zc, proxy.ZoneName, term);
        } else if (term.Kind == 'T') {
            auto sub = PhraseProxy(area, term);
            if (sub->Count() == 0) {
                // Stop words only: the phrase takes no part, like a stop word.
                term.Ignored = true;
                term.StopWord = true;
                ++ignored;
                continue;
            }
            sub->ZoneName = proxy.ZoneName;
            const int status = SearchOn(module, zc, area, *sub, budget, false);
            if (SubSearchFailed(status))
                failed = status;
            if (status == kStatusNoTerm)
                ++unknown;
            TakeIds(term.IDs, sub->Result);
        }
    }
    if (failed != kStatusDone)
        return failed;
    if (ignored + unknown >= proxy.Count())
        return kStatusNoTerm;
    const int checked = module.CheckPhrases(zc, area, proxy, budget);
    if (checked != kStatusDone)
        return checked;
    // A phrase no document holds word by word as it is written, for the result page to say.
    for (int i = 0; i < proxy.Count(); ++i) {
        KyQueryWord& term = *proxy.Get(i);
        if (term.Kind == 'T' && !term.Ignored && term.IDs.Count() == 0)
            term.Unknown = true;
    }
    proxy.Combine();
    if (outermost) {
        const int status = KeepActive(module, zc, proxy);
        if (status != kStatusDone)
            return status;
    }
    return kStatusDone;
}

} // namespace

int KyDataModule::Search(KyQueryProxy& proxy) {
    // Copies taken under the kernel lock: indexing may change the catalogue meanwhile.
    KyDataBaseInfo info;
    if (!Kernel->GetDataBaseInfo(proxy.ZoneName, info))
        return 0;
    KySubjectArea* area = Kernel->FindSubjectArea(info.SubjectArea);
    if (!area || !area->Words())
        return 0;
    const std::lock_guard<std::mutex> guard(searchLock_);
    const int zc = SearchConnectionTo(info);
    if (zc == 0)
        return 0;
    KySearchBudget budget;
    const int status = SearchOn(*this, zc, *area, proxy, budget, true);
    // A search that failed leaves no connection behind: the next one opens the zone afresh.
    if (status != kStatusDone && status != kStatusNoTerm && status != kQueryTooComplex)
        CloseSearchConnection(AnsiUpperCase(info.Name));
    return status;
}

KyDataModule::KeptConnection KyDataModule::SearchConnection(const std::string& zone) {
    KeptConnection kept(*this, searchLock_);
    KyDataBaseInfo info;
    if (!Kernel->GetDataBaseInfo(zone, info))
        return kept;
    kept.key_ = AnsiUpperCase(info.Name);
    kept.handle_ = SearchConnectionTo(info);
    return kept;
}

void KyDataModule::KeptConnection::Close() {
    if (handle_ == 0)
        return;
    module_->CloseSearchConnection(key_);
    handle_ = 0;
}

int KyDataModule::SearchConnectionTo(const KyDataBaseInfo& zone) {
    const std::string key = AnsiUpperCase(zone.Name);
    KeptZone& kept = searchConnections_[key];
    // Taken before the zone is opened, so that a change meanwhile is seen by the next search.
    std::string linuxIni;
    std::string token;
    if (WinPathToLinux(zone.IniPath, linuxIni))
        AppendFileChangeToken(linuxIni.c_str(), token);
    // A zone attached again under its name may live in another folder, and one whose
    // database.ini changed may have been made anew in its folder or dropped by another
    // process: what the connection read of it before is not answered from again.
    if (kept.Handle != 0 && kept.IniPath == zone.IniPath && kept.IniToken == token)
        return kept.Handle;
    if (kept.Handle != 0)
        Kernel->Disconnect(kept.Handle);
    kept = {Kernel->Connect(zone.Name), zone.IniPath, token};
    const int handle = kept.Handle;
    if (handle == 0)
        searchConnections_.erase(key);
    return handle;
}

void KyDataModule::CloseSearchConnection(const std::string& key) {
    const auto kept = searchConnections_.find(key);
    if (kept == searchConnections_.end())
        return;
    Kernel->Disconnect(kept->second.Handle);
    searchConnections_.erase(kept);
}

void KyDataModule::CloseSearchConnections(const std::string& zone) {
    const std::lock_guard<std::mutex> guard(searchLock_);
    for (auto it = searchConnections_.begin(); it != searchConnections_.end();) {
        if (zone.empty() || it->first == AnsiUpperCase(zone)) {
            Kernel->Disconnect(it->second.Handle);
            it = searchConnections_.erase(it);
        } else {
            ++it;
        }
    }
    // The zone's Positions.KYP is closed with it, before a drop deletes its files.
    if (zone.empty())
        positions_.clear();
    else
        positions_.erase(AnsiUpperCase(zone));
}

int KyDataModule::CheckActive(int zc, TIDList& ids) {
    if (ids.Count() == 0)
        return kStatusDone;
    // One command tests the whole list, which the store reads as it is: a command per document,
    // or the IDs printed for the store to read back, would cost more than the lookup that found
    // them. The store answers each listed ID once, in list order.
    const KyCommandResult answer = RunCommand(141, zc, ids);
    ids.Clear();
    if (answer.Set && answer.Set->IDs)
        ids.Swap(*answer.Set->IDs);
    FreeResult(answer.Set);
    if (!answer.Set && answer.Status != kStatusDone)
        return answer.Status == 0 ? -1 : answer.Status;
    return kStatusDone;
}

void KyDataModule::RangeLookup(int zc, const std::string& zone, KyQueryWord& term) {
    KyDataBaseInfo info;
    if (!Kernel->GetDataBaseInfo(zone, info))
        return;
    const size_t dash = term.Value.find('-');
    const std::string low = Trim(term.Value.substr(0, dash));
    // A single value is a range of one value.
    const std::string high = dash == std::string::npos ? low : Trim(term.Value.substr(dash + 1));
    KyStorageIndexAdapter indexes(info.Folder);
    // A pair of files a kill tore apart is rebuilt from the store for this lookup, until the
    // next update saves it whole.
    indexes.Records = [this, zc](const std::string& field, const auto& keep) {
        const KyCommandResult all = RunCommand(12, zc, field);
        for (int i = 0; all.Set && all.Set->Records && i < all.Set->Records->Count(); ++i)
            keep(all.Set->Records->Get(i)->Id, *all.Set->Records->Get(i));
        FreeResult(all.Set);
    };
    indexes.SelectRange(term.Name, low, high, term.IDs);
}

int KyDataModule::CheckPhrases(int zc, const KySubjectArea& area, KyQueryProxy& proxy,
                               KySearchBudget& budget) {
    KyZonePositions* positions = nullptr;
    std::string folder;
    const std::shared_ptr<KyWordsAdapter> words = area.Words();
    std::vector<const TIDList*> lists;
    proxy.GetWordLists(lists);
    std::vector<KyPhraseAnswer> answers;
    for (int t = 0; t < proxy.Count(); ++t) {
        KyQueryWord& phrase = *proxy.Get(t);
        if (phrase.Kind != 'T' || phrase.Ignored)
            continue;
        if (phrase.IDs.Count() == 0) {
            phrase.ActiveOnly = true;
            continue;
        }
        // Only the IDs that can decide a group holding the phrase are worth a check; the
        // others leave every group as it is, whatever the phrase's list says of them.
        const std::vector<int> candidates =
            proxy.Translator->DecidingIds(lists, static_cast<size_t>(t));
        if (!budget.TakeCandidates(candidates.size()))
            return kQueryTooComplex;
        // The zone's file answers for the documents it knows: whether they are active, and
        // what their traces can decide.
        if (!positions && words) {
            KyDataBaseInfo info;
            if (Kernel->GetDataBaseInfo(proxy.ZoneName, info)) {
                positions = &positions_[AnsiUpperCase(info.Name)];
                folder = info.Folder;
            }
        }
        std::optional<KyPhraseWords> traced;
        if (positions && !candidates.empty()) {
            positions->Refresh(folder, phrase.Name, words);
            if (positions->Usable() && !phrase.Exact)
                traced = PhraseWordsOf(*words, phrase.Value);
            positions->Judge(candidates, traced, answers);
        } else {
            answers.assign(candidates.size(), KyPhraseAnswer::Unknown);
        }
        // The store tells which of the others are active, before their texts are read for
        // nothing.
        TIDList unknown;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (answers[i] == KyPhraseAnswer::Unknown)
                unknown.Add(candidates[i]);
        std::vector<int> active;
        if (unknown.Count() > 0) {
            const int status = CheckActive(zc, unknown);
            if (status != kStatusDone)
                return status;
            active = unknown.Ids();
            std::sort(active.begin(), active.end());
        }
        const auto texts = static_cast<size_t>(
            std::count(answers.begin(), answers.end(), KyPhraseAnswer::Check) + unknown.Count());
        if (!budget.TakeTexts(texts))
            return kQueryTooComplex;
        // Each phrase is checked on its own: another phrase of the field must not vouch for it.
        KyQueryProxy single("Phrase", &area, "");
        auto copy = std::make_unique<KyQueryWord>(std::string());
        copy->Name = phrase.Name;
        copy->Value = phrase.Value;
        copy->Kind = 'T';
        copy->Exact = phrase.Exact;
        single.Add(copy.release());
        std::vector<int> kept;
        kept.reserve(candidates.size());
        for (size_t i = 0; i < candidates.size(); ++i) {
            const int id = candidates[i];
            const KyPhraseAnswer answer = answers[i];
            if (answer == KyPhraseAnswer::Drop ||
                (answer == KyPhraseAnswer::Unknown &&
                 !std::binary_search(active.begin(), active.end(), id)))
                continue;
            bool holds = true;
            if (answer != KyPhraseAnswer::Keep) {
                const KyCommandResult stored = RunCommand(11, zc, std::to_string(id), phrase.Name);
                const KyRecString* field = stored.Set && stored.Set->Records
                                               ? stored.Set->Records->Find(phrase.Name)
                                               : nullptr;
                if (field && !field->Value.empty()) {
                    KyTextProcessor processor(&area, &single);
                    holds = processor.Match(field->Value, phrase.Name);
                }
                FreeResult(stored.Set);
            }
            if (holds)
                kept.push_back(id);
        }
        phrase.IDs.Assign(kept);
        phrase.ActiveOnly = true;
    }
    return kStatusDone;
}

void KyDataModule::SortResults(const std::string& zone, TIDList& ids, const std::string& field,
                               bool descending) {
    KyDataBaseInfo info;
    if (!Kernel->GetDataBaseInfo(zone, info))
        return;
    KyStorageIndexAdapter indexes(info.Folder);
    indexes.Sort(ids, field);
    if (!descending || ids.Count() == 0)
        return;
    std::vector<int> reversed;
    std::unordered_set<int> seen;
    for (int i = ids.Count() - 1; i >= 0; --i)
        if (seen.insert(ids.Get(i)).second)
            reversed.push_back(ids.Get(i));
    ids.Clear();
    for (const int id : reversed)
        ids.Add(id);
}
