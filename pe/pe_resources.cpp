#include "pe/pe_resources.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "format/byte_access.h"

namespace sfx {

namespace {

constexpr uint32_t Subdirectory = 0x80000000u;
constexpr size_t TableSize = 16, EntrySize = 8, DataEntrySize = 16;
constexpr int Levels = 3;  // type, name, language

bool KeyBefore(const ResourceKey& a, const ResourceKey& b) {
    if (a.named != b.named) return a.named;
    return a.named ? a.name < b.name : a.id < b.id;
}

struct Reader {
    const std::vector<uint8_t>& image;
    size_t base = 0;   // file offset of the section's tree
    size_t size = 0;   // bytes of the tree available
    uint32_t rva = 0;  // of the tree
    const PeHeaders& h;
    std::vector<ResourceLeaf> leaves;
    int tables = 0;
    uint64_t dataBytes = 0;  // of all leaves: never more than the image (they do not overlap)

    uint32_t At32(size_t off) const {
        if (off + 4 > size) throw PeError("the resource tree points outside its section");
        return Load32(image.data() + base + off);
    }
    uint16_t At16(size_t off) const {
        if (off + 2 > size) throw PeError("the resource tree points outside its section");
        return Load16(image.data() + base + off);
    }

    ResourceKey Key(uint32_t raw) const {
        ResourceKey k;
        if (!(raw & Subdirectory)) {
            k.id = raw;
            return k;
        }
        k.named = true;
        const size_t at = raw & ~Subdirectory;
        const uint16_t length = At16(at);
        for (uint16_t i = 0; i < length; ++i) k.name += static_cast<char16_t>(At16(at + 2 + 2 * size_t{i}));
        return k;
    }

    void Table(size_t at, int level, ResourceLeaf path) {
        // A tree has one table per node: more than the bytes could hold is a loop.
        if (++tables > static_cast<int>(size / TableSize) + 1) throw PeError("the resource tree loops");
        const size_t count = size_t{At16(at + 12)} + At16(at + 14);
        for (size_t i = 0; i < count; ++i) {
            const size_t e = at + TableSize + i * EntrySize;
            const ResourceKey key = Key(At32(e));
            const uint32_t to = At32(e + 4);
            ResourceLeaf next = path;
            if (level == 0) next.type = key;
            if (level == 1) next.name = key;
            if (level == 2) next.language = key.id;
            const bool sub = to & Subdirectory;
            if (sub != (level < Levels - 1)) throw PeError("the resource tree is not three levels deep");
            if (sub) {
                Table(to & ~Subdirectory, level + 1, next);
                continue;
            }
            const uint32_t dataRva = At32(to), dataSize = At32(to + 4);
            next.codePage = At32(to + 8);
            const PeSection* s = h.SectionAt(dataRva);
            if (!s || uint64_t{dataRva - s->virtualAddress} + dataSize > s->rawSize ||
                uint64_t{s->rawPointer} + (dataRva - s->virtualAddress) + dataSize > image.size())
                throw PeError("a resource's data lies outside the image");
            dataBytes += dataSize;
            if (dataBytes > image.size()) throw PeError("the resources' data is larger than the image");
            const size_t from = s->rawPointer + (dataRva - s->virtualAddress);
            next.data.assign(image.begin() + from, image.begin() + from + dataSize);
            leaves.push_back(std::move(next));
        }
    }
};

// The resource section: the one that the directory points at, from its start.
const PeSection& ResourceSection(const PeHeaders& h) {
    const PeDirectory d = h.Directory(PeDirectoryResources);
    const PeSection* s = d.address ? h.SectionAt(d.address) : nullptr;
    if (!s || s->virtualAddress != d.address) throw PeError("the image has no resource section");
    return *s;
}

// The bytes a section spans in memory: its virtual size, or its raw size
// where a linker left the virtual size out.
uint32_t Span(const PeSection& s) { return s.virtualSize ? s.virtualSize : s.rawSize; }

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) { Store16(b.data() + at, static_cast<uint16_t>(v)); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { Store32(b.data() + at, v); }

// The tree as nested maps in the order the format wants its entries.
struct KeyOrder {
    bool operator()(const ResourceKey& a, const ResourceKey& b) const { return KeyBefore(a, b); }
};
using Languages = std::map<uint32_t, const ResourceLeaf*>;
using Names = std::map<ResourceKey, Languages, KeyOrder>;
using Types = std::map<ResourceKey, Names, KeyOrder>;

std::vector<uint8_t> BuildTree(const std::vector<ResourceLeaf>& leaves, uint32_t rva) {
    Types types;
    for (const ResourceLeaf& l : leaves) {
        if (!types[l.type][l.name].emplace(l.language, &l).second)
            throw PeError("two resources of the same type, name and language");
    }
    // Sizes first: every table with its entries, then the names, then the
    // data entries, then the data, each piece aligned as the loader reads it.
    size_t tables = TableSize + types.size() * EntrySize;
    size_t nameBytes = 0, dataEntries = 0;
    auto nameSize = [](const ResourceKey& k) { return k.named ? 2 + 2 * k.name.size() : 0; };
    for (const auto& [type, names] : types) {
        tables += TableSize + names.size() * EntrySize;
        nameBytes += nameSize(type);
        for (const auto& [name, languages] : names) {
            tables += TableSize + languages.size() * EntrySize;
            nameBytes += nameSize(name);
            dataEntries += languages.size();
        }
    }
    const size_t namesAt = tables;
    const size_t entriesAt = PeAlign(namesAt + nameBytes, 4);
    size_t dataAt = PeAlign(entriesAt + dataEntries * DataEntrySize, 8);
    size_t total = dataAt;
    for (const ResourceLeaf& l : leaves) total = PeAlign(total + l.data.size(), 8);
    std::vector<uint8_t> out(total, 0);

    size_t nextTable = 0, nextName = namesAt, nextEntry = entriesAt, nextData = dataAt;
    auto key = [&](const ResourceKey& k) -> uint32_t {
        if (!k.named) return k.id;
        const size_t at = nextName;
        Put16(out, at, static_cast<uint32_t>(k.name.size()));
        for (size_t i = 0; i < k.name.size(); ++i) Put16(out, at + 2 + 2 * i, k.name[i]);
        nextName += nameSize(k);
        return Subdirectory | static_cast<uint32_t>(at);
    };
    auto table = [&](size_t named, size_t ids) {
        const size_t at = nextTable;
        Put16(out, at + 12, static_cast<uint32_t>(named));
        Put16(out, at + 14, static_cast<uint32_t>(ids));
        nextTable += TableSize + (named + ids) * EntrySize;
        return at;
    };
    auto counts = [](const auto& map) {
        size_t named = 0;
        for (const auto& entry : map) named += entry.first.named;
        return std::pair<size_t, size_t>(named, map.size() - named);
    };
    // Breadth first: the type table, then each type's name table and their
    // language tables behind it.
    const auto [typeNamed, typeIds] = counts(types);
    const size_t root = table(typeNamed, typeIds);
    size_t t = 0;
    for (const auto& [type, names] : types) {
        const auto [nameNamed, nameIds] = counts(names);
        const size_t e = root + TableSize + t++ * EntrySize;
        Put32(out, e, key(type));
        const size_t nameTable = table(nameNamed, nameIds);
        Put32(out, e + 4, Subdirectory | static_cast<uint32_t>(nameTable));
        size_t n = 0;
        for (const auto& [name, languages] : names) {
            const size_t ne = nameTable + TableSize + n++ * EntrySize;
            Put32(out, ne, key(name));
            const size_t languageTable = table(0, languages.size());
            Put32(out, ne + 4, Subdirectory | static_cast<uint32_t>(languageTable));
            size_t k = 0;
            for (const auto& [language, leaf] : languages) {
                const size_t le = languageTable + TableSize + k++ * EntrySize;
                Put32(out, le, language);
                Put32(out, le + 4, static_cast<uint32_t>(nextEntry));
                Put32(out, nextEntry, static_cast<uint32_t>(rva + nextData));
                Put32(out, nextEntry + 4, static_cast<uint32_t>(leaf->data.size()));
                Put32(out, nextEntry + 8, leaf->codePage);
                nextEntry += DataEntrySize;
                std::copy(leaf->data.begin(), leaf->data.end(), out.begin() + nextData);
                nextData = PeAlign(nextData + leaf->data.size(), 8);
            }
        }
    }
    return out;
}

}  // namespace

std::vector<ResourceLeaf> ReadResources(const std::vector<uint8_t>& image, const PeHeaders& h) {
    const PeSection& s = ResourceSection(h);
    if (uint64_t{s.rawPointer} + s.rawSize > image.size()) throw PeError("the resource section is cut off");
    Reader r{image, s.rawPointer, std::min(s.rawSize, Span(s)), s.virtualAddress, h, {}, 0, 0};
    r.Table(0, 0, ResourceLeaf{});
    return std::move(r.leaves);
}

std::vector<uint8_t> ReplaceResources(const std::vector<uint8_t>& image, const PeHeaders& h,
                                      std::vector<ResourceLeaf> leaves) {
    const PeSection& rsrc = ResourceSection(h);
    // Behind it only sections that a data directory alone points into.
    for (const PeSection& s : h.sections) {
        if (s.virtualAddress <= rsrc.virtualAddress) continue;
        if (s.name != ".reloc") throw PeError("the section " + s.name + " stands behind the resource section");
        if (s.rawSize && s.rawPointer < rsrc.rawPointer + rsrc.rawSize)
            throw PeError("the sections' bytes are not in the order of their addresses");
    }
    if (uint64_t{rsrc.rawPointer} + rsrc.rawSize > image.size()) throw PeError("the resource section is cut off");
    if (rsrc.rawPointer < h.headersEnd) throw PeError("the resource section's bytes overlap the headers");
    const std::vector<uint8_t> tree = BuildTree(leaves, rsrc.virtualAddress);
    const uint32_t newRaw = static_cast<uint32_t>(PeAlign(tree.size(), h.fileAlignment));
    const int64_t fileShift = int64_t{newRaw} - rsrc.rawSize;
    const int64_t addressShift = static_cast<int64_t>(PeAlign(tree.size(), h.sectionAlignment)) -
                                 static_cast<int64_t>(PeAlign(Span(rsrc), h.sectionAlignment));

    std::vector<uint8_t> out(image.begin(), image.begin() + rsrc.rawPointer);
    out.insert(out.end(), tree.begin(), tree.end());
    out.resize(rsrc.rawPointer + newRaw, 0);
    out.insert(out.end(), image.begin() + rsrc.rawPointer + rsrc.rawSize, image.end());

    auto moved = [&](uint32_t rva) { return rva > rsrc.virtualAddress ? static_cast<uint32_t>(rva + addressShift) : rva; };
    uint64_t imageEnd = 0;
    for (const PeSection& s : h.sections) {
        uint32_t address = s.virtualAddress, raw = s.rawPointer, virtualSize = s.virtualSize, rawSize = s.rawSize;
        if (&s == &rsrc) {
            virtualSize = static_cast<uint32_t>(tree.size());
            rawSize = newRaw;
        } else if (s.virtualAddress > rsrc.virtualAddress) {
            address = moved(address);
            if (raw) raw = static_cast<uint32_t>(raw + fileShift);
        }
        Put32(out, s.entryOffset + 8, virtualSize);
        Put32(out, s.entryOffset + 12, address);
        Put32(out, s.entryOffset + 16, rawSize);
        Put32(out, s.entryOffset + 20, raw);
        imageEnd = std::max<uint64_t>(imageEnd, address + PeAlign(virtualSize ? virtualSize : rawSize, h.sectionAlignment));
    }
    for (size_t i = 0; i < h.directories.size(); ++i) {
        if (i == PeDirectoryCertificates) continue;  // a file offset, and dropped before this
        const PeDirectory d = h.directories[i];
        if (d.address) Put32(out, h.DirectoryAt(i), moved(d.address));
    }
    Put32(out, h.DirectoryAt(PeDirectoryResources) + 4, static_cast<uint32_t>(tree.size()));
    Put32(out, h.SizeOfImageAt(), static_cast<uint32_t>(imageEnd));
    // The initialised data's size: the resource section is initialised data.
    const size_t initialisedAt = h.optionalOffset + 8;
    Put32(out, initialisedAt, static_cast<uint32_t>(Load32(out.data() + initialisedAt) + fileShift));
    // A symbol table (none in a stripped stub) moves with the bytes behind.
    const size_t symbolsAt = h.peOffset + 12;
    if (const uint32_t symbols = Load32(out.data() + symbolsAt); symbols >= rsrc.rawPointer + rsrc.rawSize)
        Put32(out, symbolsAt, static_cast<uint32_t>(symbols + fileShift));
    Put32(out, h.ChecksumAt(), 0);
    return out;
}

}  // namespace sfx
