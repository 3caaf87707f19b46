// A test's answers to message boxes in place of a person. Each test starts with none: a box
// it did not ask to answer fails it with the box's text and gets the safe answer (No,
// Cancel). The answers a test gives end with it.
#pragma once

#include "platform/win/MessageSink.h"

#include <gtest/gtest.h>

// Every box of the test is answered so.
inline void AnswerMessageBoxes(int answer) {
    SetMessageBoxAnswer([answer](const SinkMessage&) { return answer; });
}

// From here on a box fails the test.
inline void ExpectNoMessageBoxes() {
    SetMessageBoxAnswer([](const SinkMessage& message) {
        ADD_FAILURE() << "a message box no one expected: " << message.Caption << ": "
                      << message.Text;
        return SafeMessageBoxAnswer(message.Type);
    });
}
