/*
 * Builds a fresh folder tree and points the process environment at it, then deletes the tree at
 * the end. The environment belongs to the whole process and the destructor does not reset it, so
 * with two objects alive the later one's settings hold.
 */
#include "tests/support/TempProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempProgramFolder::TempProgramFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestro-test-XXXXXX";
    // mkdtemp replaces the six X characters inside pattern itself, so the real name is read from
    // there.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    // Resolves symbolic links, so that Root equals the paths the system reports.
    root_ = fs::canonical(pattern).string();
    for (const char* dir : {"registry", "config", "cache", "data", "shared-data", "runtime"})
        fs::create_directories(Path(dir));
    // The XDG rules demand a runtime folder open to its owner alone.
    fs::permissions(Path("runtime"), fs::perms::owner_all, fs::perm_options::replace);
    setenv("KESTRO_REGISTRY", RegistryDir().c_str(), 1);
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    setenv("XDG_CACHE_HOME", Path("cache").c_str(), 1);
    setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
    // The desktop's own data (its MIME database above all) is the host's: a test that needs
    // some writes it into its folder.
    setenv("XDG_DATA_DIRS", Path("shared-data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Path("runtime").c_str(), 1);
    setenv("HOME", root_.c_str(), 1);
    // A value inherited from the caller's shell must not reach the test.
    unsetenv("KESTRO_MOUNTS");
}

TempProgramFolder::~TempProgramFolder() {
    std::error_code ignored;
    // A test may have taken rights away from the root, which would stop the removal. Errors are
    // swallowed because a destructor must not throw.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

std::string TempProgramFolder::WinPath(const std::string& relative) const {
    std::string path = "C:" + root_;
    if (!relative.empty())
        path += "/" + relative;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

void TempProgramFolder::WriteFile(const std::string& relative, const std::string& content) const {
    const fs::path path = Path(relative);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A missing file reads as an empty string, not as an error.
std::string TempProgramFolder::ReadFile(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void TempProgramFolder::MakeDir(const std::string& relative) const {
    fs::create_directories(Path(relative));
}
