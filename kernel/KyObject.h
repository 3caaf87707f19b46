// The item every kernel, storage and core object is built from: id, name, title, flags and
// the last status (1 means success). A plain class: the shared library works on these
// objects directly, so their layout is one definition for both deliverables.
#pragma once

#include <string>

class KyObject {
public:
    KyObject() = default;
    explicit KyObject(const std::string& name) : Name(name) {}
    KyObject(int id, const std::string& name) : Id(id), Name(name) {}
    KyObject(const std::string& name, int flags) : Name(name), Flags(flags) {}
    // The header constructor: Flags, Name and Title of another item.
    explicit KyObject(const KyObject* header) { AssignHeader(*header); }

    // Stores the status; with a text, also shows it in a box captioned "Error".
    void SetError(int status, const std::string* text = nullptr);
    void SetError(int status, const std::string& text) { SetError(status, &text); }
    // Copies Flags, Name and Title; Id and Status stay.
    void AssignHeader(const KyObject& other);

    int Id = 0;
    std::string Name;
    std::string Title;
    int Flags = 0;
    int Status = 1;
};
