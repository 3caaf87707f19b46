// Included by every test that makes forms: they run on Qt's offscreen platform, with a
// display or without.
#pragma once

#include <cstdlib>

inline const bool kOffscreenForms = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}();
