// A zone's Positions.KYP read from arbitrary bytes: opening it, looking documents up, judging
// phrases on it in place and checking all of it never crash and never read outside the file,
// and a file just as the writer made it reads back as it was written and judges each phrase
// as its traces do.
//
// The input: a byte of choices (bit 0: the rest is the file itself; else the rest describes
// documents that the writer lays out, each with a rising ID, a kind and a trace made from text
// of the input or of arbitrary words; bit 1: that file is then cut at the offset of the next
// two bytes; bit 2: a byte at the offset of the next two bytes is flipped), then the bytes.
#include "core/KyPhraseTrace.h"
#include "core/KyPositionsFile.h"
#include "fuzz/FuzzFolder.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/win/MessageSink.h"
#include "tests/support/ExpectedPhraseAnswer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr size_t kMostDocuments = 64;
// IDs looked up in a file given whole, where the documents are not known.
constexpr int32_t kLowestId = -2;
constexpr int32_t kHighestId = 80;

const char* const kPhrases[] = {"RED CAR", "CAR", "THE CAR AND", "A-B C", "\xC5\xCB\xCA\xC0 X"};

struct Written {
    int32_t Id;
    KyPositionsKind Kind;
    bool Sound; // a trace made from text
    std::vector<uint32_t> Trace;
};

class Reader {
public:
    Reader() : folder_("positions-fuzz") {
        SetPlatformLogTarget([](const std::string&) {});
        mkdir(folder_.Path("Dict").c_str(), 0700);
        PutFile(folder_.Path("Dict/Dict.ini"),
                "[Dictionary]\r\nMinWordLen=2\r\nMaxWordLen=19\r\nWildChar=*\r\n"
                "AllowDelimiters=-\r\nAllowSymbols=\xA8\xB8\r\n");
        PutFile(folder_.Path("Dict/wrdstop.wrd"), "THE\r\nAND\r\nOF\r\n");
        PutFile(folder_.Path("Dict/wrdexept.wrd"), "NEWS\r\n");
        PutFile(folder_.Path("Dict/wrdend.wrd"), "ING\r\nS\r\n");
        words_ = std::make_shared<KyWordsAdapter>(folder_.WinPath("Dict"));
        words_->MaxWordLen = 19;
        for (const char* phrase : kPhrases)
            phrases_.push_back(PhraseWordsOf(*words_, phrase));
    }

    void Run(const uint8_t* data, size_t size) {
        if (size == 0)
            return;
        const uint8_t choices = data[0];
        std::vector<Written> written;
        std::vector<uint8_t> file;
        bool changed = true;
        if (choices & 1) {
            file.assign(data + 1, data + size);
        } else {
            file = LaidOut(data + 1, size - 1, choices, written, changed);
        }
        PutFile(folder_.Path(kPositionsFileName),
                std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
        KyPositionsFile reader;
        std::string why;
        const bool opened = reader.Open(folder_.WinPath(kPositionsFileName), why);
        // Every kind the writer lays out is one the reader knows.
        if (!changed && !opened)
            std::abort();
        if (!opened)
            return;
        std::vector<int> ids;
        if (written.empty()) {
            for (int32_t id = kLowestId; id <= kHighestId; ++id)
                ids.push_back(id);
        } else {
            for (const Written& document : written) {
                ids.push_back(document.Id);
                const KyPositionsFile::Found found = Look(reader, document.Id);
                if (!changed && !Agrees(document, found))
                    std::abort();
            }
            // An ID past the written ones is not there.
            if (!changed && Look(reader, written.back().Id + 1) != KyPositionsFile::Found::Missing)
                std::abort();
        }
        for (size_t p = 0; p < phrases_.size(); ++p)
            JudgeInPlace(reader, ids, written, changed, p);
        const bool checked = reader.CheckAll(why);
        if (!changed && AllSound(written) && !checked)
            std::abort();
    }

private:
    // The document looked up, its trace judged for every phrase.
    KyPositionsFile::Found Look(KyPositionsFile& reader, int32_t id) {
        std::vector<uint32_t> trace;
        const KyPositionsFile::Found found = reader.Lookup(id, trace);
        if (found != KyPositionsFile::Found::Traced)
            return found;
        for (const std::optional<KyPhraseWords>& phrase : phrases_)
            if (phrase)
                JudgePhraseTrace(trace.data(), trace.size(), *phrase);
        return found;
    }

    // The answers judged in place for one phrase; for a file as written, each one what the
    // document's kind and trace say.
    void JudgeInPlace(KyPositionsFile& reader, const std::vector<int>& ids,
                      const std::vector<Written>& written, bool changed, size_t p) {
        const std::optional<KyPhraseWords>& phrase = phrases_[p];
        std::vector<KyPhraseAnswer> answers;
        std::string why;
        const bool judged = reader.Judge(ids, phrase ? &*phrase : nullptr, answers, why);
        if (answers.size() != ids.size())
            std::abort();
        if (changed || written.empty())
            return;
        if (!judged && AllSound(written))
            std::abort();
        for (size_t i = 0; judged && i < written.size(); ++i)
            if (Predictable(written[i]) && answers[i] != Expected(written[i], phrase))
                std::abort();
    }

    static KyPhraseAnswer Expected(const Written& document,
                                   const std::optional<KyPhraseWords>& phrase) {
        return ExpectedPhraseAnswer(document.Kind, document.Trace, phrase);
    }

    // Anything but a trace of arbitrary words, which need not be laid out as one.
    static bool Predictable(const Written& document) {
        return document.Kind != KyPositionsKind::Traced || document.Sound;
    }
    static bool AllSound(const std::vector<Written>& written) {
        return std::all_of(written.begin(), written.end(), Predictable);
    }

    static bool Agrees(const Written& document, KyPositionsFile::Found found) {
        switch (document.Kind) {
        case KyPositionsKind::Missing:
            return found == KyPositionsFile::Found::Missing;
        case KyPositionsKind::Inactive:
            return found == KyPositionsFile::Found::Inactive;
        case KyPositionsKind::Empty:
            return found == KyPositionsFile::Found::Empty;
        case KyPositionsKind::Untraced:
            return found == KyPositionsFile::Found::Untraced;
        case KyPositionsKind::Traced:
            // Arbitrary words are rarely laid out as a trace.
            return document.Sound ? found == KyPositionsFile::Found::Traced
                                  : found == KyPositionsFile::Found::Traced ||
                                        found == KyPositionsFile::Found::Damaged;
        }
        return false;
    }

    // Documents as the bytes say, in the writer's layout; changed tells whether the file was
    // then cut or flipped, or holds a kind the reader refuses.
    std::vector<uint8_t> LaidOut(const uint8_t* data, size_t size, uint8_t choices,
                                 std::vector<Written>& written, bool& changed) {
        size_t at = 0;
        const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
        const auto offset = [&]() -> size_t {
            const size_t low = next();
            return low | size_t{next()} << 8;
        };
        const size_t cutAt = (choices & 2) ? offset() : 0;
        const size_t flipAt = (choices & 4) ? offset() : 0;
        changed = (choices & 6) != 0;
        std::vector<KyStoreStamp> stamps(next() % 3);
        for (size_t s = 0; s < stamps.size(); ++s) {
            stamps[s].Name = "Stor_" + std::to_string(s) + ".CNK";
            stamps[s].Size = next();
            stamps[s].Written = next();
        }
        KyPositionsWriter writer("TXT", PhraseReadingFingerprint(*words_), stamps, next());
        int32_t id = next() % 4;
        std::vector<uint32_t> trace;
        while (at < size && written.size() < kMostDocuments) {
            const uint8_t kind = next();
            id += 1 + (kind >> 6);
            Written document{id, static_cast<KyPositionsKind>(kind & 7), false, {}};
            trace.clear();
            if (document.Kind == KyPositionsKind::Traced) {
                const size_t length = next() % 96;
                if (kind & 8) {
                    for (size_t w = 0; w < length / 4; ++w) {
                        uint32_t word = next();
                        for (int b = 1; b < 4; ++b)
                            word |= uint32_t{next()} << (8 * b);
                        trace.push_back(word);
                    }
                } else {
                    std::string text;
                    for (size_t c = 0; c < length; ++c)
                        text += static_cast<char>(next());
                    // The maker leaves a text without a trace to the check, so does this.
                    document.Sound = !text.empty() && MakePhraseTrace(*words_, text, trace);
                    if (!document.Sound)
                        document.Kind = KyPositionsKind::Untraced;
                }
            }
            // The reader refuses a kind it does not know.
            if (static_cast<uint32_t>(document.Kind) > 4)
                changed = true;
            writer.Add(document.Id, document.Kind, trace);
            if (document.Kind == KyPositionsKind::Traced)
                document.Trace = trace;
            written.push_back(std::move(document));
        }
        std::vector<uint8_t> file = writer.Finish();
        if (choices & 4 && !file.empty())
            file[flipAt % file.size()] ^= 0x5A;
        if (choices & 2)
            file.resize(std::min(file.size(), cutAt));
        return file;
    }

    FuzzFolder folder_;
    std::shared_ptr<KyWordsAdapter> words_;
    std::vector<std::optional<KyPhraseWords>> phrases_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Reader reader;
    reader.Run(data, size);
    return 0;
}
