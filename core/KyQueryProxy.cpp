// Parsing runs in a fixed order: phrases and ranges are protected, field prefixes are
// distributed over their lists, the translator makes the distinct terms, and each term's
// value is read with the subject area's word scanner, so it matches what was indexed.
#include "core/KyQueryProxy.h"

#include "kernel/KyFlags.h"
#include "kernel/KySubjectArea.h"
#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"

#include <algorithm>

namespace {

// The operator words stay bare when a field prefix is distributed; the test is a substring
// test on this text, so items such as ND or T stay bare too.
constexpr const char* kOperatorWords = "& && AND | || OR ! !! NOT ";
// Field distribution may lengthen a text; past this the translator refuses it anyway.
constexpr size_t kMaxDistributedBytes = QLTranslator::kMaxQueryBytes + 1;

// The ")" closing the "(" at open; double quotes are respected, as ExtractBetween does.
size_t ClosingParenthesis(const std::string& text, size_t open) {
    bool quoted = false;
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return i;
    }
    return std::string::npos;
}

// The words of the value as the word scanner reads them, up to a wildcard; wildcard tells
// whether one was cut off.
std::vector<std::string> ScannedWords(const std::string& value, const KyWordsAdapter& words,
                                      bool& wildcard) {
    std::string text = value;
    wildcard = false;
    if (!words.WildChar.empty()) {
        const size_t wild = text.find(words.WildChar);
        if (wild != std::string::npos) {
            text.resize(wild);
            wildcard = true;
        }
    }
    std::vector<std::string> read;
    KyWordCursor cursor;
    words.SetSource(cursor, text.data(), static_cast<int32_t>(text.size()));
    while (words.ReadBlock(cursor, 0) != 0)
        read.emplace_back(cursor.WordBuffer);
    return read;
}

// Whether the value, with separators at its ends and a wildcard's tail left off, is one run
// of word characters: then the word scanner reads it as it stands.
bool OneWord(const std::string& value, const KyWordsAdapter& words) {
    std::string text = value;
    if (!words.WildChar.empty())
        text.resize(std::min(text.find(words.WildChar), text.size()));
    const auto separator = [&words](char c) {
        return words.CharClass(static_cast<unsigned char>(c)) == 2;
    };
    const auto first = std::find_if_not(text.begin(), text.end(), separator);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), separator).base();
    return first >= last || std::none_of(first, last, separator);
}

} // namespace

KyQueryWord::KyQueryWord(const std::string& term) {
    if (term.find('"') != std::string::npos)
        Kind = 'T';
    if (term.find(':') != std::string::npos) {
        Parse(term);
    } else {
        Name.clear();
        Value = Unquote(term);
    }
    std::replace(Value.begin(), Value.end(), '^', ' ');
    if (Value.find('[') != std::string::npos) {
        Kind = 'R';
        Value = ExtractBetween(Value, '[', ']');
    }
    Typed = Value;
}

KyQueryProxy::KyQueryProxy(const std::string& label, const KySubjectArea* subjectArea,
                           const std::string& text)
    : KyClassAdapter(label), Translator(std::make_unique<QLTranslator>()) {
    Status = 1;
    if (!text.empty())
        Parse(text, subjectArea);
}

KyQueryProxy::~KyQueryProxy() {
    Clear();
}

void KyQueryProxy::Clear() {
    SubProxies.clear();
    KyClassAdapter::Clear();
}

void KyQueryProxy::AddSubProxy(std::unique_ptr<KyQueryProxy> proxy) {
    if (proxy)
        SubProxies.push_back(std::move(proxy));
}

void KyQueryProxy::GetWordLists(std::vector<const TIDList*>& lists) const {
    lists.clear();
    for (int i = 0; i < Count(); ++i) {
        const KyQueryWord* word = Get(i);
        lists.push_back(word->Ignored ? nullptr : &word->IDs);
    }
}

void KyQueryProxy::Combine() {
    Result.Clear();
    if (Status != 1)
        return;
    std::vector<const TIDList*> lists;
    GetWordLists(lists);
    Translator->Evaluate(lists, Result);
}

int KyQueryProxy::Parse(const std::string& text, const KySubjectArea* subjectArea) {
    Status = 1;
    Title = text;
    Clear();
    Result.Clear();
    Translator->Error = 0;
    const std::shared_ptr<KyWordsAdapter> words = subjectArea ? subjectArea->Words() : nullptr;
    // Without a dictionary no term can be read as it was indexed.
    if (!words) {
        Translator->Error = 1;
        Status = kQueryRefused;
        return Status;
    }
    // Refused before field distribution, which is quadratic on the text.
    if (QLTranslator::ExceedsLimits(text)) {
        Translator->Error = text.size() > QLTranslator::kMaxQueryBytes ? 1 : 2;
        Status = text.size() > QLTranslator::kMaxQueryBytes ? kQueryTooLong : kQueryTooComplex;
        return Status;
    }
    std::string prepared = text;
    ProtectPhrases(prepared);
    prepared = DistributeFields(prepared);
    Translator->ImplicitOperator = DefaultOperator;
    TStringList terms;
    if (words->Flags == 0)
        Translator->Translate(prepared, terms);
    else if (words->Flags == 1)
        Translator->TranslateFlat(prepared, terms);
    // A text that field distribution made too long was short enough as typed.
    if (Translator->Error != 0) {
        Status = Translator->Error == 2 || prepared.size() > QLTranslator::kMaxQueryBytes
                     ? kQueryTooComplex
                     : kQueryRefused;
        return Status;
    }
    for (int i = 0; i < terms.Count(); ++i) {
        const std::string& term = terms.Strings(i);
        auto word = std::make_unique<KyQueryWord>(term);
        if (word->Value.empty())
            word->Value = term;
        if (word->Typed.empty())
            word->Typed = term;
        const KyRecString* field =
            subjectArea->Recs
                ? subjectArea->Recs->Find(word->Name.empty() ? subjectArea->DefaultRec : word->Name)
                : nullptr;
        // A field indexed as one whole value is looked up as it stands. A field value of more
        // than one word ("name:a.txt") is matched whole in the field: read as words, its dot
        // would leave TXT alone. A range keeps its bounds as typed: the word scanner would cut
        // them at the "-".
        const bool whole = field && (field->Flags & RF_NOTPARSE) != 0;
        if (word->Kind == '=' && !whole && !word->Name.empty() && !OneWord(word->Value, *words)) {
            word->Kind = 'T';
            word->Exact = true;
        } else if (word->Kind != 'R' && !whole && word->Value.find(' ') == std::string::npos &&
                   word->Value.size() > 1) {
            bool wildcard = false;
            const std::vector<std::string> read = ScannedWords(word->Value, *words, wildcard);
            // Punctuation between words ("lighthouse$harbour"): a document's text is read there
            // as those words one after the other, so the term is that phrase, read by the
            // phrase search as it stands. Taking its first word alone would drop the others.
            if (read.size() > 1)
                word->Kind = 'T';
            else
                word->Value = read.empty() || read[0].empty() ? std::string()
                                                              : read[0] + (wildcard ? "*" : "");
        }
        if (word->Value.size() <= 1) {
            word->Ignored = true;
            word->StopWord = true;
            word->Value.clear();
        }
        Add(word.release());
    }
    return Status;
}

void ProtectPhrases(std::string& text) {
    bool quoted = false;
    for (char& c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ' ' && quoted)
            c = '^';
    }
    size_t open = text.find('[');
    while (open != std::string::npos) {
        const size_t close = text.find(']', open + 1);
        const size_t end = close == std::string::npos ? text.size() : close;
        std::replace(text.begin() + static_cast<std::ptrdiff_t>(open),
                     text.begin() + static_cast<std::ptrdiff_t>(end), ' ', '^');
        open = close == std::string::npos ? std::string::npos : text.find('[', close + 1);
    }
}

std::string DistributeFields(const std::string& text) {
    std::string result;
    std::string rest = text;
    for (size_t open = rest.find('(', 1); open != std::string::npos; open = rest.find('(', 1)) {
        const std::string before = rest.substr(0, open);
        // A group without a field prefix is passed over: a field list may follow it.
        if (before.back() != ':') {
            result += " " + before;
            rest = rest.substr(open);
            continue;
        }
        const size_t blank = before.find_last_of(' ');
        const size_t wordStart = blank == std::string::npos ? 0 : blank + 1;
        const std::string prefix = Trim(before.substr(wordStart));
        result += before.substr(0, wordStart) + " ";
        const size_t close = ClosingParenthesis(rest, open);
        const std::string inner =
            close == std::string::npos ? std::string() : rest.substr(open + 1, close - open - 1);
        rest = close == std::string::npos ? std::string() : rest.substr(close + 1);
        std::string list;
        size_t start = 0;
        while (start <= inner.size() && list.size() <= kMaxDistributedBytes) {
            const size_t end = std::min(inner.find(' ', start), inner.size());
            const std::string item = inner.substr(start, end - start);
            start = end + 1;
            if (item.empty())
                continue;
            // The parentheses of a nested group stay outside the prefix.
            const size_t first = std::min(item.find_first_not_of('('), item.size());
            const size_t last = std::max(item.find_last_not_of(')') + 1, first);
            const std::string core = item.substr(first, last - first);
            const bool bare =
                core.empty() ||
                std::string(kOperatorWords).find(AnsiUpperCase(core) + " ") != std::string::npos;
            list += item.substr(0, first) + (bare ? core : prefix + core) + item.substr(last) + " ";
        }
        result += "(" + list + ")";
        rest = " " + rest;
        if (result.size() > kMaxDistributedBytes)
            return result;
    }
    return result + rest;
}
