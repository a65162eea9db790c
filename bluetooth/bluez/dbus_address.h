// Where the system bus listens: the D-Bus address syntax, reduced to the
// Unix-socket addresses a client can connect to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlo::bluez {

// The address used when DBUS_SYSTEM_BUS_ADDRESS is not set.
inline constexpr std::string_view kDefaultSystemBusAddress = "unix:path=/run/dbus/system_bus_socket";

struct UnixSocketAddress {
  std::string path;  // a file path, or the name in the abstract namespace
  bool abstract = false;
};

// The Unix-socket entries of an address list ("unix:path=/a;unix:abstract=b"),
// in order, with their %-escapes undone. Entries of other transports, and
// entries that cannot be read (a broken escape, an escaped NUL, which would
// cut the path short), are left out.
std::vector<UnixSocketAddress> unixSocketAddresses(std::string_view addresses);

// The system bus's address list: DBUS_SYSTEM_BUS_ADDRESS, else the default.
// A privileged run does not take its bus from the caller's environment.
std::string_view systemBusAddress();

}  // namespace vexlo::bluez
