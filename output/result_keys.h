// The names of the members a result line can hold, in one place.
#pragma once

namespace vexlo::result_key {

// Every line.
inline constexpr char kOk[] = "ok";
// Failures.
inline constexpr char kError[] = "error";
inline constexpr char kDetail[] = "detail";
// auth, list and a refused permission.
inline constexpr char kAuthorization[] = "authorization";
// --version.
inline constexpr char kVersion[] = "version";
// list: the devices, and each device's entry.
inline constexpr char kDevices[] = "devices";
inline constexpr char kConnected[] = "connected";
inline constexpr char kPrinter[] = "printer";
// list and print.
inline constexpr char kName[] = "name";
inline constexpr char kAddress[] = "address";
inline constexpr char kChannel[] = "channel";
// print: its timings and what it sent and heard.
inline constexpr char kMs[] = "ms";
inline constexpr char kConnectMs[] = "connectMs";
inline constexpr char kChannelMs[] = "channelMs";
inline constexpr char kWriteMs[] = "writeMs";
inline constexpr char kMtu[] = "mtu";
inline constexpr char kBytes[] = "bytes";
inline constexpr char kStatus[] = "status";
// scan: each device's entry.
inline constexpr char kAddressType[] = "addressType";
inline constexpr char kRssi[] = "rssi";
inline constexpr char kServices[] = "services";
// print --transport le.
inline constexpr char kTransport[] = "transport";
inline constexpr char kService[] = "service";
inline constexpr char kWriteType[] = "writeType";

}  // namespace vexlo::result_key
