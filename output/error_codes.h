// The error codes of failed runs, in one place. The fallback line's "JSON"
// is written as fixed bytes (output/envelope.h).
#pragma once

namespace vexlo::error_code {

// The command line is not one the tool knows.
inline constexpr char kBadArgs[] = "BAD_ARGS";
// print: the Bluetooth permission is denied or restricted.
inline constexpr char kPermissionDenied[] = "BT_PERMISSION_DENIED";
// print: the print file cannot be read, or is empty.
inline constexpr char kFile[] = "BT_FILE";
// print: the address text is not a Bluetooth address.
inline constexpr char kBadAddress[] = "BT_BAD_ADDRESS";
// print: the device is not paired with this computer.
inline constexpr char kNotPaired[] = "BT_NOT_PAIRED";
// print --transport le: no device by that address, known or found by a scan.
inline constexpr char kNotFound[] = "BT_NOT_FOUND";
// print: no connection (Bluetooth unavailable included).
inline constexpr char kConnectFail[] = "BT_CONNECT_FAIL";
// print: the RFCOMM channel did not open.
inline constexpr char kChannelFail[] = "BT_CHANNEL_FAIL";
// print: a write of the file failed.
inline constexpr char kWriteFail[] = "BT_WRITE_FAIL";

}  // namespace vexlo::error_code
