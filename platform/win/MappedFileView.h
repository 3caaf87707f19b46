// A read-only view of the start of an open file, shared with the page cache, in the manner of
// a file mapping's view on Windows. Another hand may cut the file under the view: a read of a
// page past its new end then faults, so every read of the view's bytes goes through Read,
// which turns that fault into a failed read instead of the end of the process.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <type_traits>

class MappedFileView {
public:
    MappedFileView() = default;
    ~MappedFileView();
    MappedFileView(const MappedFileView&) = delete;
    MappedFileView& operator=(const MappedFileView&) = delete;

    // Maps the file's first `length` bytes (at least one). False with the last error.
    bool Map(HANDLE file, uint64_t length);
    void Unmap();
    bool IsMapped() const { return bytes_ != nullptr; }
    const uint8_t* Bytes() const { return bytes_; }
    uint64_t Length() const { return length_; }
    // Fills the view's page tables from the file, so that no later read of it faults a page
    // in. False when a page could not be read (the file was cut): that ends the fill, never
    // the process. Reads the view's whole length, so it may take a while.
    bool Populate() const;

    // Runs body, which reads the view's bytes. False when one of its reads found no file
    // behind the view: body was left at that read by a jump, so it must hold nothing whose
    // destructor matters (locks, owning objects) in its own frames. Nests, from any thread.
    template <class Body> bool Read(Body&& body) const {
        return Guarded(
            [](void* context) { (*static_cast<std::remove_reference_t<Body>*>(context))(); },
            &body);
    }

private:
    bool Guarded(void (*body)(void*), void* context) const;

    uint8_t* bytes_ = nullptr;
    uint64_t length_ = 0;
};
