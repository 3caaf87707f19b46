// The query parser: a query text typed into a result page becomes a list of terms (words,
// phrases, ranges, each with its field) and the translator's expression that combines them.
// A proxy belongs to the thread that made it; the subject area is only read.
#pragma once

#include "core/QLTranslator.h"
#include "kernel/KyClassAdapter.h"
#include "kernel/KyRecString.h"
#include "kernel/TIDList.h"

#include <memory>
#include <string>
#include <vector>

class KySubjectArea;

// What Parse gives besides 1. A refused text is malformed; a too complex one is well formed but
// past the translator's caps (nesting, groups, terms, term occurrences); a too long one is over
// the bytes a query may have, whatever it holds.
inline constexpr int kQueryRefused = 147;
inline constexpr int kQueryTooComplex = 149;
inline constexpr int kQueryTooLong = 150;

class KyQueryWord : public KyRecString {
public:
    // Kind '=' word, 'T' phrase (the term holds a double quote), 'R' range ("[low - high]").
    explicit KyQueryWord(const std::string& term);

    TIDList IDs; // documents that hold the term, filled by the search
    bool Ignored = false;
    char Kind = '=';
    // A phrase made of a field's value that is no single word ("name:a.txt"): the field must
    // hold the value as it stands, between word boundaries, not merely its words.
    bool Exact = false;
    // IDs holds active documents only: a phrase's check or an expansion of such terms kept
    // them, so the search's last check need not look at them again.
    bool ActiveOnly = false;
    // Why the term took no part, as the parser and the search found: a stop word (too common
    // to be indexed, or too short), or a word that no document of the zone holds.
    bool StopWord = false;
    bool Unknown = false;
    std::string Typed; // the value as the query text gave it, for telling the searcher
};

class KyQueryProxy : public KyClassAdapter<KyQueryWord> {
public:
    KyQueryProxy(const std::string& label, const KySubjectArea* subjectArea,
                 const std::string& text);
    ~KyQueryProxy();
    KyQueryProxy(const KyQueryProxy&) = delete;
    KyQueryProxy& operator=(const KyQueryProxy&) = delete;

    // 1, or kQueryRefused when the translator refuses the text or there is no subject area to
    // read the terms with, kQueryTooComplex or kQueryTooLong (then there are no terms).
    int Parse(const std::string& text, const KySubjectArea* subjectArea);
    void Clear();
    void AddSubProxy(std::unique_ptr<KyQueryProxy> proxy);
    // One entry per term: null for an ignored term, else its IDs.
    void GetWordLists(std::vector<const TIDList*>& lists) const;
    void Combine();

    std::unique_ptr<QLTranslator> Translator;
    std::vector<std::unique_ptr<KyQueryProxy>> SubProxies;
    std::string ZoneName;
    TIDList Result;
    std::string DefaultOperator = "&";
};

// Blanks inside double quotes and inside "[...]" become "^", so a phrase or a range stays one
// token through the translation.
void ProtectPhrases(std::string& text);
// "TITLE:(red car)" becomes "(TITLE:red TITLE:car )": a field prefix in front of a
// parenthesised list goes onto each item but the operator words.
std::string DistributeFields(const std::string& text);
