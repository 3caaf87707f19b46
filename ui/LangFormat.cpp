/*
 * Fills the places of a language text from left to right, with the single-argument form passing a
 * list of one to the other.
 */
#include "ui/LangFormat.h"

#include "core/LanguageTexts.h"

std::string FormatLangString(const std::string& key, const std::string& argument) {
    return FormatLangString(key, std::vector<std::string>{argument});
}

std::string FormatLangString(const std::string& key, const std::vector<std::string>& arguments) {
    std::string text = GetLangString(key);
    size_t from = 0;
    for (const std::string& argument : arguments) {
        const size_t place = text.find("%s", from);
        if (place == std::string::npos) {
            // "Zone %s" with A and B gives "Zone A B"; moving to the end keeps a "%s" inside B
            // from being filled.
            text += " " + argument;
            from = text.size();
            continue;
        }
        text.replace(place, 2, argument);
        // An argument that holds "%s" itself is never filled in.
        from = place + argument.size();
    }
    return text;
}
