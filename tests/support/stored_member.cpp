/*
 * Fills in a member plan's expanded size and checksum from the expanded bytes, with the checksum
 * carried from piece to piece.
 */
#include "tests/support/stored_member.h"

#include <algorithm>

#include "format/crc16.h"

namespace sfxtest {

uint16_t Crc16Of(const uint8_t* data, size_t size) {
    constexpr size_t Piece = 0x8000;
    uint16_t crc = 0;
    // 70,000 bytes go in as 32,768, 32,768 and 4,464, each piece continuing from the crc of the
    // one before; with no bytes the result is 0.
    for (size_t at = 0; at < size; at += Piece)
        crc = Crc16Update(crc, static_cast<uint16_t>(std::min(Piece, size - at)), data + at);
    return crc;
}

sfx::MemberPlan MemberOf(const std::string& name, uint8_t method, const sfx::Bytes& data,
                         const sfx::Bytes& expanded) {
    sfx::MemberPlan m;
    m.name = name;
    m.method = method;
    m.data = data;
    m.expandedSize = static_cast<uint32_t>(expanded.size());
    m.crc = Crc16Of(expanded);
    return m;
}

sfx::MemberPlan StoredMember(const std::string& name, const sfx::Bytes& data) {
    return MemberOf(name, MethodStored, data, data);
}

sfx::MemberPlan StoredMember(const std::string& name, const std::string& data) {
    return StoredMember(name, sfx::Bytes(data.begin(), data.end()));
}

}  // namespace sfxtest
