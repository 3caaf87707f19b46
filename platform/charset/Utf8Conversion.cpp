// UTF-8 <-> 1251 over glibc iconv, one converter pair per thread.
#include "platform/charset/Utf8Conversion.h"

#include <cerrno>
#include <iconv.h>

namespace {

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Convert(std::string_view in, std::string& out) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string result(in.size() * 3 + 4, '\0');
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char* outPtr = result.data();
        size_t outLeft = result.size();
        while (inLeft > 0) {
            if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
                if (errno != E2BIG)
                    return false; // no form in the target code page, or a broken sequence
                const size_t used = result.size() - outLeft;
                result.resize(result.size() * 2);
                outPtr = result.data() + used;
                outLeft = result.size() - used;
            }
        }
        result.resize(result.size() - outLeft);
        out = std::move(result);
        return true;
    }

private:
    iconv_t cd_;
};

} // namespace

bool Utf8ToAnsi(std::string_view utf8, std::string& ansi) {
    if (IsAscii(utf8)) {
        ansi.assign(utf8);
        return true;
    }
    thread_local Converter converter("CP1251", "UTF-8");
    return converter.Convert(utf8, ansi);
}

bool AnsiToUtf8(std::string_view ansi, std::string& utf8) {
    if (IsAscii(ansi)) {
        utf8.assign(ansi);
        return true;
    }
    thread_local Converter converter("UTF-8", "CP1251");
    return converter.Convert(ansi, utf8);
}
