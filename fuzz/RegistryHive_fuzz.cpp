// Reads arbitrary bytes as a hive file. Whatever parsed must write out as a text that parses
// back with no error and writes out the same again.
#include "platform/win/RegistryHive.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<HiveError> errors;
    const std::string text = RegistryHive::Parse("HKEY_LOCAL_MACHINE", input, errors).Text();
    std::vector<HiveError> errorsAgain;
    const RegistryHive again = RegistryHive::Parse("HKEY_LOCAL_MACHINE", text, errorsAgain);
    if (!errorsAgain.empty() || again.Text() != text)
        __builtin_trap();
    return 0;
}
