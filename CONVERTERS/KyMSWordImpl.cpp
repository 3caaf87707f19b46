/*
 * Converts a Word document by reading one stream of its compound file and extracting the text from
 * that. OnSelect takes the file's fields first, then copies the WordDocument stream into memory,
 * then has TSDoc get the text and blanks the field codes. A file that is no compound file gives no
 * record, while a missing stream or a failed extraction still gives one, with empty or partial
 * text.
 */
#include "CONVERTERS/KyMSWordImpl.h"

#include "CONVERTERS/KyDocumentFields.h"
#include "CONVERTERS/KyWordText.h"
#include "platform/com/StructuredStorage.h"
#include "platform/win/MessageSink.h"

#include <memory>

namespace {

// Held takes over the reference that a COM call hands out, so nothing calls AddRef, and each
// return path releases it.
struct ReleaseReference {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class Interface> using Held = std::unique_ptr<Interface, ReleaseReference>;

Held<IStorage> OpenStorageFile(const std::string& path) {
    IStorage* storage = nullptr;
    // Others may read the file while it is open here, but not write to it.
    if (FAILED(
            StgOpenStorage(path, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &storage)))
        return nullptr;
    return Held<IStorage>(storage);
}

// The root stream of exactly that name, read whole. False when there is none or it cannot be
// read; the reader has checked its size against the file and capped it at 64 MiB.
bool ReadStorageStream(IStorage* storage, const std::string& name, std::string& bytes) {
    bytes.clear();
    IEnumSTATSTG* rawElements = nullptr;
    if (FAILED(storage->EnumElements(0, nullptr, 0, &rawElements)))
        return false;
    const Held<IEnumSTATSTG> elements(rawElements);
    STATSTG element;
    ULONG fetched = 0;
    bool found = false;
    // The loop tests found before fetching again, so element still describes the match when its
    // cbSize is used below. The type test passes over a storage of the same name.
    while (!found && elements->Next(1, &element, &fetched) == S_OK && fetched == 1)
        found = element.type == STGTY_STREAM && element.pwcsName == name;
    if (!found)
        return false;
    IStream* rawStream = nullptr;
    // Compound files require exclusive sharing for a stream opened inside a storage.
    if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &rawStream)))
        return false;
    const Held<IStream> stream(rawStream);
    bytes.resize(static_cast<size_t>(element.cbSize));
    size_t done = 0;
    // A read may bring fewer bytes than asked, so it is repeated from where the last one ended.
    // One that brings none before the end counts as a failure; otherwise the loop would never
    // finish.
    while (done < bytes.size()) {
        ULONG read = 0;
        if (FAILED(stream->Read(bytes.data() + done, static_cast<ULONG>(bytes.size() - done),
                                &read)) ||
            read == 0) {
            bytes.clear();
            return false;
        }
        done += read;
    }
    return true;
}

} // namespace

int KyMSWordImpl::OnSelect(KyDataSet* set) {
    const std::string path = engine_.RequestName();
    return ConvertGuarded("The Word document", path, [&] {
        KyDocumentFields fields;
        if (!ReadDocumentFields(path, fields))
            return 0;
        KyRecBlock& record = *set->Records;
        AddDocumentFields(record, fields, KyFieldOrder::SizeBeforeDT);
        std::string wordDocument;
        bool streamRead = false;
        {
            // The storage is released at the end of this block, before the text is extracted from
            // the copied bytes.
            const Held<IStorage> storage = OpenStorageFile(path);
            if (!storage)
                return 0; // the engine drops the fields added
            streamRead = ReadStorageStream(storage.get(), "WordDocument", wordDocument);
        }
        std::string text;
        if (!streamRead) {
            PlatformLog("The Word document " + path +
                        " has no readable WordDocument stream; its text is left empty");
        } else {
            std::string fault;
            // On failure, text keeps what was extracted so far, and it goes into the record all
            // the same.
            if (!TSDoc(wordDocument).GetText(text, fault))
                PlatformLog("The Word document " + path + ": " + fault + "; " +
                            (text.empty() ? "its text is left empty" : "its text is partial"));
            BlankFieldCodes(text);
        }
        record.AddValue("TXT", text);
        engine_.SetComplete(true);
        return 1;
    });
}
