// The address handed to +[IOBluetoothDevice deviceWithAddress:].
//
// What -deviceWithAddressString: accepts is not settled across macOS
// versions (colons on one page, dashes on another, nil for the lower-case
// dashed form on a current system), so the backend parses the caller's text
// itself, with the tool's one address parser, and hands the framework the
// six bytes of a BluetoothDeviceAddress. Its data[] holds them in the order
// the text shows them: "00:11:22:AA:BB:CC" is data[0] = 0x00 ... data[5] =
// 0xCC, the order the framework's own address texts are written in.
//
// Plain C++, so that the rule is tested on any machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexlo::macos {

using FrameworkAddress = std::array<std::uint8_t, 6>;

// The bytes for BluetoothDeviceAddress.data, or nothing when the text is no
// address (the backend then answers null, and the core reports a bad
// address).
std::optional<FrameworkAddress> frameworkAddress(std::string_view text);

}  // namespace vexlo::macos
