/*
 * Converts a device address to a single number and back, first byte highest.
 */
#include "bluetooth/windows/bluetooth_address.h"

namespace vexlo::windows {

std::uint64_t bthAddress(const address::DeviceAddress& address) {
  std::uint64_t value = 0;
  // Bytes 00 11 22 33 44 55 give 0x001122334455.
  for (const std::uint8_t byte : address.bytes) value = (value << 8) | byte;
  return value;
}

address::DeviceAddress fromBthAddress(std::uint64_t value) {
  address::DeviceAddress address;
  // Fills from the last byte, which is the lowest.
  for (std::size_t i = address.bytes.size(); i-- > 0;) {
    address.bytes[i] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
  return address;
}

}  // namespace vexlo::windows
