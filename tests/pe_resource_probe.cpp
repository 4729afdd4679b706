#include "tests/pe_resource_probe.h"

#include <gtest/gtest.h>

namespace petest {

namespace {

uint32_t U16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0; }
uint32_t U32(const Bytes& b, size_t at) { return at + 4 <= b.size() ? U16(b, at) | U16(b, at + 2) << 16 : 0; }

struct Layout {
    size_t optional = 0;
    bool plus = false;
    size_t sections = 0;
    unsigned sectionCount = 0;
};

bool ReadLayout(const Bytes& f, Layout* l) {
    if (f.size() < 0x40 || f[0] != 'M' || f[1] != 'Z') return false;
    const size_t pe = U32(f, 0x3C);
    if (U32(f, pe) != 0x4550) return false;
    l->sectionCount = U16(f, pe + 6);
    l->optional = pe + 24;
    l->plus = U16(f, l->optional) == 0x20B;
    l->sections = l->optional + U16(f, pe + 20);
    return l->sections + l->sectionCount * 40 <= f.size();
}

// The file offset of an RVA, through the section that holds it.
bool At(const Bytes& f, const Layout& l, uint32_t rva, uint32_t size, size_t* offset) {
    for (unsigned i = 0; i < l.sectionCount; ++i) {
        const size_t e = l.sections + i * 40;
        const uint32_t va = U32(f, e + 12), raw = U32(f, e + 16), ptr = U32(f, e + 20);
        if (rva >= va && uint64_t{rva} + size <= uint64_t{va} + raw) {
            *offset = ptr + (rva - va);
            return *offset + size <= f.size();
        }
    }
    return false;
}

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One block of version information: wLength, wValueLength, wType, a
// NUL-terminated UTF-16 key, padding to 4, the value, padding, children.
struct Block {
    size_t start = 0, end = 0;
    std::u16string key;
    size_t value = 0;
    uint32_t valueLength = 0;
    size_t children = 0;
};

bool ReadBlock(const Bytes& d, size_t at, size_t limit, Block* b) {
    const uint32_t length = U16(d, at);
    if (length < 6 || at + length > limit) return false;
    b->start = at;
    b->end = at + length;
    b->valueLength = U16(d, at + 2);
    const bool text = U16(d, at + 4) == 1;
    size_t p = at + 6;
    b->key.clear();
    while (p + 2 <= b->end && U16(d, p)) b->key += static_cast<char16_t>(U16(d, p)), p += 2;
    p += 2;
    p = (p + 3) & ~size_t{3};
    b->value = p;
    const size_t valueBytes = text ? b->valueLength * 2 : b->valueLength;
    b->children = (p + valueBytes + 3) & ~size_t{3};
    return p + valueBytes <= b->end;
}

}  // namespace

std::vector<Resource> ReadResources(const Bytes& f, bool* ok) {
    *ok = false;
    std::vector<Resource> out;
    Layout l;
    if (!ReadLayout(f, &l)) {
        ADD_FAILURE() << "not a PE image";
        return out;
    }
    const size_t dir = l.optional + (l.plus ? 112 : 96) + 2 * 8;
    const uint32_t rva = U32(f, dir), size = U32(f, dir + 4);
    size_t base = 0;
    if (rva == 0 || !At(f, l, rva, size, &base)) {
        ADD_FAILURE() << "no resource section where the directory points";
        return out;
    }
    // Three levels: type, name, language; offsets are from the tree's start.
    bool good = true;
    auto entries = [&](size_t table, auto&& each) {
        if (table + 16 > size) return void(good = false);
        const unsigned n = U16(f, base + table + 12) + U16(f, base + table + 14);
        if (table + 16 + n * 8 > size) return void(good = false);
        for (unsigned i = 0; i < n; ++i) {
            const size_t e = base + table + 16 + i * 8;
            each(U32(f, e), U32(f, e + 4));
        }
    };
    entries(0, [&](uint32_t type, uint32_t to) {
        if (!(to & 0x80000000u)) return void(good = false);
        entries(to & 0x7FFFFFFF, [&](uint32_t name, uint32_t to2) {
            if (!(to2 & 0x80000000u)) return void(good = false);
            entries(to2 & 0x7FFFFFFF, [&](uint32_t language, uint32_t leaf) {
                if ((leaf & 0x80000000u) || leaf + 16 > size) return void(good = false);
                const uint32_t dataRva = U32(f, base + leaf), dataSize = U32(f, base + leaf + 4);
                size_t data = 0;
                if (!At(f, l, dataRva, dataSize, &data)) return void(good = false);
                Resource r;
                r.type = type & 0x80000000u ? 0xFFFFFFFF : type;
                r.name = name & 0x80000000u ? 0xFFFFFFFF : name;
                r.language = language;
                r.data.assign(f.begin() + data, f.begin() + data + dataSize);
                out.push_back(std::move(r));
            });
        });
    });
    if (!good) ADD_FAILURE() << "the resource tree does not parse";
    *ok = good;
    return out;
}

const Resource* Find(const std::vector<Resource>& all, uint32_t type) {
    for (const Resource& r : all)
        if (r.type == type) return &r;
    return nullptr;
}

VersionInfo ParseVersion(const Bytes& d, bool* ok) {
    VersionInfo v;
    *ok = false;
    Block root;
    if (!ReadBlock(d, 0, d.size(), &root) || root.key != u"VS_VERSION_INFO" || root.valueLength != 52 ||
        U32(d, root.value) != 0xFEEF04BD) {
        ADD_FAILURE() << "no VS_VERSION_INFO with its fixed part";
        return v;
    }
    v.fileMs = U32(d, root.value + 8);
    v.fileLs = U32(d, root.value + 12);
    v.productMs = U32(d, root.value + 16);
    v.productLs = U32(d, root.value + 20);
    for (size_t at = root.children; at < root.end;) {
        Block kind;
        if (!ReadBlock(d, at, root.end, &kind)) return ADD_FAILURE() << "a block runs out of its parent", v;
        for (size_t t = kind.children; t < kind.end;) {
            Block table;
            if (!ReadBlock(d, t, kind.end, &table)) return ADD_FAILURE() << "a table runs out of its parent", v;
            if (kind.key == u"StringFileInfo") {
                for (size_t s = table.children; s < table.end;) {
                    Block str;
                    if (!ReadBlock(d, s, table.end, &str)) return ADD_FAILURE() << "a string runs out of its table", v;
                    std::u16string value;
                    for (uint32_t i = 0; i < str.valueLength && U16(d, str.value + 2 * i); ++i)
                        value += static_cast<char16_t>(U16(d, str.value + 2 * i));
                    v.strings[Utf8(str.key)] = Utf8(value);
                    s = (str.end + 3) & ~size_t{3};
                }
            } else if (kind.key == u"VarFileInfo" && table.key == u"Translation") {
                for (uint32_t i = 0; i + 4 <= table.valueLength; i += 4)
                    v.translations.push_back(U16(d, table.value + i) << 16 | U16(d, table.value + i + 2));
            }
            t = (table.end + 3) & ~size_t{3};
        }
        at = (kind.end + 3) & ~size_t{3};
    }
    *ok = true;
    return v;
}

std::vector<IconImage> IconsOfFirstGroup(const std::vector<Resource>& all, bool* ok) {
    std::vector<IconImage> out;
    *ok = false;
    const Resource* group = Find(all, TypeGroupIcon);
    if (!group || group->data.size() < 6 || U16(group->data, 2) != 1) {
        ADD_FAILURE() << "no icon group";
        return out;
    }
    const unsigned n = U16(group->data, 4);
    if (group->data.size() < 6 + n * 14u) {
        ADD_FAILURE() << "the icon group is cut short";
        return out;
    }
    for (unsigned i = 0; i < n; ++i) {
        const size_t e = 6 + i * 14;
        IconImage image;
        image.width = group->data[e];
        image.height = group->data[e + 1];
        image.bitCount = static_cast<uint16_t>(U16(group->data, e + 6));
        const uint32_t id = U16(group->data, e + 12);
        const Resource* found = nullptr;
        for (const Resource& r : all)
            if (r.type == TypeIcon && r.name == id) found = &r;
        if (!found || found->data.size() != U32(group->data, e + 8)) {
            ADD_FAILURE() << "icon " << id << " of the group is missing or of another size";
            return out;
        }
        image.bytes = found->data;
        out.push_back(std::move(image));
    }
    *ok = true;
    return out;
}

uint32_t Checksum(const Bytes& f) {
    Layout l;
    if (!ReadLayout(f, &l)) return 0;
    const size_t field = l.optional + 64;
    uint32_t sum = 0;
    for (size_t i = 0; i < f.size(); i += 2) {
        if (i == field || i == field + 2) continue;
        sum += f[i] | (i + 1 < f.size() ? f[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return sum + static_cast<uint32_t>(f.size());
}

uint32_t StoredChecksum(const Bytes& f) {
    Layout l;
    return ReadLayout(f, &l) ? U32(f, l.optional + 64) : 0;
}

}  // namespace petest
