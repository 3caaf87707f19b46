/*
 * Keeps an item's last status, optionally showing its text, and copies the descriptive header
 * between items.
 */
#include "kernel/KyObject.h"

#include "platform/win/MessageSink.h"

void KyObject::SetError(int status, const std::string* text) {
    Status = status;
    if (text)
        MessageBoxA(nullptr, *text, "Error", MB_OK);
}

void KyObject::AssignHeader(const KyObject& other) {
    Flags = other.Flags;
    Name = other.Name;
    Title = other.Title;
}
