// Any bytes, cut at 0x01 into page data lines, a template and a file it may include, render
// as a static page and as a command's page: the engine stays inside its text, bounds its
// includes and nesting, and answers either a page or the missing-template text.
#include "server/TDWP.h"

#include "FuzzFolder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

std::string_view NextPart(std::string_view& input) {
    const size_t cut = input.find('\x01');
    const std::string_view part = input.substr(0, cut);
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    return part;
}

void CheckRendered(const TStringList& lines, const std::string& path) {
    TDWP engine;
    std::string page;
    const int result = engine.Process(lines, path, page);
    Check(result == TDWP::Rendered ||
          (result == TDWP::TemplateMissing && page == TDWP::MissingTemplatePage));
    Check(page.size() <= TDWP::MaxPageBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFolder folder("TDWP");
    static const bool made = [] {
        std::filesystem::create_directories(folder.Path("Html/FIND/en"));
        return true;
    }();
    (void)made;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    TStringList lines;
    lines.SetText(std::string(NextPart(input)));
    const std::string_view page = NextPart(input);
    const std::string_view include = NextPart(input);
    PutFile(folder.Path("Html/page.htm"), page);
    PutFile(folder.Path("Html/inc.htm"), include);
    PutFile(folder.Path("Html/FIND/main.htm"), page);
    PutFile(folder.Path("Html/FIND/inc.htm"), include);
    PutFile(folder.Path("Html/FIND/en/main.htm"), include);

    CheckRendered(lines, folder.WinPath("Html\\page.htm"));
    lines.Insert(0, "Params.Items " + std::string(NextPart(input)));
    CheckRendered(lines, folder.WinPath("Html"));
    return 0;
}
