// What is wrong with a query text that the translator refused, in terms a searcher can act
// on. It is read from the text alone and only after the refusal, so it never changes which
// queries are taken: a text it finds nothing wrong with gets the general answer.
#pragma once

#include <string>

struct QueryFault {
    std::string Key;      // the page text (PageTexts) that says what is wrong
    std::string Operator; // the operator it is about, as the text spells it
};

QueryFault FindQueryFault(const std::string& text);
