/*
 * Converts between UTF-8 and UTF-16 strictly, counts UTF-16 length, lower-cases ASCII, overwrites
 * secret buffers, and also holds the lenient step-wise UTF-8 reading. The UTF-8 side of the strict
 * paths reads through next_code_point, which refuses on the first bad sequence. Both conversions
 * wipe the buffer they built before refusing, so no partial copy of a secret is left.
 */
#include "core/utf_text.h"

#include <cstdint>

namespace pindle {

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
    // pos must be below text.size(); on refusal pos is not moved.
    const auto lead = static_cast<uint8_t>(text[pos]);
    std::size_t extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // Every extra byte must be inside the text: a two-byte lead as the last byte has pos + 1 equal
    // to the size and is refused.
    if (pos + extra >= text.size()) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<uint8_t>(text[pos + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Example: C3 A9 starts from 3, then (3 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (next & 0x3F);
    }
    // The minimum refuses overlong forms such as C0 80 (value 0, below 0x80); the cap refuses
    // values past U+10FFFF, which include those of the leads F5 to F7 that the mask lets through.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    pos += extra + 1;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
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

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // A code point never takes more UTF-16 units than UTF-8 bytes (one byte gives one unit, four
    // bytes give two), so text.size() units always suffice.
    out.reserve(text.size());  // no reallocation, so no copy is left behind unwiped
    for (std::size_t pos = 0; pos < text.size();) {
        auto cp = next_code_point(text, pos);
        if (!cp) {
            wipe(out);
            return std::nullopt;
        }
        if (*cp < 0x10000) {
            out += static_cast<char16_t>(*cp);
        } else {
            // Example: U+1F600 gives v = 0xF600, then D83D and DE00.
            const char32_t v = *cp - 0x10000;
            out += static_cast<char16_t>(0xD800 | (v >> 10));
            out += static_cast<char16_t>(0xDC00 | (v & 0x3FF));
        }
    }
    return out;
}

namespace {

// A lone surrogate becomes U+FFFD when `lenient`; otherwise it fails the whole conversion.
std::optional<std::string> from_utf16(std::u16string_view text, bool lenient) {
    std::string out;
    // One unit yields at most 3 bytes and a pair yields 4 bytes for 2 units, so this capacity is
    // never outgrown and the wipe below covers the only buffer.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (!lenient) {
                wipe(out);
                return std::nullopt;
            }
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view text) { return from_utf16(text, false); }

// The lenient call returns only a value, never nullopt, so the dereference always has one.
std::string utf16_to_valid_utf8(std::u16string_view text) { return *from_utf16(text, true); }

bool is_utf8(std::string_view text) { return utf16_length(text).has_value(); }

std::optional<std::size_t> utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        auto cp = next_code_point(text, pos);
        if (!cp) return std::nullopt;
        // Example: é followed by U+1F600 is 6 bytes and 1 + 2 = 3 units.
        units += *cp < 0x10000 ? 1 : 2;
    }
    return units;
}

namespace {
template <class String>
void wipe_chars(String& text) {
    // Volatile stores, so the compiler cannot drop them as dead.
    volatile auto* p = text.data();
    // Only the first size() characters are overwritten before the string is emptied.
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}
}  // namespace

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so none of them is changed.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void wipe(std::string& text) { wipe_chars(text); }
void wipe(std::u16string& text) { wipe_chars(text); }

// Lenient reading, for text from outside that is shown rather than kept.

namespace {

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

}  // namespace

Utf8Step next_utf8(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) -> unsigned char {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    const unsigned char lead = at(0);
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // range of the second byte
    // A lead outside C2 to F4 (a continuation byte, C0, C1, or F5 and above) is one invalid step
    // of one byte.
    if (in(lead, 0xc2, 0xdf)) {
        length = 2;
    } else if (in(lead, 0xe0, 0xef)) {
        length = 3;
        if (lead == 0xe0) lo = 0xa0;
        if (lead == 0xed) hi = 0x9f;  // no surrogates
    } else if (in(lead, 0xf0, 0xf4)) {
        length = 4;
        if (lead == 0xf0) lo = 0x90;
        if (lead == 0xf4) hi = 0x8f;  // nothing past U+10FFFF
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = at(k);
        const bool ok = k == 1 ? in(c, lo, hi) : in(c, 0x80, 0xbf);
        // A cut or broken sequence ends the step at byte k: E2 82 at the end of the text is one
        // step of 2.
        if (i + k >= text.size() || !ok) return {k, false};
    }
    return {length, true};
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = next_utf8(bytes, i);
        if (step.valid)
            out.append(bytes.substr(i, step.length));
        else
            out.append("\xef\xbf\xbd");
        i += step.length;
    }
    return out;
}

}  // namespace pindle
