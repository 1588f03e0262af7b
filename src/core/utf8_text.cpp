/*
 * Reads bytes that should be UTF-8 one step at a time, rebuilds them as well-formed UTF-8 with
 * each ill-formed part turned into one U+FFFD, and encodes single code points. next_utf8 sets each
 * step's length from the lead byte and checks the second byte against a range narrowed for some
 * leads; to_valid_utf8 walks the text with it.
 */
#include "core/utf8_text.h"

namespace pindle {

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
    if (in(lead, 0xc2, 0xdf)) {
        length = 2;
    } else if (in(lead, 0xe0, 0xef)) {
        length = 3;
        // A second byte below A0 after E0, or below 90 after F0, would be an overlong form.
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
        // A cut or broken sequence ends the step at byte k, so the k bytes read so far make one
        // step: E2 82 at the end of the text is one step of 2, while E0 80 is a step of 1 for E0
        // and then another for 80.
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

void append_utf8(std::string& out, char32_t cp) {
    const auto put = [&](uint32_t v) { out.push_back(static_cast<char>(v)); };
    const uint32_t c = cp;
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xc0 | (c >> 6));
        put(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        put(0xe0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3f));
        put(0x80 | (c & 0x3f));
    } else {
        put(0xf0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3f));
        put(0x80 | ((c >> 6) & 0x3f));
        put(0x80 | (c & 0x3f));
    }
}

}  // namespace pindle
