/*
 * Keeps a form's rectangle as one comma-separated registry string and puts it back. Both methods
 * use the form's Name as the value name, so it must be the same at saving and loading.
 */
#include "core/KyUIForm.h"

#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "kernel/KyTextParsing.h"
#include "platform/vcl/SysUtils.h"

#include <cstdlib>

namespace {

// Leading blanks, an optional sign, then digits up to the first other character; 0 when
// there are none.
int LeadingNumber(const std::string& item) {
    return static_cast<int>(std::strtol(Trim(item).c_str(), nullptr, 10));
}

} // namespace

void KyUIForm::SavePosition(const std::string& key) {
    // The bounds of a minimized or maximized window are not worth restoring, so the value saved
    // earlier stays.
    if (WindowState() != wsNormal)
        return;
    RegWriteString(AppRootKey, key, Name,
                   std::to_string(Left()) + "," + std::to_string(Top()) + "," +
                       std::to_string(Width()) + "," + std::to_string(Height()));
}

void KyUIForm::LoadPosition(const std::string& key, int mode) {
    std::string value = RegReadString(AppRootKey, key, Name);
    if (value.empty())
        value = RegReadString(HKEY_LOCAL_MACHINE, key, Name);
    if (value.empty())
        return;
    // Each fetch takes the next item off the front of value, so the order matters: "10,20,800,600"
    // gives 10, 20 and 800 and leaves "600" for the height. Separate statements fix that order,
    // which function arguments would not.
    const int left = LeadingNumber(FetchToken(value, ","));
    const int top = LeadingNumber(FetchToken(value, ","));
    const int width = LeadingNumber(FetchToken(value, ","));
    const int height = LeadingNumber(value);
    if (mode != 1)
        SetBounds(left, top, Width(), Height());
    else if (width != 0 && height != 0)
        SetBounds(left, top, width, height);
}
