// Members for test archives, built one way everywhere: the CRC-16 over all
// of the expanded bytes (in pieces, since Crc16Update takes a 16-bit count)
// and the 32-bit expanded size, so that a member above 64 KiB is right.
// Dates, times and paths are left to the caller.
#ifndef SFX_TESTS_SUPPORT_STORED_MEMBER_H
#define SFX_TESTS_SUPPORT_STORED_MEMBER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/sfx_writer.h"

namespace sfxtest {

// The CRC-16 of any number of bytes.
uint16_t Crc16Of(const uint8_t* data, size_t size);
inline uint16_t Crc16Of(const sfx::Bytes& data) { return Crc16Of(data.data(), data.size()); }
inline uint16_t Crc16Of(const std::string& data) {
    return Crc16Of(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// A member of the given method: data as stored, expanded the bytes it
// stands for (CRC and expanded size are theirs).
sfx::MemberPlan MemberOf(const std::string& name, uint8_t method, const sfx::Bytes& data,
                         const sfx::Bytes& expanded);

// A stored member of these bytes.
sfx::MemberPlan StoredMember(const std::string& name, const sfx::Bytes& data);
sfx::MemberPlan StoredMember(const std::string& name, const std::string& data);

}  // namespace sfxtest

#endif
