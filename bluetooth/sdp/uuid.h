// SDP UUIDs, all widened to 128 bits so that the 16-, 32- and 128-bit forms
// of one UUID compare equal.
#pragma once

#include <array>
#include <cstdint>

namespace vexlo::sdp {

using Uuid128 = std::array<std::uint8_t, 16>;

// The Bluetooth base UUID 00000000-0000-1000-8000-00805F9B34FB with the
// 32-bit value in its first four bytes; a 16-bit UUID is the same with its
// top half zero.
constexpr Uuid128 uuidFromShort(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8),  static_cast<std::uint8_t>(value),
          0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
}

inline constexpr std::uint16_t kUuidRfcomm = 0x0003;
inline constexpr std::uint16_t kUuidL2cap = 0x0100;

}  // namespace vexlo::sdp
