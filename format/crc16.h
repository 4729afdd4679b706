// CRC-16 of expanded member data: reflected polynomial 0xA001, initial 0, no
// final XOR (check value of "123456789" is 0xBB3D). The caller keeps the
// running value; count 0 returns crc unchanged.
#ifndef SFX_FORMAT_CRC16_H
#define SFX_FORMAT_CRC16_H

#include <stdint.h>

uint16_t Crc16Update(uint16_t crc, uint16_t count, const uint8_t* data);

#endif
