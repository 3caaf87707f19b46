// What a person does with a modal form in a test that lets it stay open: nothing, while the
// form waits in its own loop, until something else ends it or a few seconds have passed.
#pragma once

#include "platform/vcl/Forms.h"

#include <chrono>

inline void WaitWhileOpen(TForm& form) {
    const auto given = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (form.ModalResult() == mrNone && std::chrono::steady_clock::now() < given)
        Application->ProcessMessages();
}
