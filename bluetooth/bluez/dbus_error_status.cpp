/*
 * Turns a D-Bus error name into a platform status by a linear scan of a fixed table. The match is
 * exact and case-sensitive, so an empty or unlisted name falls through to the general error.
 */
#include "bluetooth/bluez/dbus_error_status.h"

#include <array>
#include <utility>

namespace vexlo::bluez {
namespace {

// The size must equal the number of rows: a larger one would add value-initialized rows, and an
// empty error name would then match one.
constexpr std::array<std::pair<std::string_view, IOReturn>, 15> kTable{{
    {"org.bluez.Error.NotPermitted", kStatusNotPrivileged},
    {"org.bluez.Error.NotAuthorized", kStatusNotPrivileged},
    {"org.freedesktop.DBus.Error.AccessDenied", kStatusNotPrivileged},
    {"org.bluez.Error.NotSupported", kStatusUnsupported},
    {"org.freedesktop.DBus.Error.UnknownMethod", kStatusUnsupported},
    {"org.bluez.Error.InProgress", kStatusBusy},
    {"org.bluez.Error.NotReady", kStatusOffline},
    {"org.bluez.Error.DoesNotExist", kStatusNoDevice},
    {"org.freedesktop.DBus.Error.UnknownObject", kStatusNoDevice},
    {"org.bluez.Error.NotConnected", kStatusNotOpen},
    {"org.bluez.Error.InvalidArguments", kStatusBadArgument},
    {"org.bluez.Error.InvalidValueLength", kStatusBadArgument},
    {"org.bluez.Error.InvalidOffset", kStatusBadArgument},
    {"org.freedesktop.DBus.Error.NoReply", kStatusTimeout},
    {"org.freedesktop.DBus.Error.Timeout", kStatusTimeout},
}};

}  // namespace

IOReturn statusForDbusError(std::string_view name) {
  for (const auto& [known, status] : kTable) {
    if (known == name) return status;
  }
  return kStatusError;
}

}  // namespace vexlo::bluez
