#include "pe/version_info.h"

#include "format/byte_access.h"
#include "pe/pe_image.h"

namespace sfx {

namespace {

constexpr uint16_t LanguageUsEnglish = 0x0409, CodePageUnicode = 1200;

std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        uint32_t code = c;
        size_t more = 0;
        if (c >= 0xF0 && c <= 0xF4) code = c & 0x07, more = 3;
        else if (c >= 0xE0 && c <= 0xEF) code = c & 0x0F, more = 2;
        else if (c >= 0xC2 && c <= 0xDF) code = c & 0x1F, more = 1;
        else if (c >= 0x80) throw PeError("version information that is not UTF-8");
        if (i + more >= s.size()) throw PeError("version information that is not UTF-8");
        for (size_t k = 1; k <= more; ++k) {
            const uint8_t b = static_cast<uint8_t>(s[i + k]);
            if ((b & 0xC0) != 0x80) throw PeError("version information that is not UTF-8");
            code = code << 6 | (b & 0x3F);
        }
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0)
            throw PeError("version information that is not UTF-8 or holds a NUL");
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += more + 1;
    }
    return out;
}

void Pad(std::vector<uint8_t>& b) { b.resize(PeAlign(b.size(), 4), 0); }
void Put16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8)); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, static_cast<uint16_t>(v)), Put16(b, static_cast<uint16_t>(v >> 16)); }
void PutText(std::vector<uint8_t>& b, const std::u16string& s) {
    for (char16_t c : s) Put16(b, c);
    Put16(b, 0);
}

// One block: length, value length (in words for text), type (1 text, 0
// binary), the key, padding, the value, padding, then the children.
std::vector<uint8_t> Block(const std::u16string& key, const std::vector<uint8_t>& value, uint16_t valueLength, bool text,
                           const std::vector<std::vector<uint8_t>>& children) {
    std::vector<uint8_t> b;
    Put16(b, 0);
    Put16(b, valueLength);
    Put16(b, text ? 1 : 0);
    PutText(b, key);
    Pad(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const auto& child : children) {
        Pad(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    if (b.size() > 0xFFFF) throw PeError("the version information is larger than 64 KB");
    Store16(b.data(), static_cast<uint16_t>(b.size()));
    return b;
}

uint32_t High(const VersionNumbers& v) { return uint32_t{v[0]} << 16 | v[1]; }
uint32_t Low(const VersionNumbers& v) { return uint32_t{v[2]} << 16 | v[3]; }

}  // namespace

std::optional<VersionNumbers> ParseVersionNumbers(const std::string& text) {
    VersionNumbers v{};
    size_t i = 0;
    for (size_t part = 0; part < 4; ++part) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
        uint32_t n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            n = n * 10 + static_cast<uint32_t>(text[i++] - '0');
            if (n > 0xFFFF) return std::nullopt;
        }
        v[part] = static_cast<uint16_t>(n);
        if (i >= text.size() || text[i] != '.' || part == 3) break;
        ++i;
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;  // "1." or "1..2"
    }
    if (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) return std::nullopt;  // a fifth part
    return v;
}

std::vector<uint8_t> BuildVersionInfo(const VersionInfo& info) {
    std::vector<uint8_t> fixed;
    Put32(fixed, 0xFEEF04BD);  // the signature
    Put32(fixed, 0x00010000);  // structure version 1.0
    Put32(fixed, High(info.file));
    Put32(fixed, Low(info.file));
    Put32(fixed, High(info.product));
    Put32(fixed, Low(info.product));
    Put32(fixed, 0x3F);     // flags mask
    Put32(fixed, 0);        // flags
    Put32(fixed, 0x40004);  // Windows NT, 32-bit
    Put32(fixed, 1);        // an application
    Put32(fixed, 0);        // no subtype
    Put32(fixed, 0);        // no date
    Put32(fixed, 0);

    std::vector<std::vector<uint8_t>> strings;
    for (const auto& [key, value] : info.strings) {
        const std::u16string v = Utf16(value);
        std::vector<uint8_t> bytes;
        PutText(bytes, v);
        strings.push_back(Block(Utf16(key), bytes, static_cast<uint16_t>(v.size() + 1), true, {}));
    }
    const auto table = Block(u"040904B0", {}, 0, true, strings);
    const auto stringInfo = Block(u"StringFileInfo", {}, 0, true, {table});
    std::vector<uint8_t> translation;
    Put16(translation, LanguageUsEnglish);
    Put16(translation, CodePageUnicode);
    const auto var = Block(u"Translation", translation, 4, false, {});
    const auto varInfo = Block(u"VarFileInfo", {}, 0, true, {var});
    return Block(u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), false, {stringInfo, varInfo});
}

}  // namespace sfx
