// The text is cut into tokens as the translator reads it: double quotes hold a phrase, "[...]"
// a range, "(" and ")" group, "&", "|" and "!" (doubled or not) and the words AND, OR and NOT
// in any case are operators, a word ending in ":" before "(" prefixes the group.
#include "server/QueryFault.h"

#include "platform/charset/Cp1251.h"

#include <vector>

namespace {

// Words, phrases and ranges are all Word, since the checks ask only whether an operand stands in a
// place.
enum class Token { Word, Open, Close, Binary, Not };

struct Read {
    Token Kind;
    std::string Text;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// "[" is not here: a range belongs to the word it stands in.
bool EndsWord(char c) {
    return IsBlank(c) || c == '(' || c == ')' || c == '&' || c == '|' || c == '!' || c == '"';
}

// False when a double quote is not closed.
bool Tokens(const std::string& text, std::vector<Read>& tokens) {
    size_t i = 0;
    // Each branch moves i forward. The last one starts on a character that does not end a word, so
    // word is never empty and word.back() is valid.
    while (i < text.size()) {
        const char c = text[i];
        if (IsBlank(c)) {
            ++i;
        } else if (c == '"') {
            const size_t close = text.find('"', i + 1);
            if (close == std::string::npos)
                return false;
            tokens.push_back({Token::Word, text.substr(i, close + 1 - i)});
            i = close + 1;
        } else if (c == '(' || c == ')') {
            tokens.push_back({c == '(' ? Token::Open : Token::Close, std::string(1, c)});
            ++i;
        } else if (c == '&' || c == '|' || c == '!') {
            size_t end = i;
            // A run of one sign is a single token, so "&&" is one operator, while "&|" is two and
            // the second lacks a word before it.
            while (end < text.size() && text[end] == c)
                ++end;
            tokens.push_back({c == '!' ? Token::Not : Token::Binary, text.substr(i, end - i)});
            i = end;
        } else {
            size_t end = i;
            while (end < text.size() && !EndsWord(text[end])) {
                // Blanks and parentheses inside brackets do not end the word: "d:[1 5]" is one
                // token. An unclosed bracket takes the rest of the text and leaves end one past
                // the size, which substr and the later comparisons with the size allow for.
                if (text[end] == '[') {
                    const size_t close = text.find(']', end);
                    end = close == std::string::npos ? text.size() : close;
                }
                ++end;
            }
            // A word such as "t:" directly before "(" adds no token; with a blank between them it
            // counts as a Word.
            const std::string word = text.substr(i, end - i);
            const std::string upper = AnsiUpperCase(word);
            i = end;
            if (upper == "AND" || upper == "OR")
                tokens.push_back({Token::Binary, word});
            else if (upper == "NOT")
                tokens.push_back({Token::Not, word});
            else if (word.back() != ':' || i >= text.size() || text[i] != '(')
                tokens.push_back({Token::Word, word});
        }
    }
    return true;
}

bool NeedsWordAfter(Token kind) {
    return kind == Token::Binary || kind == Token::Not;
}

} // namespace

// Reports the first fault in a fixed order: quotes, an empty text, parentheses, operators and
// empty groups from left to right, and last a query with nothing but negated words.
QueryFault FindQueryFault(const std::string& text) {
    std::vector<Read> tokens;
    if (!Tokens(text, tokens))
        return {"PAGE_QueryUnclosedQuote", {}};
    if (tokens.empty())
        return {"PAGE_QueryEmpty", {}};
    // Balance is settled over the whole text first, so that in the second pass every Close has a
    // token before it and negated never loses its outermost entry. "a) (b" fails at the ")"
    // although its counts match.
    int depth = 0;
    for (const Read& token : tokens) {
        if (token.Kind == Token::Open)
            ++depth;
        else if (token.Kind == Token::Close && --depth < 0)
            return {"PAGE_QueryUnopenedParenthesis", {}};
    }
    if (depth > 0)
        return {"PAGE_QueryUnclosedParenthesis", {}};

    // Each word's place: after what it follows, and whether a NOT leaves it out.
    std::vector<bool> negated{false}; // per open group
    // Holds from a NOT to the next word or group, which takes it over.
    bool pendingNot = false;
    bool positive = false;
    const Read* previous = nullptr;
    for (const Read& token : tokens) {
        const bool afterOperand =
            previous && (previous->Kind == Token::Word || previous->Kind == Token::Close);
        switch (token.Kind) {
        case Token::Binary:
            // The start of the text, "(" and another operator all count as no word before.
            if (!afterOperand)
                return {"PAGE_QueryOperatorWithoutWordBefore", token.Text};
            break;
        case Token::Close:
            if (previous->Kind == Token::Open)
                return {"PAGE_QueryEmptyParentheses", {}};
            if (NeedsWordAfter(previous->Kind))
                return {"PAGE_QueryOperatorWithoutWordAfter", previous->Text};
            negated.pop_back();
            break;
        case Token::Open:
            // A group inherits the negation around it, and a second NOT does not cancel the first:
            // in "NOT (a OR (NOT b))" neither word counts as positive.
            negated.push_back(negated.back() || pendingNot);
            pendingNot = false;
            break;
        case Token::Not:
            pendingNot = true;
            break;
        case Token::Word:
            positive = positive || !(negated.back() || pendingNot);
            pendingNot = false;
            break;
        }
        previous = &token;
    }
    // previous is set, since an empty token list returned earlier.
    if (NeedsWordAfter(previous->Kind))
        return {"PAGE_QueryOperatorWithoutWordAfter", previous->Text};
    // "a NOT b" passes because a is positive; "NOT a" does not.
    if (!positive)
        return {"PAGE_QueryOnlyNot", {}};
    return {"PAGE_QueryMalformed", {}};
}
