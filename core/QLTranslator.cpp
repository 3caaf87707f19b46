// Operators become &, | and ! on the text itself; the text is then read as a tree, whose
// expansion pushes NOT down to the terms and distributes AND over OR into an OR of AND-groups
// of folded terms, and the terms are numbered group by group.
#include "core/QLTranslator.h"

#include "core/IdsSeen.h"

#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace {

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
    // Nested groups stand as they are: "((" needs no operator between its parentheses.
    WorkText = ReplaceDelimited(WorkText, ")(", ")&(");
    return !(WorkText == "&" || WorkText == "|" || WorkText == "!");
}

void QLTranslator::PushNot(std::string& text) {
    for (size_t at = text.find("!("); at != std::string::npos; at = text.find("!(")) {
        text.erase(at, 2);
        const bool front = at == 0 || IsOperator(text[at - 1]) || text[at - 1] == '(';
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

namespace {

// Deep enough for kMaxNesting parentheses, each with a NOT before it and inside it.
constexpr int kMaxTreeDepth = 4 * QLTranslator::kMaxNesting + 8;

// The prepared text as a tree: n-ary AND and OR, NOT, and terms by number.
struct QueryNode {
    enum Type { kTerm, kNot, kAnd, kOr };
    Type Kind = kTerm;
    uint32_t Term = 0;
    std::vector<QueryNode> Children;
};

// Reads or := and ("|" and)*, and := unary (("&" unary) | unary after "!")*, unary := "!" unary |
// "(" or ")" | term. A "!" after an operand is AND NOT. Anything else is a syntax error.
class QueryTreeReader {
public:
    QueryTreeReader(const std::string& text, std::vector<std::string>& terms)
        : text_(text), terms_(terms) {}

    bool Read(QueryNode& root) { return ReadOr(root, 0) && at_ == text_.size(); }

private:
    char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    bool ReadOr(QueryNode& node, int depth) {
        if (depth > kMaxTreeDepth || !ReadAnd(node, depth))
            return false;
        while (Peek() == '|') {
            ++at_;
            QueryNode next;
            if (!ReadAnd(next, depth))
                return false;
            Join(QueryNode::kOr, node, std::move(next));
        }
        return true;
    }

    bool ReadAnd(QueryNode& node, int depth) {
        if (!ReadUnary(node, depth))
            return false;
        while (Peek() == '&' || Peek() == '!') {
            if (Peek() == '&')
                ++at_;
            QueryNode next;
            if (!ReadUnary(next, depth))
                return false;
            Join(QueryNode::kAnd, node, std::move(next));
        }
        return true;
    }

    bool ReadUnary(QueryNode& node, int depth) {
        if (depth > kMaxTreeDepth)
            return false;
        if (Peek() == '!') {
            ++at_;
            node.Kind = QueryNode::kNot;
            node.Children.resize(1);
            return ReadUnary(node.Children[0], depth + 1);
        }
        if (Peek() == '(') {
            ++at_;
            if (!ReadOr(node, depth + 1) || Peek() != ')')
                return false;
            ++at_;
            return true;
        }
        const size_t end = std::min(text_.find_first_of("&|!()", at_), text_.size());
        if (end == at_)
            return false;
        const auto [found, added] =
            numbers_.emplace(text_.substr(at_, end - at_), static_cast<uint32_t>(terms_.size()));
        if (added)
            terms_.push_back(found->first);
        node.Kind = QueryNode::kTerm;
        node.Term = found->second;
        at_ = end;
        return true;
    }

    // node := node <kind> next, as one n-ary node while node is already of that kind.
    static void Join(QueryNode::Type kind, QueryNode& node, QueryNode next) {
        if (node.Kind != kind) {
            QueryNode first = std::move(node);
            node = QueryNode();
            node.Kind = kind;
            node.Children.push_back(std::move(first));
        }
        node.Children.push_back(std::move(next));
    }

    const std::string& text_;
    std::vector<std::string>& terms_;
    std::unordered_map<std::string, uint32_t> numbers_;
    size_t at_ = 0;
};

// A literal is a term's number times two, plus one when it is negated. A group holds its
// literals in rising order, each once, so repeated terms fold and equal groups compare equal.
using Group = std::vector<uint32_t>;

struct GroupHash {
    size_t operator()(const Group& group) const {
        uint64_t hash = 1469598103934665603ull;
        for (const uint32_t literal : group)
            hash = (hash ^ literal) * 1099511628211ull;
        return static_cast<size_t>(hash);
    }
};

// The OR of AND-groups of a tree, NOT pushed down to the terms, each group once. The caps
// hold at every step, so no step works on more than they allow: a product of two sides is
// refused when it would pass kMaxGroups before folding, and any step whose groups hold more
// than kMaxOccurrences terms in all is refused.
class GroupExpansion {
public:
    bool Expand(const QueryNode& node, bool negated, std::vector<Group>& out) {
        out.clear();
        switch (node.Kind) {
        case QueryNode::kTerm:
            out.push_back({node.Term * 2 + (negated ? 1u : 0u)});
            return true;
        case QueryNode::kNot:
            return Expand(node.Children[0], !negated, out);
        case QueryNode::kAnd:
        case QueryNode::kOr:
            break;
        }
        // NOT over AND is OR over the negated sides, and the other way round.
        const bool product = (node.Kind == QueryNode::kAnd) != negated;
        std::vector<Group> side;
        for (size_t i = 0; i < node.Children.size(); ++i) {
            if (!Expand(node.Children[i], negated, i == 0 ? out : side))
                return false;
            if (i > 0 && !(product ? Multiply(out, side) : Append(out, side)))
                return false;
        }
        return true;
    }

private:
    static bool WithinCaps(const std::vector<Group>& groups) {
        if (groups.size() > static_cast<size_t>(QLTranslator::kMaxGroups))
            return false;
        size_t occurrences = 0;
        for (const Group& group : groups)
            occurrences += group.size();
        return occurrences <= static_cast<size_t>(QLTranslator::kMaxOccurrences);
    }

    static bool Append(std::vector<Group>& out, std::vector<Group>& more) {
        std::unordered_set<Group, GroupHash> seen(out.begin(), out.end());
        for (Group& group : more)
            if (seen.insert(group).second)
                out.push_back(std::move(group));
        return WithinCaps(out);
    }

    static bool Multiply(std::vector<Group>& out, const std::vector<Group>& other) {
        if (out.size() * other.size() > static_cast<size_t>(QLTranslator::kMaxGroups))
            return false;
        std::vector<Group> products;
        std::unordered_set<Group, GroupHash> seen;
        size_t occurrences = 0;
        for (const Group& left : out)
            for (const Group& right : other) {
                Group merged;
                merged.reserve(left.size() + right.size());
                std::set_union(left.begin(), left.end(), right.begin(), right.end(),
                               std::back_inserter(merged));
                if (!seen.insert(merged).second)
                    continue;
                occurrences += merged.size();
                if (occurrences > static_cast<size_t>(QLTranslator::kMaxOccurrences))
                    return false;
                products.push_back(std::move(merged));
            }
        out.swap(products);
        return true;
    }
};

} // namespace

int QLTranslator::Expand(const std::string& text, std::string& out,
                         std::vector<std::string>* written) {
    out.clear();
    std::vector<std::string> terms;
    QueryNode root;
    if (!QueryTreeReader(text, terms).Read(root))
        return 1;
    if (terms.size() > static_cast<size_t>(kMaxTerms))
        return 2;
    std::vector<Group> groups;
    if (!GroupExpansion().Expand(root, false, groups))
        return 2;
    if (written)
        *written = terms;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (g > 0)
            out += '|';
        for (size_t i = 0; i < groups[g].size(); ++i) {
            const uint32_t literal = groups[g][i];
            out += i == 0 ? "" : "&";
            out += (literal & 1) != 0 ? "!" : "";
            out += terms[literal / 2];
        }
    }
    return 0;
}

bool QLTranslator::Number(TStringList& terms) {
    TermList.Clear();
    GroupList.Clear();
    terms.Clear();
    IndexExpression.clear();
    const std::string upper = AnsiUpperCase(ExpandedText);
    const std::string_view text(upper);
    // Kept parts before negated ones, each kind in the string list's order of texts, which
    // on upper-cased texts is the order of their bytes.
    const auto before = [](std::string_view a, std::string_view b) {
        const bool aNot = !a.empty() && a[0] == '!';
        const bool bNot = !b.empty() && b[0] == '!';
        if (aNot != bNot)
            return bNot;
        return a.substr(aNot ? 1 : 0) < b.substr(bNot ? 1 : 0);
    };
    std::unordered_map<std::string_view, int> numbers;
    std::unordered_set<std::string> groupsSeen;
    std::vector<std::string_view> parts;
    std::string expression;
    std::string key;
    size_t occurrences = 0;
    for (size_t start = 0; start <= text.size();) {
        const size_t bar = std::min(text.find('|', start), text.size());
        const std::string_view group = text.substr(start, bar - start);
        start = bar + 1;
        parts.clear();
        for (size_t from = 0; from <= group.size();) {
            const size_t amp = std::min(group.find('&', from), group.size());
            parts.push_back(group.substr(from, amp - from));
            from = amp + 1;
        }
        std::sort(parts.begin(), parts.end(), before);
        if (parts.front().empty() || parts.front()[0] == '!')
            return false;
        // A term repeated in a group and a group repeated in the text change no answer.
        parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
        key.clear();
        for (const std::string_view part : parts)
            key.append(part).push_back('&');
        if (!groupsSeen.insert(key).second)
            continue;
        occurrences += parts.size();
        if (GroupList.Count() >= kMaxGroups || occurrences > static_cast<size_t>(kMaxOccurrences)) {
            Error = 2;
            return false;
        }
        GroupList.Add(std::string(group));
        if (!expression.empty())
            expression += '|';
        for (size_t p = 0; p < parts.size(); ++p) {
            const bool negated = parts[p][0] == '!';
            if (p > 0)
                expression += negated ? '!' : '&';
            const std::string_view term = parts[p].substr(negated ? 1 : 0);
            TermList.Add(std::string(term));
            const auto [found, added] = numbers.emplace(term, terms.Count());
            if (added) {
                if (terms.Count() >= kMaxTerms) {
                    Error = 2;
                    return false;
                }
                terms.Add(std::string(term));
            }
            expression += std::to_string(found->second);
        }
    }
    IndexExpression = expression;
    return true;
}

void QLTranslator::Start(const std::string& text, TStringList& terms) {
    ExpandedText.clear();
    IndexExpression.clear();
    TermRanks.clear();
    WorkText = text;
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

bool QLTranslator::PassesFirstChecks(bool refuseOrNot) {
    if (!NormalizeOperators())
        return false;
    const std::string& w = WorkText;
    if (w.empty() || Holds(w, "!&") || (refuseOrNot && Holds(w, "|!")) || Holds(w, "!|") ||
        Holds(w, "!)"))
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
    TermRanks.clear();
}

void QLTranslator::Translate(const std::string& text, TStringList& terms) {
    Start(text, terms);
    if (ExceedsLimits(text))
        return Fail(text.size() > kMaxQueryBytes ? 1 : 2, terms);
    if (TrimLeft(text).empty())
        return Fail(1, terms);
    WorkText = JoinTokens(TrimLeft(text), true);
    // "a OR NOT b" is well formed; the expansion refuses it for its group without a positive
    // term, and answers "(a OR NOT b) AND c".
    if (!PassesFirstChecks(false))
        return Fail(1, terms);
    // Two groups side by side are joined by AND, whatever ends the first one.
    WorkText = StringReplaceAll(WorkText, ")(", ")&(");
    if (Validate(WorkText) == 0)
        return Fail(1, terms);
    std::string expanded;
    std::vector<std::string> written;
    const int expansion = Expand(WorkText, expanded, &written);
    if (expansion != 0)
        return Fail(expansion, terms);
    ExpandedText = expanded;
    if (!Number(terms))
        return Fail(Error == 2 ? 2 : 1, terms);
    std::unordered_map<std::string, size_t> ranks;
    for (size_t i = 0; i < written.size(); ++i)
        ranks.emplace(AnsiUpperCase(written[i]), i);
    for (int n = 0; n < terms.Count(); ++n) {
        const auto found = ranks.find(terms.Strings(n));
        TermRanks.push_back(found == ranks.end() ? written.size() + n : found->second);
    }
}

void QLTranslator::TranslateFlat(const std::string& text, TStringList& terms) {
    Start(text, terms);
    if (ExceedsLimits(text))
        return Fail(text.size() > kMaxQueryBytes ? 1 : 2, terms);
    if (TrimLeft(text).empty())
        return Fail(1, terms);
    WorkText = JoinTokens(TrimLeft(text), false);
    if (!PassesFirstChecks(true))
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

namespace {

// One term's IDs as an evaluation reads them: copied out of its list once, however many
// groups use it, and sorted without repeats for the membership tests when they do not rise,
// at the first test: a term that only starts a group (a prefix alone) is never sorted.
struct TermIds {
    std::vector<int> Order;
    bool Rising = false;
    const std::vector<int>& Set() const {
        if (Rising)
            return Order;
        if (!sorted_) {
            sorted_ = Order;
            std::sort(sorted_->begin(), sorted_->end());
            sorted_->erase(std::unique(sorted_->begin(), sorted_->end()), sorted_->end());
        }
        return *sorted_;
    }

private:
    mutable std::optional<std::vector<int>> sorted_;
};

TermIds ReadTermIds(const TIDList& list) {
    TermIds ids;
    ids.Order = list.Ids();
    ids.Rising = std::adjacent_find(ids.Order.begin(), ids.Order.end(),
                                    [](int a, int b) { return a >= b; }) == ids.Order.end();
    return ids;
}

// The first place from at on whose ID is not below id: a gallop, then a search within the last
// step, so that walking a sorted list with rising IDs costs the log of the gaps, not of the list.
std::vector<int>::const_iterator Gallop(std::vector<int>::const_iterator at,
                                        std::vector<int>::const_iterator end, int id) {
    size_t step = 1;
    auto low = at;
    while (low != end) {
        const size_t left = static_cast<size_t>(end - low);
        const auto probe = low + static_cast<std::ptrdiff_t>(std::min(step, left) - 1);
        if (*probe >= id)
            return std::lower_bound(low, probe + 1, id);
        low = probe + 1;
        step *= 2;
    }
    return end;
}

// The IDs of from, in its order, that the sorted set holds (held) or does not hold. A rising
// from gallops through the set; two rising lists of which the set is much the shorter are
// walked from the set's side, which gives the same rising IDs.
void KeepHeld(const std::vector<int>& from, bool fromRising, const std::vector<int>& set, bool held,
              std::vector<int>& out) {
    out.clear();
    if (held && fromRising && 4 * set.size() < from.size()) {
        auto at = from.cbegin();
        for (const int id : set) {
            at = Gallop(at, from.cend(), id);
            if (at == from.cend())
                break;
            if (*at == id)
                out.push_back(id);
        }
        return;
    }
    auto at = set.cbegin();
    for (const int id : from) {
        at = fromRising ? Gallop(at, set.cend(), id)
                        : std::lower_bound(set.cbegin(), set.cend(), id);
        if ((at != set.cend() && *at == id) == held)
            out.push_back(id);
    }
}

struct EvaluationStep {
    size_t Number;
    char Operator;
};

using GroupSteps = std::vector<EvaluationStep>;

// The union of AND-groups over the terms' lists, each ID once, in group order and each group's
// IDs in the order of the list that starts it: the first step starts a group whatever its
// operator, each further one keeps the IDs its term holds ("&") or those it does not ("!").
// Each term's list is read once, and a group starts after the steps it shares with the group
// before it. When every list rises, a group's IDs rise whichever way its steps go: they go
// in the order the terms were written, so that the groups of an expansion, which come in
// that order, share the most steps.
class GroupUnion {
public:
    GroupUnion(const std::vector<const TIDList*>& lists, const std::vector<size_t>& ranks)
        : lists_(lists), ranks_(ranks), read_(lists.size()), uses_(lists.size()),
          bits_(lists.size()) {}

    const TermIds& Ids(size_t number) {
        if (!read_[number])
            read_[number] = ReadTermIds(*lists_[number]);
        return *read_[number];
    }

    std::vector<int> Of(std::vector<GroupSteps> groups) {
        bool rising = true;
        for (const GroupSteps& steps : groups)
            for (const EvaluationStep& step : steps) {
                rising = rising && Ids(step.Number).Rising;
                ++uses_[step.Number];
            }
        // Terms of more groups first, so that the groups share them; then as written, the
        // order in which an expansion's groups come.
        if (rising)
            for (GroupSteps& steps : groups)
                std::sort(steps.begin(), steps.end(), [this](const auto& a, const auto& b) {
                    if ((a.Operator == '!') != (b.Operator == '!'))
                        return b.Operator == '!';
                    if (uses_[a.Number] != uses_[b.Number])
                        return uses_[a.Number] > uses_[b.Number];
                    return Rank(a.Number) < Rank(b.Number);
                });
        const GroupSteps none;
        // A group of rising lists holds each ID once: one alone is the result as it stands.
        if (rising && groups.size() == 1)
            return Evaluate(groups[0], none);
        std::vector<int> combined;
        IdsSeen seen;
        for (size_t g = 0; g < groups.size(); ++g)
            for (const int id : Evaluate(groups[g], g == 0 ? none : groups[g - 1]))
                if (seen.Insert(id))
                    combined.push_back(id);
        return combined;
    }

private:
    // A term's IDs as bits, for a term that many steps test: a test then costs one load.
    static constexpr size_t kMaxBitBytes = size_t{32} << 20;
    static constexpr int kMaxBitId = 1 << 24;

    size_t Rank(size_t number) const { return number < ranks_.size() ? ranks_[number] : number; }

    const std::vector<uint64_t>* Bits(size_t number) {
        if (!bits_[number].empty())
            return &bits_[number];
        const std::vector<int>& set = Ids(number).Set();
        if (uses_[number] < 3 || set.empty() || set.front() < 0 || set.back() >= kMaxBitId)
            return nullptr;
        const size_t words = static_cast<size_t>(set.back()) / 64 + 1;
        if (bitBytes_ + words * 8 > kMaxBitBytes)
            return nullptr;
        bitBytes_ += words * 8;
        bits_[number].assign(words, 0);
        for (const int id : set)
            bits_[number][static_cast<size_t>(id) / 64] |= uint64_t{1} << (id % 64);
        return &bits_[number];
    }

    // The IDs after the group's steps; levels_[i] holds them after step i, from step 1 on.
    const std::vector<int>& Evaluate(const GroupSteps& steps, const GroupSteps& previous) {
        size_t shared = 0;
        while (shared < steps.size() && shared < previous.size() &&
               steps[shared].Number == previous[shared].Number &&
               steps[shared].Operator == previous[shared].Operator)
            ++shared;
        levels_.resize(steps.size());
        const TermIds& first = Ids(steps[0].Number);
        for (size_t i = std::max<size_t>(shared, 1); i < steps.size(); ++i) {
            const std::vector<int>& from = i == 1 ? first.Order : levels_[i - 1];
            const bool held = steps[i].Operator == '&';
            std::vector<int>& out = levels_[i];
            if (const std::vector<uint64_t>* bits = Bits(steps[i].Number)) {
                out.clear();
                for (const int id : from) {
                    const auto index = static_cast<size_t>(id) / 64;
                    const bool in =
                        id >= 0 && index < bits->size() && (((*bits)[index] >> (id % 64)) & 1) != 0;
                    if (in == held)
                        out.push_back(id);
                }
            } else {
                KeepHeld(from, first.Rising, Ids(steps[i].Number).Set(), held, out);
            }
        }
        return steps.size() == 1 ? first.Order : levels_.back();
    }

    const std::vector<const TIDList*>& lists_;
    const std::vector<size_t>& ranks_;
    std::vector<std::optional<TermIds>> read_;
    std::vector<size_t> uses_;
    std::vector<std::vector<uint64_t>> bits_;
    size_t bitBytes_ = 0;
    std::vector<std::vector<int>> levels_;
};

} // namespace

void QLTranslator::Evaluate(const std::vector<const TIDList*>& lists, TIDList& result,
                            const std::string& expression) const {
    const auto listOf = [&lists](const ExpressionTerm& term) -> const TIDList* {
        return term.Valid && term.Number < lists.size() ? lists[term.Number] : nullptr;
    };
    std::vector<GroupSteps> groups;
    for (const std::string& group : Cut(expression.empty() ? IndexExpression : expression, '|')) {
        const std::vector<ExpressionTerm> terms = ReadGroup(group);
        // A group of ignored positive terms must not fall back on its negated ones.
        const bool hasPositive = std::any_of(terms.begin(), terms.end(), [&](const auto& term) {
            return (&term == &terms.front() || term.Operator == '&') && listOf(term);
        });
        if (!hasPositive)
            continue;
        GroupSteps steps;
        for (const ExpressionTerm& term : terms)
            if (listOf(term))
                steps.push_back({term.Number, steps.empty() ? '&' : term.Operator});
        groups.push_back(std::move(steps));
    }
    // One term alone whose IDs rise is the result as it stands: no copy between.
    if (groups.size() == 1 && groups[0].size() == 1 && lists[groups[0][0].Number]->Rising()) {
        result.Assign(*lists[groups[0][0].Number]);
        return;
    }
    result.Assign(GroupUnion(lists, expression.empty() ? TermRanks : std::vector<size_t>())
                      .Of(std::move(groups)));
}

std::vector<int> QLTranslator::DecidingIds(const std::vector<const TIDList*>& lists,
                                           size_t term) const {
    if (term >= lists.size() || !lists[term])
        return {};
    const TermIds own = ReadTermIds(*lists[term]);
    // The other positive terms of each group that holds the term.
    std::vector<GroupSteps> others;
    for (const std::string& group : Cut(IndexExpression, '|')) {
        const std::vector<ExpressionTerm> terms = ReadGroup(group);
        const bool holdsTerm = std::any_of(
            terms.begin(), terms.end(), [&](const auto& t) { return t.Valid && t.Number == term; });
        if (!holdsTerm)
            continue;
        GroupSteps steps;
        for (const ExpressionTerm& t : terms)
            if ((&t == &terms.front() || t.Operator == '&') && t.Valid && t.Number != term &&
                t.Number < lists.size() && lists[t.Number])
                steps.push_back({t.Number, '&'});
        // The term alone decides the group.
        if (steps.empty())
            return own.Order;
        others.push_back(std::move(steps));
    }
    std::vector<int> deciding = GroupUnion(lists, TermRanks).Of(std::move(others));
    std::sort(deciding.begin(), deciding.end());
    std::vector<int> ids;
    KeepHeld(own.Order, own.Rising, deciding, true, ids);
    return ids;
}

void IntersectIDs(TIDList& list, const TIDList& other) {
    const TermIds from = ReadTermIds(list);
    std::vector<int> kept;
    KeepHeld(from.Order, from.Rising, ReadTermIds(other).Set(), true, kept);
    list.Assign(kept);
}

void SubtractIDs(TIDList& list, const TIDList& other) {
    const TermIds from = ReadTermIds(list);
    std::vector<int> kept;
    KeepHeld(from.Order, from.Rising, ReadTermIds(other).Set(), false, kept);
    list.Assign(kept);
}
