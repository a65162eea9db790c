/*
 * Turns a D-Bus address list into the Unix sockets to try. The list is cut at semicolons and each
 * entry at commas into key=value pairs; escapes are undone only after these cuts, so an escaped
 * separator stays part of the path. An entry that cannot be read is dropped and the ones after it
 * are still read.
 */
#include "bluetooth/bluez/dbus_address.h"

#include <cstdlib>
#include <optional>

namespace vexlo::bluez {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    // An escape takes three characters: for "%2" at the end, size minus i is 2 and the value is
    // refused.
    if (value.size() - i < 3) return std::nullopt;
    const int high = hexDigit(value[i + 1]);
    const int low = hexDigit(value[i + 2]);
    // A NUL cannot be part of a socket path: it would end it early.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    // "%2f" gives 2 * 16 + 15 = 47, a '/'.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<UnixSocketAddress> unixEntry(std::string_view entry) {
  constexpr std::string_view kTransport = "unix:";
  if (entry.substr(0, kTransport.size()) != kTransport) return std::nullopt;
  std::string_view rest = entry.substr(kTransport.size());
  std::optional<UnixSocketAddress> found;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view pair = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = pair.substr(0, equals);
    if (key != "path" && key != "abstract") continue;  // guid and the like
    std::optional<std::string> value = unescaped(pair.substr(equals + 1));
    // A second path or abstract key voids the whole entry, as an empty or broken value does.
    if (!value || value->empty() || found) return std::nullopt;
    found = UnixSocketAddress{std::move(*value), key == "abstract"};
  }
  // Still empty when the entry had neither key.
  return found;
}

}  // namespace

std::vector<UnixSocketAddress> unixSocketAddresses(std::string_view addresses) {
  std::vector<UnixSocketAddress> out;
  while (!addresses.empty()) {
    const std::size_t semicolon = addresses.find(';');
    if (auto entry = unixEntry(addresses.substr(0, semicolon))) out.push_back(std::move(*entry));
    if (semicolon == std::string_view::npos) break;
    addresses.remove_prefix(semicolon + 1);
  }
  return out;
}

std::string_view systemBusAddress() {
  // secure_getenv also gives null in a set-user-ID run, which then takes the default. A variable
  // set to empty text is not null and yields no addresses.
  const char* address = ::secure_getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return address != nullptr ? std::string_view(address) : kDefaultSystemBusAddress;
}

}  // namespace vexlo::bluez
