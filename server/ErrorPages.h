// Error pages: errors\err_<n>.htm of the templates folder, else errors\err_0.htm, else the
// engine's missing-template text. With no usable templates folder only that text is given.
#pragma once

#include <string>

class TDWPHash;

// The page (without its header). An error page shows no data of the request, so the page
// data is emptied first, the Host line too; only the lines left for it by the search it
// follows (ForErrorPage: the zone, the search's command line, query and page line, why it was
// refused, the zones of the session) stay, so the page can offer the search again.
// language: that of the page the request was asked from (empty: not known), written into
// block LanguageBlock, so that a page holding the texts of several languages shows its own.
std::string RenderErrorPage(int number, TDWPHash& pageData, const std::string& language);

inline constexpr int LanguageBlock = 12;
