// Narrow/wide codec: UTF-8 and ASCII by hand (strict, so that whatever
// decodes re-encodes to the same bytes), every other set through iconv.
#include "runtime/win32/text_codec.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "runtime/base/mutex.h"

namespace rk::win32 {
namespace {

enum class Kind { Utf8, Ascii, Iconv };

// Ignores case, hyphens and underscores: utf-8 and UTF8 both give Utf8, and ANSI_X3.4-1968 is
// compared as ANSIX3.41968. Letters are raised by hand, which keeps the result independent of the
// locale. A name not listed here goes to iconv in its original spelling.
Kind KindOf(const std::string& charset) {
    std::string key;
    for (char c : charset)
        if (c != '-' && c != '_') key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (key == "UTF8") return Kind::Utf8;
    if (key == "ANSIX3.41968" || key == "ASCII" || key == "USASCII" || key.empty()) return Kind::Ascii;
    return Kind::Iconv;
}

std::string ReadLocaleCharset() {
    // A private locale object, so that the process-wide locale stays as it is.
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    // KindOf takes this name as ASCII, so a failed newlocale still leaves a usable set.
    if (!loc) return "ANSI_X3.4-1968";
    // Copied into a string before freelocale, since the returned text belongs to the locale
    // object.
    std::string charset = ::nl_langinfo_l(CODESET, loc);
    ::freelocale(loc);
    return charset;
}

struct CharsetState {
    rk::base::Mutex mutex;
    std::optional<std::string> charset GUARDED_BY(mutex);
};

CharsetState& State() {
    static CharsetState state;
    return state;
}

// Gives the wide form of a byte taken on its own: 0x41 stays U+0041, while 0xE9 becomes 0xDC00 +
// 0xE9 = U+DCE9, which IsRawByte recognises on the way back.
wchar_t RawByte(unsigned char b) {
    return b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(0xDC00 + b);
}

bool IsRawByte(wchar_t wc) {
    return wc >= kRawByteFirst && wc <= kRawByteLast;
}

bool IsContinuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return b >= lo && b <= hi;
}

// Length of the well-formed UTF-8 sequence at p (0 when it is not one).
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t n) {
    // The first byte is read unchecked, so n must be at least 1.
    unsigned char b = p[0];
    if (b < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        // Some leads narrow the second byte's range: below A0 after E0, or below 90 after F0, the
        // form would be overlong; above 8F after F4 it would pass U+10FFFF.
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first, so that p[1] is not read when the text ends inside a sequence.
    if (n < len || !IsContinuation(p[1], lo, hi)) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (!IsContinuation(p[i])) return 0;
    return len;
}

std::wstring DecodeUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    while (n > 0) {
        std::size_t len = Utf8SequenceLength(p, n);
        if (len == 0) {
            // Only this one byte is given up; the scan resumes at the next, which may start a
            // valid sequence.
            out += RawByte(*p);
            len = 1;
        } else if (len == 1) {
            out += static_cast<wchar_t>(*p);
        } else {
            // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for two, three or
            // four bytes. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            std::uint32_t cp = p[0] & (0xFF >> (len + 1));
            for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3F);
            out += static_cast<wchar_t>(cp);
        }
        p += len;
        n -= len;
    }
    return out;
}

// Checks nothing itself: EncodeWide has already kept out surrogates and values above 0x10FFFF.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void EncodeUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Owns one conversion descriptor and closes it if it was opened. Copying is deleted because two
// owners would close the same descriptor.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) ::iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

std::wstring DecodeIconv(std::string_view text, const std::string& charset) {
    Iconv cd("WCHAR_T", charset.c_str());
    // DecodeNarrow handles ASCII without iconv, so this call back cannot loop; bytes from 0x80 up
    // come out as raw bytes.
    if (!cd.ok()) return DecodeNarrow(text, "ASCII");
    std::wstring out;
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    wchar_t chunk[256];
    while (inLeft > 0) {
        char* outp = reinterpret_cast<char*>(chunk);
        std::size_t outLeft = sizeof(chunk);
        std::size_t r = ::iconv(cd.get(), &in, &inLeft, &outp, &outLeft);
        // Saved at once, because the append below may allocate and change errno.
        int err = errno;
        // Whatever was converted before a stop goes out first, so that a raw byte lands in its
        // right place. E2BIG only means that chunk is full; the next pass goes on from in.
        out.append(chunk, static_cast<std::size_t>(reinterpret_cast<wchar_t*>(outp) - chunk));
        if (r == static_cast<std::size_t>(-1) && err != E2BIG) {
            // Undecodable or truncated: carry one byte and start afresh.
            out += RawByte(static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
            ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::string EncodeIconv(std::wstring_view text, const std::string& charset, char defaultChar, bool& usedDefault) {
    Iconv cd(charset.c_str(), "WCHAR_T");
    if (!cd.ok()) return EncodeWide(text, "ASCII", defaultChar, usedDefault);
    std::string out;
    char buf[64];
    for (wchar_t wc : text) {
        if (IsRawByte(wc)) {
            out += static_cast<char>(wc - 0xDC00);
            continue;
        }
        // Characters are converted one at a time, so that one the set lacks is replaced alone and
        // its neighbours survive.
        char* in = reinterpret_cast<char*>(&wc);
        std::size_t inLeft = sizeof(wc);
        char* outp = buf;
        std::size_t outLeft = sizeof(buf);
        if (::iconv(cd.get(), &in, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) {
            out += defaultChar;
            usedDefault = true;
            continue;
        }
        out.append(buf, static_cast<std::size_t>(outp - buf));
    }
    // Stateful sets such as ISO-2022-JP may need a closing escape sequence, which the last iconv
    // call puts into buf.
    char* outp = buf;
    std::size_t outLeft = sizeof(buf);
    ::iconv(cd.get(), nullptr, nullptr, &outp, &outLeft);  // back to the initial shift state
    out.append(buf, static_cast<std::size_t>(outp - buf));
    return out;
}

}  // namespace

std::string LocaleCharset() {
    CharsetState& s = State();
    rk::base::MutexLock lock(s.mutex);
    // The lock is held over the first read, so threads asking together share one result. Callers
    // get a copy, which a later change of the set does not touch.
    if (!s.charset) s.charset = ReadLocaleCharset();
    return *s.charset;
}

void SetLocaleCharsetForTesting(std::string charset) {
    CharsetState& s = State();
    rk::base::MutexLock lock(s.mutex);
    if (charset.empty())
        s.charset.reset();
    else
        s.charset = std::move(charset);
}

std::wstring DecodeNarrow(std::string_view text, const std::string& charset) {
    switch (KindOf(charset)) {
        case Kind::Utf8:
            return DecodeUtf8(text);
        case Kind::Ascii: {
            std::wstring out;
            out.reserve(text.size());
            for (char c : text) out += RawByte(static_cast<unsigned char>(c));
            return out;
        }
        case Kind::Iconv:
            break;
    }
    return DecodeIconv(text, charset);
}

// usedDefault is only ever set to true here, so the caller has to clear it beforehand.
std::string EncodeWide(std::wstring_view text, const std::string& charset, char defaultChar, bool& usedDefault) {
    Kind kind = KindOf(charset);
    if (kind == Kind::Iconv) return EncodeIconv(text, charset, defaultChar, usedDefault);
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto cp = static_cast<std::uint32_t>(wc);
        // Tested first, because U+DC80..U+DCFF lies inside the surrogate range that the UTF-8
        // branch refuses.
        if (IsRawByte(wc)) {
            out += static_cast<char>(cp - 0xDC00);
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (kind == Kind::Utf8 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
            EncodeUtf8(cp, out);
        } else {
            out += defaultChar;
            usedDefault = true;
        }
    }
    return out;
}

}  // namespace rk::win32
