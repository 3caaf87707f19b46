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

class KyQueryWord : public KyRecString {
public:
    // Kind '=' word, 'T' phrase (the term holds a double quote), 'R' range ("[low - high]").
    explicit KyQueryWord(const std::string& term);

    TIDList IDs; // documents that hold the term, filled by the search
    bool Ignored = false;
    char Kind = '=';
};

class KyQueryProxy : public KyClassAdapter<KyQueryWord> {
public:
    KyQueryProxy(const std::string& label, const KySubjectArea* subjectArea,
                 const std::string& text);
    ~KyQueryProxy();
    KyQueryProxy(const KyQueryProxy&) = delete;
    KyQueryProxy& operator=(const KyQueryProxy&) = delete;

    // 1, or 147 when the translator refuses the text or there is no subject area to read
    // the terms with (then there are no terms).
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
