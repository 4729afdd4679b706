#include "archive/dos_names.h"

#include "archive/member_path.h"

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
    return IsDosDeviceName(base.data(), static_cast<uint16_t>(base.size() > 0xFFFF ? 0xFFFF : base.size()));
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
    for (unsigned n = 1; n < 1000000; ++n) {
        std::string suffix(1, '~');
        suffix += std::to_string(n);
        std::string candidate = base.substr(0, 8 - suffix.size()) + suffix;
        if (!ext.empty()) candidate += "." + ext;
        if (taken_.insert(candidate).second) return candidate;
    }
    throw std::runtime_error("no free 8.3 name left for " + hostName);
}

}  // namespace sfx
