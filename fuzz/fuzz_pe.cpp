// The Windows executable's parts that sfxtool reads from files it is given:
// an icon file (--icon) and a stub's headers and resource tree (--stub
// FILE). Every input is read as both. A resource tree that reads is
// written back into the image, and the image read again must give the same
// leaves; every failure must be a PeError, never a crash or a read outside
// the input.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <tuple>
#include <vector>

#include "fuzz_check.h"
#include "pe/ico_file.h"
#include "pe/pe_image.h"
#include "pe/pe_resources.h"

namespace {

bool Same(const std::vector<sfx::ResourceLeaf>& a, const std::vector<sfx::ResourceLeaf>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i].type == b[i].type) || !(a[i].name == b[i].name) || a[i].language != b[i].language ||
            a[i].codePage != b[i].codePage || a[i].data != b[i].data)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);
    try {
        const auto images = sfx::ParseIco(input);
        FUZZ_CHECK(!images.empty());
        const auto leaves = sfx::IconResources(images, 1, 1, 0);
        FUZZ_CHECK(leaves.size() == images.size() + 1);
    } catch (const sfx::PeError&) {
    }
    try {
        const auto h = sfx::ReadPeHeaders(input);
        if (!h) return 0;
        const auto leaves = sfx::ReadResources(input, *h);
        std::vector<uint8_t> rewritten;
        try {
            rewritten = sfx::ReplaceResources(input, *h, leaves);
        } catch (const sfx::PeError&) {
            return 0;  // an image whose sections cannot move
        }
        const auto again = sfx::ReadPeHeaders(rewritten);
        FUZZ_CHECK(again.has_value());
        auto sorted = [](std::vector<sfx::ResourceLeaf> v) {
            std::stable_sort(v.begin(), v.end(), [](const auto& x, const auto& y) {
                auto key = [](const sfx::ResourceKey& k) { return std::make_tuple(!k.named, k.name, k.id); };
                return std::make_tuple(key(x.type), key(x.name), x.language) <
                       std::make_tuple(key(y.type), key(y.name), y.language);
            });
            return v;
        };
        FUZZ_CHECK(Same(sorted(sfx::ReadResources(rewritten, *again)), sorted(leaves)));
    } catch (const sfx::PeError&) {
    }
    return 0;
}
