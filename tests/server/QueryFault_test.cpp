/*
 * Runs query texts through FindQueryFault and compares both fields of the answer: Key, the name of
 * the message, and Operator, the operator the message is about. One table holds the cases and one
 * loop runs them, so a new rule needs just a new row.
 */
#include "server/QueryFault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QueryFault, SaysWhatIsWrongWithARefusedQuery) {
    struct Case {
        const char* name;
        // op is spelled as the query has it, "and" in lower case or "&" as a sign; it is empty
        // unless the key is one of the two PAGE_QueryOperatorWithoutWord ones.
        std::string text, key, op;
    };
    // Some rows fix which fault wins. "a) OR (b" has equal numbers of both parentheses, so their
    // order must count too. In "a AND OR b" the answer names OR as lacking a word before it, not
    // AND as lacking one after. PAGE_QueryMalformed is the answer when no more specific fault
    // applies.
    const std::vector<Case> cases = {
        {"empty", "", "PAGE_QueryEmpty", ""},
        {"blanks and tabs", " \t ", "PAGE_QueryEmpty", ""},
        {"an open quote", "lighthouse \"red car", "PAGE_QueryUnclosedQuote", ""},
        {"an open parenthesis", "(nudibranch", "PAGE_QueryUnclosedParenthesis", ""},
        {"nested, one left open", "((a OR b) AND c", "PAGE_QueryUnclosedParenthesis", ""},
        {"a closing parenthesis first", "a) OR (b", "PAGE_QueryUnopenedParenthesis", ""},
        {"empty parentheses", "a AND ()", "PAGE_QueryEmptyParentheses", ""},
        {"AND at the end", "lighthouse AND", "PAGE_QueryOperatorWithoutWordAfter", "AND"},
        {"and in lower case", "lighthouse and", "PAGE_QueryOperatorWithoutWordAfter", "and"},
        {"& at the end", "lighthouse &", "PAGE_QueryOperatorWithoutWordAfter", "&"},
        {"NOT at the end", "lighthouse NOT", "PAGE_QueryOperatorWithoutWordAfter", "NOT"},
        {"OR before a closing parenthesis", "(a OR) b", "PAGE_QueryOperatorWithoutWordAfter", "OR"},
        {"OR at the start", "OR lighthouse", "PAGE_QueryOperatorWithoutWordBefore", "OR"},
        {"|| after (", "a (|| b)", "PAGE_QueryOperatorWithoutWordBefore", "||"},
        {"two operators", "a AND OR b", "PAGE_QueryOperatorWithoutWordBefore", "OR"},
        {"only a negation", "NOT nudibranch", "PAGE_QueryOnlyNot", ""},
        {"only negations", "!a NOT (b OR c)", "PAGE_QueryOnlyNot", ""},
        {"a quoted AND is a word", "\"AND\" lighthouse", "PAGE_QueryMalformed", ""},
        {"a field prefix before a group", "name:(a b)", "PAGE_QueryMalformed", ""},
        {"a range keeps its blanks", "size:[100 - 2000] a", "PAGE_QueryMalformed", ""},
        {"nothing found wrong", "a AND NOT b", "PAGE_QueryMalformed", ""},
    };
    for (const Case& c : cases) {
        const QueryFault fault = FindQueryFault(c.text);
        EXPECT_EQ(fault.Key, c.key) << c.name;
        EXPECT_EQ(fault.Operator, c.op) << c.name;
    }
}

} // namespace
