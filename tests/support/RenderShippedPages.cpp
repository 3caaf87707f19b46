// Renders every shipped page with the sample page data into a folder, beside a copy of the
// style sheet and the images, so a browser can draw the pages for the documentation.
// Usage: RenderShippedPages <templates folder> <output folder> (Linux paths)
#include "platform/win/WinPaths.h"
#include "server/TDWP.h"

#include "tests/support/SamplePages.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 3) {
        std::fprintf(stderr, "usage: RenderShippedPages <templates folder> <output folder>\n");
        return 2;
    }
    const fs::path templates = fs::canonical(argv[1]);
    const fs::path output = argv[2];
    std::string winTemplates;
    if (!LinuxPathToWin(templates.string(), winTemplates)) {
        std::fprintf(stderr, "RenderShippedPages: %s has no Windows form\n", argv[1]);
        return 1;
    }
    fs::create_directories(output);
    fs::copy(templates / "style.css", output / "style.css", fs::copy_options::overwrite_existing);
    fs::copy(templates / "img", output / "img",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const SamplePage& page : sample_pages::AllSamplePages()) {
        TDWP engine;
        std::string html;
        const std::string path =
            page.Template.empty() ? winTemplates : winTemplates + "\\" + page.Template;
        if (engine.Process(page.Data.Lines(), path, html) != TDWP::Rendered) {
            std::fprintf(stderr, "RenderShippedPages: %s is missing\n", page.Name.c_str());
            return 1;
        }
        std::ofstream(output / (page.Name + ".html"), std::ios::binary) << html;
    }
    return 0;
}
