// Reads arbitrary bytes as a plug-in package. A header accepted has as many names as sizes and
// fits the file; its files extract, each with exactly the bytes of its slice, into a private
// folder, and no name ever lands outside it.
#include "fuzz/FuzzFolder.h"
#include "platform/win/LittleEndian.h"
#include "ui/TKyFilePack.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class NeverAsked : public IKyPackConfirmation {
public:
    bool ConfirmPackage(const KyPackContents&) override { std::abort(); }
};

struct Fixture {
    Fixture() : folder("filepack") {
        setenv("KESTRO_REGISTRY", folder.Path("registry").c_str(), 1);
        std::filesystem::create_directory(folder.Path("out"));
    }
    FuzzFolder folder;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    PutFile(fixture.folder.Path("in.qkyp"), bytes);
    NeverAsked confirmation;
    TKyFilePack pack(confirmation);
    if (!pack.ReadHeader(fixture.folder.WinPath("in.qkyp"))) {
        if (pack.FileNames.Count() || pack.FileSizes.Count() || !pack.PackageFile.empty())
            __builtin_trap();
        return 0;
    }
    if (pack.FileNames.Count() != pack.FileSizes.Count() || pack.HeaderLength < 9 ||
        static_cast<size_t>(pack.HeaderLength) >= size)
        __builtin_trap();
    const std::filesystem::path out = fixture.folder.Path("out");
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    const bool extracted = pack.ExtractFiles(fixture.folder.WinPath("out"));
    size_t offset = static_cast<size_t>(pack.HeaderLength) + 1;
    for (int i = 0; i < pack.FileNames.Count(); ++i) {
        const size_t length = std::stoull(pack.FileSizes.Strings(i));
        if (offset + length > size)
            __builtin_trap();
        const std::string& name = pack.FileNames.Strings(i);
        if (IsSafePackFileName(name) && std::filesystem::exists(out / name) &&
            std::filesystem::is_regular_file(out / name)) {
            // A later file of the same name is refused, so the first one's bytes stand.
            if (FileBytes((out / name).string()) != bytes.substr(offset, length) && extracted)
                __builtin_trap();
        }
        offset += length;
    }
    // Nothing but the folder's own entries: a name that would leave it was refused.
    for (const auto& entry : std::filesystem::directory_iterator(fixture.folder.Root()))
        if (entry.path().filename() != "out" && entry.path().filename() != "in.qkyp" &&
            entry.path().filename() != "registry")
            __builtin_trap();
    return 0;
}
