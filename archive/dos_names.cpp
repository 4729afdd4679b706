#include "archive/dos_names.h"

#include <stdexcept>

namespace sfx {

namespace {

bool AllowedInName(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p)
        if (c == static_cast<unsigned char>(*p)) return true;
    return false;
}

std::string Clean(const std::string& part, size_t limit) {
    std::string out;
    for (unsigned char c : part) {
        if (out.size() == limit) break;
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        out.push_back(AllowedInName(c) ? static_cast<char>(c) : '_');
    }
    return out;
}

bool IsDeviceName(const std::string& base) {
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* d : devices)
        if (base == d) return true;
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
        base[3] >= '1' && base[3] <= '9')
        return true;
    return false;
}

void SplitDosName(const std::string& name, std::string& base, std::string& ext) {
    const size_t dot = name.find('.');
    base = name.substr(0, dot);
    ext = dot == std::string::npos ? "" : name.substr(dot + 1);
}

}  // namespace

std::string ToDosName(const std::string& hostName) {
    // Leading dots (hidden files) are dropped; the last dot that follows
    // them starts the extension, earlier dots become part of the base.
    size_t start = hostName.find_first_not_of('.');
    std::string rest = start == std::string::npos ? "" : hostName.substr(start);
    while (!rest.empty() && (rest.back() == '.' || rest.back() == ' ')) rest.pop_back();
    const size_t dot = rest.rfind('.');
    std::string base = Clean(rest.substr(0, dot), 8);
    std::string ext = dot == std::string::npos ? "" : Clean(rest.substr(dot + 1), 3);
    if (base.empty()) base.push_back('_');
    if (IsDeviceName(base)) base += "_";
    return ext.empty() ? base : base + "." + ext;
}

bool IsDosName(const std::string& name) {
    return !name.empty() && name.size() <= 12 && ToDosName(name) == name;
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
