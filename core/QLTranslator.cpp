// The translation works on the text itself: operators become &, | and !, NOT in front of a
// group is pushed into it and AND is distributed over OR until the text is an OR of
// AND-groups; then the terms are numbered group by group.
#include "core/QLTranslator.h"

#include "platform/charset/Cp1251.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// Far beyond what 1024 groups of a 4,096-byte query can need: a guard, never an answer.
constexpr size_t kMaxExpandedBytes = size_t{1} << 22;
constexpr int kMaxExpandSteps = 8192;

bool IsOperator(char c) {
    return c == '&' || c == '|' || c == '!';
}

bool IsDelimiter(char c) {
    return c == ' ' || c == '!' || c == '&' || c == '(' || c == ')' || c == '|';
}

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string TrimLeft(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return text.substr(i);
}

std::string TrimBoth(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    return TrimLeft(text.substr(0, end));
}

bool Holds(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The index of the ")" that closes the "(" at open, or npos.
size_t MatchingClose(const std::string& text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return i;
    }
    return std::string::npos;
}

std::vector<std::string> Cut(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

size_t CountOf(const std::string& text, char c) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

struct ExpressionTerm {
    char Operator;
    size_t Number;
    bool Valid;
};

// "0&1!2" as (0, '&'), (1, '&'), (2, '!'): the operator is the one standing before a number.
std::vector<ExpressionTerm> ReadGroup(const std::string& group) {
    std::vector<ExpressionTerm> terms;
    char op = '&';
    size_t i = 0;
    while (i < group.size()) {
        const char c = group[i];
        if (c == '&' || c == '!') {
            op = c;
            ++i;
            continue;
        }
        if (c < '0' || c > '9') {
            ++i;
            continue;
        }
        size_t number = 0;
        bool valid = true;
        for (; i < group.size() && group[i] >= '0' && group[i] <= '9'; ++i) {
            if (number > 100000000)
                valid = false;
            else
                number = number * 10 + static_cast<size_t>(group[i] - '0');
        }
        terms.push_back({op, number, valid});
        op = '&';
    }
    return terms;
}

} // namespace

bool QLTranslator::ExceedsLimits(const std::string& text) {
    if (text.size() > kMaxQueryBytes)
        return true;
    int depth = 0;
    for (const char c : text) {
        if (c == '(' && ++depth > kMaxNesting)
            return true;
        if (c == ')' && depth > 0)
            --depth;
    }
    return false;
}

void QLTranslator::CollapseRuns(std::string& text, char c) {
    std::string out;
    out.reserve(text.size());
    for (const char x : text)
        if (x != c || out.empty() || out.back() != c)
            out += x;
    text.swap(out);
}

std::string QLTranslator::ReplaceDelimited(const std::string& text, const std::string& pattern,
                                           const std::string& replacement) {
    if (pattern.empty())
        return text;
    std::string result;
    std::string rest = text;
    for (;;) {
        const size_t at = rest.find(pattern);
        if (at == std::string::npos) {
            result += rest;
            return result;
        }
        const size_t after = at + pattern.size();
        const bool counted = (at == 0 || IsDelimiter(rest[at - 1])) &&
                             (after == rest.size() || IsDelimiter(rest[after]));
        if (counted)
            result += TrimBoth(rest.substr(0, at)) + replacement;
        else
            result += rest.substr(0, after);
        rest = TrimLeft(rest.substr(after));
    }
}

int QLTranslator::FindChar(const std::string& text, char c) {
    const size_t at = text.find(c);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

bool QLTranslator::NormalizeOperators() {
    for (const char c : {'&', '|', '!'})
        CollapseRuns(WorkText, c);
    WorkText = ReplaceDelimited(WorkText, "&!", "!");
    for (const char c : {'&', '|', '!'})
        CollapseRuns(WorkText, c);
    WorkText = ReplaceDelimited(WorkText, "((", "(&(");
    WorkText = ReplaceDelimited(WorkText, ")(", ")&(");
    return !(WorkText == "&" || WorkText == "|" || WorkText == "!");
}

void QLTranslator::PushNot(std::string& text) {
    for (size_t at = text.find("!("); at != std::string::npos; at = text.find("!(")) {
        text.erase(at, 2);
        const bool front = at == 0 || IsOperator(text[at - 1]);
        text.insert(at, front ? "(!" : "&(!");
        const size_t open = front ? at : at + 1;
        const size_t close = MatchingClose(text, open);
        if (close == std::string::npos)
            continue; // unbalanced: Validate refuses the text
        std::string inner = text.substr(open + 1, close - open - 1);
        text.erase(open + 1, close - open - 1);
        CollapseRuns(inner, '&');
        std::string pushed(1, inner[0]);
        const size_t last = inner.size() - 1;
        for (size_t i = 1; i < last;) {
            const char c = inner[i];
            if (c == '(') {
                const size_t end = std::min(MatchingClose(inner, i), last - 1);
                pushed += inner.substr(i, end - i + 1);
                i = end + 1;
                continue;
            }
            if (c == '!') {
                if (pushed.empty())
                    pushed += '!';
                else if (pushed.back() == '!')
                    pushed.pop_back();
                else if (pushed.back() != '&' && pushed.back() != '|')
                    pushed += '|'; // A!B is A&!B, whose negation is !A|B
            } else if (c == '&') {
                pushed += "|!";
            } else if (c == '|') {
                pushed += "&!";
            } else {
                pushed += c;
            }
            ++i;
        }
        if (inner.size() > 1)
            pushed += inner[last];
        text.insert(open + 1, pushed);
    }
}

int QLTranslator::Validate(const std::string& text) {
    int depth = 0;
    for (const char c : text) {
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth < 0)
            return 0;
    }
    if (depth != 0 || text == "&" || text == "|" || text == "!")
        return 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        const char before = i > 0 ? text[i - 1] : '\0';
        const char after = i + 1 < n ? text[i + 1] : '\0';
        if (c == '&' || c == '|') {
            if (i == 0 || before == '&' || before == '|' || before == '(')
                return 0;
            if (after == '\0' || after == '|' || after == '&' || after == ')')
                return 0;
        } else if (c == '(') {
            if (i > 0 && !(IsOperator(before) || before == '('))
                return 0;
            if (after == '&' || after == '|')
                return 0;
        } else if (c == ')') {
            if (after != '\0' && !(IsOperator(after) || after == ')'))
                return 0;
            if (before == '&' || before == '|')
                return 0;
        }
    }
    return FindChar(text, '(') == 0 ? 2 : 1;
}

void QLTranslator::StripOuter(std::string& text) {
    if (!text.empty() && text[0] == '(' && MatchingClose(text, 0) == text.size() - 1)
        text = text.substr(1, text.size() - 2);
}

bool QLTranslator::IsOrGroup(std::string& text) {
    if (text.empty() || text[0] != '(')
        return false;
    if (FindChar(text, '|') != 0)
        return true;
    text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
    return false;
}

bool QLTranslator::NextUnit(std::string& text, std::string& unit, bool splitAtAnd) {
    size_t from = 0;
    const bool last = CutUnit(text, from, unit, splitAtAnd);
    text.erase(0, from);
    return last;
}

// NextUnit on text from position from, which moves past the unit and its separator: a long
// expansion is cut without copying its rest again and again.
bool QLTranslator::CutUnit(const std::string& text, size_t& from, std::string& unit,
                           bool splitAtAnd) {
    Separator = 0;
    const size_t size = text.size();
    if (from >= size) {
        unit.clear();
        from = size;
        return true;
    }
    const size_t at = text.find_first_of("(|", from);
    if (at == std::string::npos || at == size - 1) {
        unit = text.substr(from);
        from = size;
        return true;
    }
    if (text[at] == '|') {
        unit = text.substr(from, at - from);
        from = at + 1;
        Separator = '|';
        return false;
    }
    if (splitAtAnd && at > from && text[at - 1] == '&') {
        unit = text.substr(from, at - 1 - from);
        from = at;
        Separator = '&';
        return true;
    }
    int depth = 0;
    for (size_t i = from; i + 1 < size; ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')')
            --depth;
        if (depth != 0)
            continue;
        const char next = text[i + 1];
        if (next == '|' || (splitAtAnd && next == '&')) {
            unit = text.substr(from, i + 1 - from);
            from = i + 2;
            Separator = next;
            return next != '|';
        }
    }
    unit = text.substr(from);
    from = size;
    return true;
}

bool QLTranslator::Distribute(std::string a, std::string b, std::string& out,
                              const std::string& next) {
    const bool wrap = !next.empty() && next[0] != '|';
    if (wrap && !IsOrGroup(a))
        IsOrGroup(b);
    for (std::string* side : {&a, &b})
        if (!side->empty() && (*side)[0] == '(')
            *side = side->size() >= 2 ? side->substr(1, side->size() - 2) : std::string();
    const auto branches = [this](const std::string& whole) {
        std::vector<std::string> cut;
        size_t from = 0;
        for (;;) {
            std::string branch;
            const bool last = CutUnit(whole, from, branch, false);
            cut.push_back(branch);
            if (last || cut.size() > static_cast<size_t>(kMaxGroups))
                return cut;
        }
    };
    const std::vector<std::string> left = branches(a);
    const std::vector<std::string> right = branches(b);
    if (left.size() * right.size() > static_cast<size_t>(kMaxGroups))
        return false;
    if (wrap)
        out += '(';
    bool first = true;
    for (const std::string& x : left)
        for (const std::string& y : right) {
            if (!first)
                out += '|';
            first = false;
            out += x + "&" + y;
        }
    if (wrap)
        out += ')';
    return true;
}

bool QLTranslator::Expand(std::string text, std::string& out) {
    for (int step = 0; step < kMaxExpandSteps; ++step) {
        StripOuter(text);
        const int valid = Validate(text);
        if (valid == 0)
            return false;
        if (valid == 2) {
            out = text;
            return true;
        }
        const std::string before = text;
        size_t from = 0;
        std::string unit;
        while (!CutUnit(text, from, unit, true)) {
            StripOuter(unit);
            out += unit + "|";
        }
        std::string second;
        CutUnit(text, from, second, true);
        text.erase(0, from);
        const std::string next = Separator == 0 ? std::string() : std::string(1, Separator);
        if (!unit.empty() && !second.empty()) {
            if (!Distribute(unit, second, out, next))
                return false;
        } else if (!unit.empty()) {
            StripOuter(unit);
            text = unit;
        }
        text = out + next + text;
        out.clear();
        // Each '|' of the text ends up in at least one group boundary: past the cap the
        // expansion can only grow.
        if (text == before || text.size() > kMaxExpandedBytes ||
            CountOf(text, '|') >= static_cast<size_t>(kMaxGroups))
            return false;
    }
    return false;
}

bool QLTranslator::Number(TStringList& terms) {
    TermList.Clear();
    GroupList.Clear();
    terms.Clear();
    IndexExpression.clear();
    const std::vector<std::string> groups = Cut(ExpandedText, '|');
    if (groups.size() > static_cast<size_t>(kMaxGroups)) {
        Error = 2;
        return false;
    }
    std::unordered_map<std::string, int> numbers;
    std::string expression;
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::string group = AnsiUpperCase(groups[g]);
        GroupList.Add(group);
        TStringList parts;
        for (const std::string& part : Cut(group, '&'))
            parts.Add(part.find('!') == std::string::npos ? " " + part : part);
        parts.Sort();
        if (parts.Count() == 0 || parts.Strings(0)[0] != ' ')
            return false;
        for (int p = 0; p < parts.Count(); ++p) {
            const std::string& part = parts.Strings(p);
            if (p > 0)
                expression += part[0] == '!' ? '!' : '&';
            const std::string term = part.substr(1);
            TermList.Add(term);
            const auto [found, added] = numbers.emplace(term, terms.Count());
            if (added) {
                if (terms.Count() >= kMaxTerms) {
                    Error = 2;
                    return false;
                }
                terms.Add(term);
            }
            expression += std::to_string(found->second);
        }
        if (g + 1 < groups.size())
            expression += '|';
    }
    IndexExpression = expression;
    return true;
}

void QLTranslator::Start(const std::string& text, TStringList& terms) {
    ExpandedText.clear();
    IndexExpression.clear();
    WorkText = text;
    Separator = 0;
    Error = 0;
    TermList.Clear();
    GroupList.Clear();
    terms.Clear();
}

std::string QLTranslator::JoinTokens(const std::string& text, bool groupMarks) const {
    std::string spaced;
    spaced.reserve(text.size() + 16);
    for (const char c : AnsiUpperCase(text)) {
        if (groupMarks && c == '(')
            spaced += " { ";
        else if (groupMarks && c == ')')
            spaced += " } ";
        else
            spaced += IsBlank(c) ? ' ' : c;
    }
    std::string joined;
    bool afterTerm = false; // the text so far ends with a term's character
    size_t i = 0;
    while (i < spaced.size()) {
        if (spaced[i] == ' ') {
            ++i;
            continue;
        }
        const size_t end = std::min(spaced.find(' ', i), spaced.size());
        const std::string token = spaced.substr(i, end - i);
        i = end;
        if (token == "OR" || token == "AND" || token == "NOT") {
            joined += token == "OR" ? '|' : token == "AND" ? '&' : '!';
            afterTerm = false;
        } else if (token == "{") {
            if (afterTerm)
                joined += ImplicitOperator;
            joined += '(';
            afterTerm = false;
        } else if (token == "}") {
            joined += ')'; // a term after a closing parenthesis gets no operator
            afterTerm = false;
        } else {
            // A token such as "A|B" joins a term before it with the implicit operator too, so
            // "x a|b" never reads as the term XA.
            if (afterTerm && !IsOperator(token.front()))
                joined += ImplicitOperator;
            joined += token;
            afterTerm = !IsOperator(token.back());
        }
    }
    return joined;
}

bool QLTranslator::PassesFirstChecks() {
    if (!NormalizeOperators())
        return false;
    const std::string& w = WorkText;
    if (w.empty() || Holds(w, "!&") || Holds(w, "|!") || Holds(w, "!|") || Holds(w, "!)"))
        return false;
    return !(IsOperator(w.back()) || w.front() == '|');
}

void QLTranslator::BinaryNot() {
    std::string out;
    out.reserve(WorkText.size() + 8);
    for (size_t i = 0; i < WorkText.size(); ++i) {
        const char c = WorkText[i];
        if (c == '!' && i > 0 && WorkText[i - 1] != '(' && WorkText[i - 1] != '|')
            out += '&';
        out += c;
    }
    WorkText.swap(out);
}

void QLTranslator::Fail(int error, TStringList& terms) {
    Error = error;
    terms.Clear();
    TermList.Clear();
    GroupList.Clear();
    IndexExpression.clear();
}

void QLTranslator::Translate(const std::string& text, TStringList& terms) {
    Start(text, terms);
    if (ExceedsLimits(text) || TrimLeft(text).empty())
        return Fail(1, terms);
    WorkText = JoinTokens(TrimLeft(text), true);
    if (!PassesFirstChecks())
        return Fail(1, terms);
    PushNot(WorkText);
    if (!NormalizeOperators() || Validate(WorkText) == 0)
        return Fail(1, terms);
    PushNot(WorkText);
    BinaryNot();
    if (!NormalizeOperators() || Validate(WorkText) == 0)
        return Fail(1, terms);
    std::string expanded;
    if (!Expand(WorkText, expanded))
        return Fail(2, terms);
    ExpandedText = expanded;
    if (!Number(terms))
        return Fail(Error == 2 ? 2 : 1, terms);
}

void QLTranslator::TranslateFlat(const std::string& text, TStringList& terms) {
    Start(text, terms);
    if (ExceedsLimits(text) || TrimLeft(text).empty())
        return Fail(1, terms);
    WorkText = JoinTokens(TrimLeft(text), false);
    if (!PassesFirstChecks())
        return Fail(1, terms);
    PushNot(WorkText);
    if (!NormalizeOperators())
        return Fail(1, terms);
    PushNot(WorkText);
    BinaryNot();
    if (!NormalizeOperators())
        return Fail(1, terms);
    ExpandedText = WorkText;
    if (!Number(terms))
        return Fail(Error == 2 ? 2 : 1, terms);
}

void QLTranslator::Evaluate(const std::vector<const TIDList*>& lists, TIDList& result,
                            const std::string& expression) const {
    result.Clear();
    std::unordered_set<int> inResult;
    const auto listOf = [&lists](const ExpressionTerm& term) -> const TIDList* {
        return term.Valid && term.Number < lists.size() ? lists[term.Number] : nullptr;
    };
    for (const std::string& group : Cut(expression.empty() ? IndexExpression : expression, '|')) {
        const std::vector<ExpressionTerm> terms = ReadGroup(group);
        // A group of ignored positive terms must not fall back on its negated ones.
        const bool hasPositive = std::any_of(terms.begin(), terms.end(), [&](const auto& term) {
            return (&term == &terms.front() || term.Operator == '&') && listOf(term);
        });
        if (!hasPositive)
            continue;
        TIDList ids;
        bool started = false;
        for (const ExpressionTerm& term : terms) {
            const TIDList* list = listOf(term);
            if (!list)
                continue;
            if (!started) {
                ids.Assign(*list);
                started = true;
            } else if (term.Operator == '!') {
                SubtractIDs(ids, *list);
            } else {
                IntersectIDs(ids, *list);
            }
        }
        // IDs in rising order are each once: the first group's go in as they are.
        if (result.Count() == 0 && ids.Rising()) {
            result.Swap(ids);
            continue;
        }
        if (inResult.empty())
            for (int i = 0; i < result.Count(); ++i)
                inResult.insert(result.Get(i));
        for (int i = 0; i < ids.Count(); ++i)
            if (inResult.insert(ids.Get(i)).second)
                result.Add(ids.Get(i));
    }
}

namespace {

void KeepWhere(TIDList& list, const TIDList& other, bool held) {
    const std::vector<int> ids = list.Ids();
    const std::vector<int> others = other.Ids();
    std::vector<int> kept;
    kept.reserve(ids.size());
    // Two lists in rising order, as lookups give them, are merged without a set.
    if (list.Rising() && other.Rising()) {
        size_t j = 0;
        for (const int id : ids) {
            while (j < others.size() && others[j] < id)
                ++j;
            if ((j < others.size() && others[j] == id) == held)
                kept.push_back(id);
        }
    } else {
        const std::unordered_set<int> otherSet(others.begin(), others.end());
        for (const int id : ids)
            if ((otherSet.count(id) != 0) == held)
                kept.push_back(id);
    }
    list.Assign(kept);
}

} // namespace

void IntersectIDs(TIDList& list, const TIDList& other) {
    KeepWhere(list, other, true);
}

void SubtractIDs(TIDList& list, const TIDList& other) {
    KeepWhere(list, other, false);
}
