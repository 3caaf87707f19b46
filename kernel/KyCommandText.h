// How a kernel command text is cut apart: the check that it can be read unambiguously, its
// clauses by keyword, field lists and conditions.
#pragma once

#include "kernel/KyRecBlock.h"
#include "platform/vcl/TStringList.h"

#include <string>

// The language has no escape for '"' and no way to carry a line break outside a "[[...]]"
// value: a command with CR or LF outside such a value, or with an odd number of double
// quotes outside them, cannot be read as its sender meant.
bool IsReadableCommand(const std::string& command);

// Fills clauses with "KEYWORD=value" lines for the keywords of the comma-separated list that
// the command holds. A keyword counts only as a whole word outside quotes and "[[...]]"
// values (at the start or after a blank or ')', followed by a blank or '('), so a zone named
// LONDON holds no ON clause. A value runs to the first later keyword of the list that occurs
// (list order, not the nearest), or to the end of the command. 147 when the command does not
// begin with the list's first keyword.
int SplitClauses(const std::string& command, const std::string& keywordList, TStringList& clauses);

// Items cut at every ',' (no quoting), trimmed and unquoted, as fields with empty values.
int ParseFieldList(const std::string& text, KyRecBlock& block);

// Conditions split at the separator outside quotes; "name=value" each; a condition named
// exactly "RData" is a record text (its first item read as "Name:value", FIELD_RDATA).
int ParseWhere(const std::string& text, KyRecBlock& block, const std::string& separator);

// "source.table" cut at the first '.'; without one the table is empty.
void SplitSourceName(const std::string& text, std::string& source, std::string& table);
