// The private folder of one fuzzing process, removed when the process ends, and the whole-file
// reads and writes the targets make in it. A step of the setup that fails aborts the process:
// a run on a fixture that is not there would prove nothing.
#pragma once

#include "platform/win/WinPaths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class FuzzFolder {
public:
    // "/dev/shm/kestro-<name>-XXXXXX" (else under /tmp), open to its owner only. A folder in
    // memory makes the journal's syncs free, which otherwise cost most of an input.
    explicit FuzzFolder(const std::string& name) {
        for (const char* parent : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(parent) + "/kestro-" + name + "-XXXXXX";
            if (mkdtemp(pattern.data())) {
                root_ = pattern;
                break;
            }
        }
        if (root_.empty())
            std::abort();
        if (!LinuxPathToWin(root_, winRoot_))
            std::abort();
    }
    ~FuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    // Linux paths.
    const std::string& Root() const { return root_; }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }

    // Their Windows forms, as the code under test names files.
    const std::string& WinRoot() const { return winRoot_; }
    std::string WinPath(const std::string& name) const { return winRoot_ + "\\" + name; }

private:
    std::string root_;
    std::string winRoot_;
};

// Whole-file reads and writes go through unbuffered C streams: a file stream's buffer and
// locale, made anew per input, cost more than what most targets test.
namespace fuzz_folder_detail {
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;
inline File OpenUnbuffered(const std::string& path, const char* mode) {
    File file(std::fopen(path.c_str(), mode));
    if (file)
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}
} // namespace fuzz_folder_detail

// The file's bytes; empty when it cannot be read.
inline std::string FileBytes(const std::string& path) {
    const auto file = fuzz_folder_detail::OpenUnbuffered(path, "rb");
    std::string bytes;
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return bytes;
    const long size = std::ftell(file.get());
    if (size <= 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return bytes;
    bytes.resize(static_cast<size_t>(size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    return bytes;
}

// Writes exactly these bytes over the file.
inline void PutFile(const std::string& path, std::string_view bytes) {
    const auto file = fuzz_folder_detail::OpenUnbuffered(path, "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        std::abort();
}
