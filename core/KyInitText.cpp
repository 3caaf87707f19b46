/*
 * Joins Key=value lines; the last one ends without a newline.
 */
#include "core/KyInitText.h"

#include "core/LanguageTexts.h"

std::string MakeKernelInitText(const std::string& appName) {
    return "Vendor=Ombrelux\nName=" + appName + "\nVersion=" + GetLangString("VERSION") +
           "\nUserRegKey=HKLM";
}
