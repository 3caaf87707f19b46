/*
 * Hands the text to MessageBoxA with no owner and an OK button.
 */
#include "platform/vcl/Dialogs.h"

#include "platform/win/MessageSink.h"

void ShowMessage(const std::string& text) {
    MessageBoxA(nullptr, text, "", MB_OK);
}
