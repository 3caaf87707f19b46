/*
 * Clears or keeps the page data, writes the language block, then tries up to two templates, each
 * with an engine of its own.
 */
#include "server/ErrorPages.h"

#include "server/ServerGlobals.h"
#include "server/StaticFiles.h"
#include "server/TDWP.h"

namespace {

int RenderOne(int number, const TDWPHash& pageData, std::string& page) {
    TDWP engine;
    return engine.Process(pageData.Lines(),
                          TemplatesDir + "\\errors\\err_" + std::to_string(number) + ".htm", page);
}

} // namespace

std::string RenderErrorPage(int number, TDWPHash& pageData, const std::string& language) {
    std::string page = TDWP::MissingTemplatePage;
    if (!pageData.ForErrorPage)
        pageData.Clear();
    // Written after the clearing, which would drop it.
    pageData.SetBlock(LanguageBlock, language);
    if (!TemplatesFolderUsable())
        return page;
    // Only a missing template leads to number 0; any other outcome keeps the first attempt's page.
    if (RenderOne(number, pageData, page) == TDWP::TemplateMissing)
        RenderOne(0, pageData, page);
    return page;
}
