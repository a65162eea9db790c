#include "bluetooth/macos/ns_text.h"

namespace vexlo::macos {

std::optional<std::string> textOf(NSString* string) {
  if (string == nil) return std::nullopt;
  const char* utf8 = [string UTF8String];
  if (utf8 == nullptr) return std::nullopt;
  return std::string(utf8);
}

}  // namespace vexlo::macos
