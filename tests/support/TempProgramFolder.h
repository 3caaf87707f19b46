// A private temporary program folder for one test: its own registry folder, XDG folders,
// mounts file and temporary folder, so no test ever touches the machine's own settings.
#pragma once

#include <string>

class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    // Linux paths.
    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
    std::string RegistryDir() const { return Path("registry"); }

    // The Windows form of a path below the root ("C:\tmp\kestro-test-ab12\x").
    std::string WinPath(const std::string& relative = "") const;

    // Writes a file (folders made as needed) with exactly these bytes.
    void WriteFile(const std::string& relative, const std::string& content) const;
    std::string ReadFile(const std::string& relative) const;
    void MakeDir(const std::string& relative) const;

private:
    std::string root_;
};
