// The boolean query translator: a prepared query text becomes a list of distinct terms and an
// index expression, an OR of AND-groups over term numbers ("0&1!2|3"), evaluated over the
// terms' ID lists. Every query comes from the network: a text over 4,096 bytes or nested
// deeper than 32 parentheses is refused before any step that is quadratic on it, and the
// distribution of AND over OR stops at 1024 groups and 256 distinct terms.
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

    // Error 0 success, 1 syntax error (or a text over the limits), 2 the expansion failed.
    void Translate(const std::string& text, TStringList& terms);
    // Without parentheses handling, for dictionaries whose Flags is 1.
    void TranslateFlat(const std::string& text, TStringList& terms);
    // lists[n] holds the IDs of term n, or null for an ignored term. An empty expression
    // means IndexExpression. A group whose positive terms are all ignored yields nothing.
    void Evaluate(const std::vector<const TIDList*>& lists, TIDList& result,
                  const std::string& expression = {}) const;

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
    static void StripOuter(std::string& text);
    static bool IsOrGroup(std::string& text);
    // Cuts the next unit off text; sets Separator. False when the unit ended at a "|".
    bool NextUnit(std::string& text, std::string& unit, bool splitAtAnd);
    // False when the products would pass the group cap.
    bool Distribute(std::string a, std::string b, std::string& out, const std::string& next);
    bool Expand(std::string text, std::string& out);
    bool Number(TStringList& terms);

    TStringList TermList;  // every term of the expanded text, group by group, with repeats
    TStringList GroupList; // the AND-groups of the expanded text
    char Separator = 0;
    int32_t Error = 0;
    std::string WorkText;
    std::string ExpandedText;
    std::string ImplicitOperator = "&";
    std::string IndexExpression;

private:
    bool CutUnit(const std::string& text, size_t& from, std::string& unit, bool splitAtAnd);
    void Start(const std::string& text, TStringList& terms);
    std::string JoinTokens(const std::string& text, bool groupMarks) const;
    bool PassesFirstChecks();
    void BinaryNot();
    void Fail(int error, TStringList& terms);
};

// Keeps, in order, the IDs of list that other holds.
void IntersectIDs(TIDList& list, const TIDList& other);
// Removes from list every ID that other holds.
void SubtractIDs(TIDList& list, const TIDList& other);
