// The boolean query translator: a prepared query text becomes a list of distinct terms and an
// index expression, an OR of AND-groups over term numbers ("0&1!2|3"), evaluated over the
// terms' ID lists. Every query comes from the network: a text over 4,096 bytes or nested
// deeper than 32 parentheses is refused before any step that is quadratic on it; repeated
// terms of a group and repeated groups fold, and the expansion stops at 1024 groups, 256
// distinct terms and 4,096 terms in all its groups: the cost of combining the terms' lists
// grows with the terms of all groups, and no query may hold the others up for long.
#pragma once

#include "kernel/TIDList.h"
#include "platform/vcl/TStringList.h"

#include <cstdint>
#include <string>
#include <vector>

class QLTranslator {
public:
    static constexpr size_t kMaxQueryBytes = 4096;
    static constexpr int kMaxNesting = 32;
    static constexpr int kMaxGroups = 1024;
    static constexpr int kMaxTerms = 256;
    static constexpr int kMaxOccurrences = 4096;

    // Error 0 success, 1 syntax error (or a text over kMaxQueryBytes), 2 too complex: nested
    // deeper than kMaxNesting or expanding past the caps.
    void Translate(const std::string& text, TStringList& terms);
    // Without parentheses handling, for dictionaries whose Flags is 1.
    void TranslateFlat(const std::string& text, TStringList& terms);
    // lists[n] holds the IDs of term n, or null for an ignored term. An empty expression
    // means IndexExpression. A group whose positive terms are all ignored yields nothing.
    void Evaluate(const std::vector<const TIDList*>& lists, TIDList& result,
                  const std::string& expression = {}) const;

    // The IDs of the term's list that can decide a group of IndexExpression holding the term,
    // those every other positive term of that group holds, in the list's order; the whole
    // list when the term is a group's only positive term. lists as for Evaluate.
    std::vector<int> DecidingIds(const std::vector<const TIDList*>& lists, size_t term) const;

    // True for a text the translator refuses before looking at it: over kMaxQueryBytes or
    // with parentheses nested deeper than kMaxNesting.
    static bool ExceedsLimits(const std::string& text);

    static void CollapseRuns(std::string& text, char c);
    static std::string ReplaceDelimited(const std::string& text, const std::string& pattern,
                                        const std::string& replacement);
    static int FindChar(const std::string& text, char c);
    // On the work text; false when it is now a single operator.
    bool NormalizeOperators();
    static void PushNot(std::string& text);
    // 0 invalid, 1 valid with parentheses, 2 valid without.
    static int Validate(const std::string& text);
    // The OR of AND-groups of a checked text of &, |, !, parentheses and terms, NOT pushed
    // into the groups and each group once: 0, 1 when the text does not read as an expression,
    // 2 when the expansion passes the caps.
    // written, when given, gets the terms in the order the text first names them.
    static int Expand(const std::string& text, std::string& out,
                      std::vector<std::string>* written = nullptr);
    // The terms of the expanded text numbered group by group; a term repeated in a group and
    // a repeated group are left out. False for a group without a positive term (Error stays)
    // or past the caps (Error 2).
    bool Number(TStringList& terms);

    TStringList TermList;  // every term of the numbered groups, group by group, with repeats
    TStringList GroupList; // the AND-groups of the expanded text, each once
    int32_t Error = 0;
    std::string WorkText;
    std::string ExpandedText;
    std::string ImplicitOperator = "&";
    std::string IndexExpression;
    // By term number, where the query first names the term: the order in which Evaluate
    // takes a group's terms, so that the groups of an expansion share their first steps.
    std::vector<size_t> TermRanks;

private:
    void Start(const std::string& text, TStringList& terms);
    std::string JoinTokens(const std::string& text, bool groupMarks) const;
    bool PassesFirstChecks(bool refuseOrNot);
    void BinaryNot();
    void Fail(int error, TStringList& terms);
};

// Keeps, in order, the IDs of list that other holds.
void IntersectIDs(TIDList& list, const TIDList& other);
// Removes from list every ID that other holds.
void SubtractIDs(TIDList& list, const TIDList& other);
