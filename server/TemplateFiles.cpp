#include "server/TemplateFiles.h"

#include "platform/win/PathContainment.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinPaths.h"

#include <map>
#include <mutex>

namespace {

// Bounds on what is kept: past them everything kept goes and is read again as needed.
constexpr size_t kMostKeptBytes = 16u << 20;
constexpr size_t kMostKeptAnswers = 1024;

struct KeptContent {
    std::string Stamp;
    std::shared_ptr<const std::string> Content;
};

std::mutex KeptLock;
std::map<std::string, KeptContent> KeptContents; // by Linux path
size_t KeptBytes = 0;
std::map<std::string, std::string> KeptInside; // folder and path: their stamps when inside

// The stamps of the folder, of each folder below it down to the file's and of the file; true
// when every one of them is settled. False too when the file does not lie below the folder by
// name.
bool SettledChainStamp(const std::string& linuxPath, std::string linuxFolder, std::string& stamp) {
    while (linuxFolder.size() > 1 && linuxFolder.back() == '/')
        linuxFolder.pop_back();
    if (linuxPath.size() <= linuxFolder.size() + 1 ||
        linuxPath.compare(0, linuxFolder.size(), linuxFolder) != 0 ||
        linuxPath[linuxFolder.size()] != '/')
        return false;
    bool settled = AppendSettledFileVersionStamp(linuxFolder.c_str(), stamp);
    for (size_t slash = linuxPath.find('/', linuxFolder.size() + 1);
         settled && slash != std::string::npos; slash = linuxPath.find('/', slash + 1)) {
        stamp += '|';
        settled = AppendSettledFileVersionStamp(linuxPath.substr(0, slash).c_str(), stamp);
    }
    stamp += '|';
    return settled && AppendSettledFileVersionStamp(linuxPath.c_str(), stamp);
}

} // namespace

std::shared_ptr<const std::string> ReadTemplateFile(const std::string& winPath, size_t maxBytes) {
    std::string linuxPath;
    if (!WinPathToLinux(winPath, linuxPath))
        return nullptr;
    // Stamped before it is read: a change while it is read gives another stamp next time.
    std::string stamp;
    const bool settled = AppendSettledFileVersionStamp(linuxPath.c_str(), stamp);
    if (stamp.empty())
        return nullptr;
    if (settled) {
        std::lock_guard<std::mutex> guard(KeptLock);
        const auto kept = KeptContents.find(linuxPath);
        if (kept != KeptContents.end() && kept->second.Stamp == stamp &&
            kept->second.Content->size() <= maxBytes)
            return kept->second.Content;
    }
    auto content = std::make_shared<std::string>();
    DWORD error = 0;
    if (!ReadWholeFile(linuxPath, *content, maxBytes, error))
        return nullptr;
    if (settled) {
        std::lock_guard<std::mutex> guard(KeptLock);
        if (KeptBytes + content->size() > kMostKeptBytes) {
            KeptContents.clear();
            KeptBytes = 0;
        }
        KeptContent& kept = KeptContents[linuxPath];
        if (kept.Content)
            KeptBytes -= kept.Content->size();
        kept = {stamp, content};
        KeptBytes += content->size();
    }
    return content;
}

bool TemplateLiesInside(const std::string& winPath, const std::string& winFolder) {
    std::string linuxPath;
    std::string linuxFolder;
    std::string stamp;
    const bool settled = WinPathToLinux(winPath, linuxPath) &&
                         WinPathToLinux(winFolder, linuxFolder) &&
                         SettledChainStamp(linuxPath, linuxFolder, stamp);
    const std::string key = linuxFolder + '\n' + linuxPath;
    if (settled) {
        std::lock_guard<std::mutex> guard(KeptLock);
        const auto kept = KeptInside.find(key);
        if (kept != KeptInside.end() && kept->second == stamp)
            return true;
    }
    // Only a path found inside is kept: one that is not is looked at again each time.
    if (!PathLiesInside(winPath, winFolder))
        return false;
    if (settled) {
        std::lock_guard<std::mutex> guard(KeptLock);
        if (KeptInside.size() >= kMostKeptAnswers)
            KeptInside.clear();
        KeptInside[key] = stamp;
    }
    return true;
}
