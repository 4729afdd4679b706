#include "archive/dos_names.h"

#include "format/cp437.h"
#include "format/member_path.h"

#include <stdexcept>

namespace sfx {

namespace {

bool AllowedInName(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 0x80) return true;  // the code page's letters and signs
    if (c >= '0' && c <= '9') return true;
    for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p)
        if (c == static_cast<unsigned char>(*p)) return true;
    return false;
}

// part is in code page 437 already; capitals: whether small letters are
// raised (see ToDosName).
std::string Clean(const std::string& part, size_t limit, bool capitals) {
    std::string out;
    for (unsigned char c : part) {
        if (out.size() == limit) break;
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        else if (capitals) c = Cp437Capital(c);
        out.push_back(AllowedInName(c) ? static_cast<char>(c) : '_');
    }
    return out;
}

// A host name (UTF-8) in code page 437: each character the code page has
// becomes its byte, any other character (and any byte that is not UTF-8)
// one '_'.
std::string ToCodePage(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        bool valid = length != 0 && i + length <= name.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto d = static_cast<unsigned char>(name[i + k]);
            valid = (d & 0xC0) == 0x80;
            code = (code << 6) | (d & 0x3F);
        }
        if (!valid) {
            out.push_back('_');
            ++i;
            continue;
        }
        const int16_t byte = Cp437FromCodePoint(code);
        out.push_back(byte < 0 ? '_' : static_cast<char>(byte));
        i += length;
    }
    return out;
}

// A base name that DOS or Windows takes for a device (COM + 0xFD is COM²,
// which Windows reads as COM2): never made.
bool IsDeviceName(const std::string& base) {
    return IsWindowsDeviceName(base.data(), static_cast<uint16_t>(base.size() > 0xFFFF ? 0xFFFF : base.size()), false);
}

void SplitDosName(const std::string& name, std::string& base, std::string& ext) {
    const size_t dot = name.find('.');
    base = name.substr(0, dot);
    ext = dot == std::string::npos ? "" : name.substr(dot + 1);
}

// The 8.3 form of a name whose bytes are code page 437 already.
std::string DosNameOfBytes(const std::string& name) {
    // A name with a small ASCII letter is a host's name: every letter is
    // raised, the code page's accented ones too (grüße.txt is GRÜßE.TXT). A
    // name without one may have come out of an archive, whose names are
    // already in DOS's case: its bytes are kept, so that it goes back in as
    // it came out (ü stays ü).
    bool capitals = false;
    for (unsigned char c : name)
        if (c >= 'a' && c <= 'z') capitals = true;
    // Leading dots (hidden files) are dropped; the last dot that follows
    // them starts the extension, earlier dots become part of the base.
    size_t start = name.find_first_not_of('.');
    std::string rest = start == std::string::npos ? "" : name.substr(start);
    while (!rest.empty() && (rest.back() == '.' || rest.back() == ' ')) rest.pop_back();
    const size_t dot = rest.rfind('.');
    std::string base = Clean(rest.substr(0, dot), 8, capitals);
    std::string ext = dot == std::string::npos ? "" : Clean(rest.substr(dot + 1), 3, capitals);
    if (base.empty()) base.push_back('_');
    if (IsDeviceName(base)) base += "_";
    return ext.empty() ? base : base + "." + ext;
}

}  // namespace

std::string ToDosName(const std::string& hostName) { return DosNameOfBytes(ToCodePage(hostName)); }

bool IsDosName(const std::string& name) {
    return !name.empty() && name.size() <= 12 && DosNameOfBytes(name) == name;
}

std::string DosNameSpace::Claim(const std::string& hostName) {
    const std::string plain = ToDosName(hostName);
    if (taken_.insert(plain).second) return plain;
    std::string base, ext;
    SplitDosName(plain, base, ext);
    // N runs from 1 upward and the first free name wins. Within one width of
    // N the name depends only on the base cut to make room for the suffix,
    // the extension and N, so the search of each width starts where the last
    // search with the same cut base and extension stopped.
    unsigned first = 1;
    for (unsigned width = 1; width <= 6; ++width, first *= 10) {
        const std::string cut = base.substr(0, 8 - 1 - width);
        std::string key = cut;
        key += '~';
        key += static_cast<char>('0' + width);
        key += '.';
        key += ext;
        unsigned& n = nextFree_.try_emplace(std::move(key), first).first->second;
        for (; n < first * 10; ++n) {
            std::string candidate = cut;
            candidate += '~';
            candidate += std::to_string(n);
            if (!ext.empty()) candidate += "." + ext;
            if (taken_.insert(candidate).second) {
                ++n;
                return candidate;
            }
        }
    }
    throw std::runtime_error("no free 8.3 name left for " + hostName);
}

}  // namespace sfx
