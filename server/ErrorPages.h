// Error pages: errors\err_<n>.htm of the templates folder, else errors\err_0.htm, else the
// engine's missing-template text. With no usable templates folder only that text is given.
#pragma once

#include <string>

class TDWPHash;

// The page (without its header). The page data is emptied first, the Host line too, as an
// error page shows no data of the request.
std::string RenderErrorPage(int number, TDWPHash& pageData);
