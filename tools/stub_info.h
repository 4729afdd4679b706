// What stands in front of an archive, for list and test: the stub's kind by
// its header (the --stub word of create), and for a Windows file its
// signature, the certificate table that signing appends at the end of the
// file, behind the archive. A signed file ends with that table: bytes
// behind it were added after signing (and lie outside what the signature
// covers).
#ifndef SFX_TOOLS_STUB_INFO_H
#define SFX_TOOLS_STUB_INFO_H

#include <cstdint>
#include <string>

#include "archive/byte_source.h"

namespace sfx {

struct StubInfo {
    std::string word;  // none, dos, dos+windows, windows-x64, windows-x86, linux-x86-64, linux-arm64, unknown ...
    bool signedFile = false;     // a certificate table is named in the PE headers
    uint32_t certificateAt = 0;  // its file offset and size
    uint32_t certificateSize = 0;
    uint64_t afterSignature = 0;  // bytes of the file behind the table
    bool tableOutside = false;    // the table runs past the end of the file or into the archive

    // True when the signed file is not as signing left it.
    bool SignatureDamaged() const { return signedFile && (afterSignature || tableOutside); }
};

StubInfo DescribeStub(const ByteSource& file, uint32_t archiveStart);

// "data after the signature (N bytes)" and its kind, or empty.
std::string SignatureProblem(const StubInfo& s);

}  // namespace sfx

#endif
