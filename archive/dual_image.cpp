#include "archive/dual_image.h"

#include <algorithm>
#include <optional>
#include <string>

#include "format/byte_access.h"
#include "format/mz_header.h"
#include "pe/pe_image.h"

namespace sfx {

namespace {

constexpr size_t MzHeaderSize = 0x40;  // up to and with the PE offset

uint32_t Get16(const Bytes& b, size_t at) { return Load16(b.data() + at); }
void Set16(Bytes& b, size_t at, uint32_t v) { Store16(b.data() + at, static_cast<uint16_t>(v)); }
void Set32(Bytes& b, size_t at, uint32_t v) { Store32(b.data() + at, v); }
size_t AlignUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

DualImage CombineDosAndWindows(const Bytes& dos, const Bytes& windows) {
    // The DOS image: header, then the load module up to the end that the
    // page counts give.
    if (dos.size() < 0x20 || Get16(dos, 0) != MzSignature) throw WriterError("the DOS stub is not an MZ image");
    const size_t dosHeader = Get16(dos, 8) * 16;
    uint32_t dosEnd = 0;
    const bool counted = MzLoadImageEnd(dos.data(), dosEnd);
    if (Get16(dos, 6) != 0) throw WriterError("the DOS stub has relocations");
    if (!counted || dosHeader < 0x1C || dosHeader > dos.size() || dosEnd != dos.size())
        throw WriterError("the DOS stub's header does not cover its image");

    // The PE headers: signature, file header, optional header, sections.
    std::optional<PeHeaders> read;
    try {
        read = ReadPeHeaders(windows);
    } catch (const PeError& e) {
        throw WriterError(std::string("the Windows stub's headers: ") + e.what());
    }
    if (!read) throw WriterError("the Windows stub is not a PE image");
    const PeHeaders& h = *read;
    const size_t pe = h.peOffset;
    const size_t peHeadersEnd = h.headersEnd;
    const size_t fileAlignment = h.fileAlignment;
    if (fileAlignment < 0x200) throw WriterError("the Windows stub's file alignment is not a power of two from 512");
    size_t firstRaw = windows.size();
    size_t lowestAddress = SIZE_MAX;
    for (const PeSection& s : h.sections) {
        if (s.rawSize != 0) firstRaw = std::min<size_t>(firstRaw, s.rawPointer);
        lowestAddress = std::min<size_t>(lowestAddress, s.virtualAddress);
    }

    // The header of the new file: the MZ header and the PE headers behind
    // it, padded to the file alignment; DOS skips all of it.
    const size_t peLength = peHeadersEnd - pe;
    const size_t headerSize = AlignUp(MzHeaderSize + peLength, fileAlignment);
    if (headerSize > lowestAddress) throw WriterError("the PE headers would overlap the first section");
    if (headerSize / 16 > 0xFFFF) throw WriterError("the header is too large for DOS");
    const size_t dosBody = dos.size() - dosHeader;
    const size_t sectionsStart = AlignUp(headerSize + dosBody, fileAlignment);
    if (firstRaw > windows.size() || sectionsStart < firstRaw) throw WriterError("the Windows stub's sections are not in order");
    const size_t shift = sectionsStart - firstRaw;

    DualImage out;
    Bytes& image = out.image;
    image.assign(headerSize, 0);
    std::copy(dos.begin(), dos.begin() + 0x1C, image.begin());
    Set16(image, 8, static_cast<uint32_t>(headerSize / 16));
    Set16(image, 0x18, MzHeaderSize);  // no relocations; the table would start behind the header's own fields
    const size_t loadEnd = headerSize + dosBody;
    Set16(image, 2, loadEnd % 512);
    Set16(image, 4, static_cast<uint32_t>((loadEnd + 511) / 512));
    Set32(image, PeLfanewAt, MzHeaderSize);
    std::copy(windows.begin() + pe, windows.begin() + peHeadersEnd, image.begin() + MzHeaderSize);
    const size_t moved = MzHeaderSize;  // where the PE headers now stand
    Set32(image, moved + (h.SizeOfHeadersAt() - pe), static_cast<uint32_t>(headerSize));
    Set32(image, moved + (h.ChecksumAt() - pe), 0);  // the builder sums the whole file
    for (const PeSection& s : h.sections) {
        if (s.rawSize != 0) Set32(image, moved + (s.entryOffset - pe) + 20, static_cast<uint32_t>(s.rawPointer + shift));
    }
    image.insert(image.end(), dos.begin() + dosHeader, dos.end());
    image.resize(sectionsStart, 0);
    image.insert(image.end(), windows.begin() + firstRaw, windows.end());

    std::string tag = "<SFXSTUB";
    tag += "-FIELDS>";
    for (auto at = std::search(image.begin(), image.end(), tag.begin(), tag.end()); at != image.end();
         at = std::search(at + 1, image.end(), tag.begin(), tag.end()))
        out.fieldTags.push_back(static_cast<size_t>(at - image.begin()));
    if (out.fieldTags.size() != 2) throw WriterError("each stub must hold its field tag once");
    return out;
}

}  // namespace sfx
