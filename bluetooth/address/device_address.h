// A Bluetooth device address: parsed from text once, then only bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::address {

// The six bytes in the order the text shows them.
struct DeviceAddress {
  std::array<std::uint8_t, 6> bytes{};
  friend bool operator==(const DeviceAddress&, const DeviceAddress&) = default;
};

// Six pairs of hex digits, any case, each two pairs separated by ':' or '-',
// and nothing else. Anything else is no address.
std::optional<DeviceAddress> parseDeviceAddress(std::string_view text);

// "66-22-7d-a1-b2-c3": the form the tool reports as the device's address.
std::string dashedLowerText(const DeviceAddress& address);

// "66:22:7D:A1:B2:C3": the form bluetoothd uses, also in its storage paths.
std::string colonUpperText(const DeviceAddress& address);

}  // namespace vexlo::address
