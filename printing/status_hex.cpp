/*
 * Formats a status code as fixed-width hex text.
 */
#include "printing/status_hex.h"

#include <array>
#include <cstdio>

namespace vexlo {

std::string hex(IOReturn status) {
  // Ten characters plus snprintf's terminating null.
  std::array<char, 11> text{};
  std::snprintf(text.data(), text.size(), "0x%08x", static_cast<unsigned>(static_cast<std::uint32_t>(status)));
  return std::string(text.data(), 10);
}

}  // namespace vexlo
