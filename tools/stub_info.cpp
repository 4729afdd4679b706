#include "tools/stub_info.h"

#include <algorithm>
#include <vector>

#include "pe/pe_image.h"

namespace sfx {

namespace {

// The headers of every stub lie in its first few KB.
constexpr size_t HeaderBytes = 64 * 1024;

}  // namespace

StubInfo DescribeStub(const ByteSource& file, uint32_t archiveStart) {
    StubInfo s;
    if (archiveStart == 0) {
        s.word = "none";
        return s;
    }
    std::vector<uint8_t> front(std::min<size_t>(archiveStart, HeaderBytes));
    front.resize(file.ReadAt(0, front.data(), front.size()));
    s.word = "unknown";
    if (front.size() >= 20 && front[0] == 0x7F && front[1] == 'E' && front[2] == 'L' && front[3] == 'F') {
        const unsigned machine = front[18] | front[19] << 8;
        s.word = machine == 62 ? "linux-x86-64" : machine == 183 ? "linux-arm64" : "ELF for machine " + std::to_string(machine);
        return s;
    }
    if (front.size() < 2 || front[0] != 'M' || front[1] != 'Z') return s;
    s.word = "dos";
    std::optional<PeHeaders> pe;
    try {
        pe = ReadPeHeaders(front);
    } catch (const PeError&) {
        return s;  // an MZ image with a broken PE part runs as DOS reads it
    }
    if (!pe) return s;
    // The one file for DOS and Windows: its MZ header holds the PE headers,
    // and the DOS load image stands behind them; a Windows stub's MZ image
    // is the short one in front of its PE headers.
    const bool dual = pe->mzHeaderSize >= pe->headersEnd && pe->mzImageEnd > pe->mzHeaderSize;
    if (dual)
        s.word = "dos+windows";
    else if (pe->machine == PeMachineX64)
        s.word = pe->subsystem == PeSubsystemWindows ? "windows-gui-x64" : "windows-x64";
    else if (pe->machine == PeMachineX86)
        s.word = pe->subsystem == PeSubsystemWindows ? "windows-gui-x86" : "windows-x86";
    else
        s.word = "PE for machine " + std::to_string(pe->machine);
    const PeDirectory table = pe->Directory(PeDirectoryCertificates);
    if (table.address == 0 && table.size == 0) return s;
    s.signedFile = true;
    s.certificateAt = table.address;
    s.certificateSize = table.size;
    const uint64_t end = uint64_t{table.address} + table.size;
    s.tableOutside = table.address < archiveStart || end > file.Size();
    s.afterSignature = end < file.Size() ? file.Size() - end : 0;
    return s;
}

std::string SignatureProblem(const StubInfo& s) {
    if (!s.signedFile) return "";
    if (s.tableOutside) return "the signature's certificate table lies outside the file";
    if (s.afterSignature)
        return "data after the signature (" + std::to_string(s.afterSignature) + " byte" +
               (s.afterSignature == 1 ? "" : "s") + ")";
    return "";
}

}  // namespace sfx
