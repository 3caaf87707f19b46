// What a positions file should answer for a document it was given with this kind and trace,
// asked for a phrase (none: a phrase that no trace can decide).
#pragma once

#include "core/KyPhraseTrace.h"
#include "core/KyPositionsFile.h"

#include <cstdint>
#include <optional>
#include <vector>

inline KyPhraseAnswer ExpectedPhraseAnswer(KyPositionsKind kind, const std::vector<uint32_t>& trace,
                                           const std::optional<KyPhraseWords>& phrase) {
    switch (kind) {
    case KyPositionsKind::Missing:
        return KyPhraseAnswer::Unknown;
    case KyPositionsKind::Inactive:
        return KyPhraseAnswer::Drop;
    case KyPositionsKind::Empty:
        return KyPhraseAnswer::Keep;
    case KyPositionsKind::Untraced:
        return KyPhraseAnswer::Check;
    case KyPositionsKind::Traced:
        break;
    }
    if (!phrase)
        return KyPhraseAnswer::Check;
    switch (JudgePhraseTrace(trace.data(), trace.size(), *phrase)) {
    case KyTraceVerdict::Absent:
        return KyPhraseAnswer::Drop;
    case KyTraceVerdict::Found:
        return KyPhraseAnswer::Keep;
    case KyTraceVerdict::Unsure:
        return KyPhraseAnswer::Check;
    }
    return KyPhraseAnswer::Unknown;
}
