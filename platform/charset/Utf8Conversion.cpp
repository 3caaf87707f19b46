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

// The thread's two converters. Destructors of static objects can still convert names after
// the thread's own objects are gone at exit; they then get a converter made for the call.
struct ThreadConverters {
    Converter toAnsi{"CP1251", "UTF-8"};
    Converter toUtf8{"UTF-8", "CP1251"};
};
thread_local bool convertersGone = false;
struct ConvertersGuard {
    ThreadConverters converters;
    ~ConvertersGuard() { convertersGone = true; }
};

bool Convert(std::string_view in, std::string& out, bool toAnsi) {
    if (convertersGone) {
        Converter once(toAnsi ? "CP1251" : "UTF-8", toAnsi ? "UTF-8" : "CP1251");
        return once.Convert(in, out);
    }
    thread_local ConvertersGuard guard;
    return (toAnsi ? guard.converters.toAnsi : guard.converters.toUtf8).Convert(in, out);
}

} // namespace

bool Utf8ToAnsi(std::string_view utf8, std::string& ansi) {
    if (IsAscii(utf8)) {
        ansi.assign(utf8);
        return true;
    }
    return Convert(utf8, ansi, true);
}

bool AnsiToUtf8(std::string_view ansi, std::string& utf8) {
    if (IsAscii(ansi)) {
        utf8.assign(ansi);
        return true;
    }
    return Convert(ansi, utf8, false);
}
