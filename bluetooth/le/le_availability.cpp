/*
 * Turns a null LE central into a ready failure, so callers can return it before they dereference
 * le().
 */
#include "bluetooth/le/le_availability.h"

#include <string>

#include "output/envelope.h"
#include "output/error_codes.h"

namespace vexlo {

std::optional<Result> leUnavailable(Platform& platform) {
  if (platform.le() != nullptr) return std::nullopt;
  return failureResult(error_code::kBadArgs, std::string(kLeNotAvailable));
}

}  // namespace vexlo
