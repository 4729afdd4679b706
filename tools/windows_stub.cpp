/*
 * Gives a Windows stub new version information and, on request, a new file icon, and removes its
 * signature. PrepareWindowsStub reads the PE headers, drops the certificate table, takes the
 * resources out as a flat list of leaves, edits that list and has the image rebuilt from it. The
 * version information is replaced even when no option asks for it, as long as the stub has
 * resources. ParseVersionInfoWord checks the option words beforehand, and PrepareWindowsStub
 * relies on version numbers having passed it.
 */
#include "tools/windows_stub.h"

#include <algorithm>
#include <stdexcept>

#include "format/byte_access.h"
#include "pe/ico_file.h"
#include "pe/pe_image.h"
#include "pe/pe_resources.h"
#include "pe/version_info.h"
#include "tools/file_io.h"

namespace sfx {

namespace {

// No icon file comes near this.
constexpr uint64_t IconFileLimit = 4u << 20;

bool IsVersionKey(const std::string& key) { return key == "FileVersion" || key == "ProductVersion"; }

// Puts named keys before numbered ones and numbers in ascending order, as a PE resource directory
// does.
bool KeyFirst(const ResourceKey& a, const ResourceKey& b) {
    if (a.named != b.named) return a.named;
    return a.named ? a.name < b.name : a.id < b.id;
}

// The file's icon is the first icon group in the tree's order: it goes,
// with the images it lists, and the new images take its place under its
// name; any other group (a dialog's icon) and its images stay.
void ReplaceFileIcon(std::vector<ResourceLeaf>& leaves, const std::vector<IcoImage>& images, uint32_t language) {
    const ResourceLeaf* first = nullptr;
    // The comparison is strict, so of several languages under one name the first in the list is
    // kept, and its language goes to the new icon.
    for (const ResourceLeaf& l : leaves)
        if (!l.type.named && l.type.id == ResourceGroupIcon && (!first || KeyFirst(l.name, first->name))) first = &l;
    // Without any icon group, the new one gets number 1 and the language the caller passed.
    ResourceKey group;
    group.id = 1;
    std::vector<uint32_t> gone;
    if (first) {
        group = first->name;
        language = first->language;
        // A group's entries: 14 bytes each behind a 6-byte header, the
        // image's number in the last two. An image that another group lists
        // as well stays.
        std::vector<uint32_t> kept;
        for (const ResourceLeaf& l : leaves) {
            if (l.type.named || l.type.id != ResourceGroupIcon) continue;
            // A group of 34 bytes has entries at 6 and 20, with image numbers at 18 and 32. An
            // incomplete entry at the end is ignored.
            for (size_t e = 6; e + 14 <= l.data.size(); e += 14)
                (l.name == group ? gone : kept).push_back(Load16(l.data.data() + e + 12));
        }
        gone.erase(std::remove_if(gone.begin(), gone.end(),
                                  [&](uint32_t id) { return std::find(kept.begin(), kept.end(), id) != kept.end(); }),
                   gone.end());
    }
    leaves.erase(std::remove_if(leaves.begin(), leaves.end(),
                                [&](const ResourceLeaf& l) {
                                    if (l.type.named) return false;
                                    if (l.type.id == ResourceGroupIcon) return l.name == group;
                                    return l.type.id == ResourceIcon && !l.name.named &&
                                           std::find(gone.begin(), gone.end(), l.name.id) != gone.end();
                                }),
                 leaves.end());
    // New images are numbered behind every image that stays.
    uint32_t next = 1;
    for (const ResourceLeaf& l : leaves)
        if (!l.type.named && l.type.id == ResourceIcon && !l.name.named) next = std::max(next, l.name.id + 1);
    // Image numbers have 16 bits. If images 1, 2 and 5 stay, next is 6 and four new images take 6
    // to 9; this limit keeps the cast below from losing bits.
    if (next + images.size() > 0xFFFF) throw PeError("the stub holds too many icon images to add more");
    std::vector<ResourceLeaf> added = IconResources(images, 0, static_cast<uint16_t>(next), language);
    // The replaced group may be named by a string rather than a number, so its whole key is put on
    // the leaf afterwards.
    added.back().name = group;  // the group leaf comes last
    for (ResourceLeaf& l : added) leaves.push_back(std::move(l));
}

}  // namespace

const std::vector<std::string>& VersionInfoKeys() {
    static const std::vector<std::string> keys = {"ProductName",    "FileDescription", "CompanyName",
                                                  "LegalCopyright", "ProductVersion",  "FileVersion"};
    return keys;
}

std::pair<std::string, std::string> ParseVersionInfoWord(const std::string& word) {
    // Only the first equals sign splits the word, so FileDescription=a=b gives the value a=b.
    const size_t eq = word.find('=');
    if (eq == std::string::npos) throw std::runtime_error("--version-info " + word + ": not KEY=VALUE");
    std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    const auto& keys = VersionInfoKeys();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        std::string list;
        for (const auto& k : keys) list += (list.empty() ? "" : ", ") + k;
        throw std::runtime_error("--version-info: " + key + " is not one of " + list);
    }
    if (IsVersionKey(key) && !ParseVersionNumbers(value))
        throw std::runtime_error("--version-info " + key + "=" + value +
                                 ": a version starts with numbers a.b.c.d (each 0 to 65535)");
    return {key, value};
}

// When neither an icon nor version information is asked for, a stub that is not PE, has unreadable
// headers or has no resources is passed on without new resources; when either is, the same cases
// throw.
PreparedStub PrepareWindowsStub(std::vector<uint8_t> stub, const WindowsStubOptions& o) {
    PreparedStub out;
    const bool asked = o.icon || !o.versionInfo.empty();
    std::optional<PeHeaders> h;
    try {
        h = ReadPeHeaders(stub);
    } catch (const PeError& e) {
        if (asked) throw std::runtime_error(std::string("the stub's PE headers: ") + e.what());
        out.image = std::move(stub);
        return out;
    }
    if (!h) {
        if (asked) throw std::runtime_error("--icon and --version-info need a Windows stub");
        out.image = std::move(stub);
        return out;
    }
    // A signed stub: the table goes (a signed file's stands at its end,
    // behind its archive, which the stub was cut before), and the headers
    // no longer name it.
    const PeDirectory table = h->Directory(PeDirectoryCertificates);
    if (table.address || table.size) {
        // The certificate directory holds a file offset, not a virtual address, so it compares
        // directly with the stub's size. In a stub of 1000 bytes, a table at 900 with size 100
        // reaches the end and the stub is cut to 900; a table that ends earlier keeps its bytes
        // and only loses its directory entry.
        if (table.address < stub.size() && uint64_t{table.address} + table.size >= stub.size())
            stub.resize(table.address);
        Store32(stub.data() + h->DirectoryAt(PeDirectoryCertificates), 0);
        Store32(stub.data() + h->DirectoryAt(PeDirectoryCertificates) + 4, 0);
        out.droppedSignature = true;
    }
    if (!h->Directory(PeDirectoryResources).address) {
        if (asked) throw std::runtime_error("the stub has no resource section for --icon and --version-info");
        out.image = std::move(stub);
        return out;
    }
    try {
        std::vector<ResourceLeaf> leaves = ReadResources(stub, *h);
        // The language the stub gave its version information and icons.
        uint32_t language = 0;
        // With several version leaves the last one's language wins; with none it stays 0.
        for (const ResourceLeaf& l : leaves)
            if (!l.type.named && l.type.id == ResourceVersion) language = l.language;

        VersionInfo info;
        // These defaults go in before the options, so a FileDescription given by the user replaces
        // the one here.
        info.strings["FileDescription"] = "Self-extracting archive";
        info.strings["OriginalFilename"] = o.fileName;
        info.strings["InternalName"] = o.fileName;
        for (const auto& [key, value] : o.versionInfo) {
            info.strings[key] = value;
            if (key == "FileVersion") info.file = *ParseVersionNumbers(value);
            if (key == "ProductVersion") info.product = *ParseVersionNumbers(value);
        }
        auto of = [](uint32_t type) {
            return [type](const ResourceLeaf& l) { return !l.type.named && l.type.id == type; };
        };
        // Version leaves in every language go, because the single new one stands for them all.
        leaves.erase(std::remove_if(leaves.begin(), leaves.end(), of(ResourceVersion)), leaves.end());
        ResourceLeaf version;
        version.type.id = ResourceVersion;
        version.name.id = 1;
        version.language = language;
        version.data = BuildVersionInfo(info);
        leaves.push_back(std::move(version));

        if (o.icon) {
            std::vector<IcoImage> images;
            try {
                images = ParseIco(ReadWholeFile(*o.icon, IconFileLimit));
            } catch (const PeError& e) {
                // This is no longer a PeError, so the outer handler does not catch it and the
                // message names the icon file instead of the stub's resources.
                throw std::runtime_error(*o.icon + ": " + e.what());
            }
            ReplaceFileIcon(leaves, images, language);
        }
        out.image = ReplaceResources(stub, *h, std::move(leaves));
    } catch (const PeError& e) {
        throw std::runtime_error(std::string("the stub's resources: ") + e.what());
    }
    return out;
}

}  // namespace sfx
