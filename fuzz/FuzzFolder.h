// The private folder of one fuzzing process, removed when the process ends, and the whole-file
// reads and writes the targets make in it. A step of the setup that fails aborts the process:
// a run on a fixture that is not there would prove nothing.
#pragma once

#include "platform/win/WinPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The file's bytes; empty when it cannot be read.
inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes exactly these bytes over the file.
inline void PutFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        std::abort();
}
