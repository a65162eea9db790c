/*
 * Turns the words after the print command's address and file into typed options, with numbers read
 * by a strict integer parser. An unreadable number falls back to its default without an error from
 * here, though a channel given that way is still marked as given.
 */
#include "printing/print_options.h"


namespace vexlo {

std::optional<std::int64_t> parseInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Accumulate toward the negative side, which holds one more value.
  std::int64_t value = 0;
  for (const char c : digits) {
    const int digit = c - '0';
    // Division truncates toward zero, so this bound is exact: at -922337203685477580 a digit 8
    // still fits and gives INT64_MIN, a 9 is refused.
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // 9223372036854775808 without a minus ends here, as its negation would overflow.
  if (value == INT64_MIN) return std::nullopt;
  return -value;
}

PrintOptions parsePrintOptions(const std::vector<std::string>& args) {
  PrintOptions options;
  for (std::size_t key = 3; key + 1 < args.size(); key += 2) {
    const std::string& value = args[key + 1];
    if (args[key] == "--channel") {
      options.channel = parseInteger(value).value_or(0);
      options.channelGiven = true;
    } else if (args[key] == "--transport") {
      options.transport = value;
    } else if (args[key] == "--write-type") {
      options.writeType = value;
    } else if (args[key] == "--status-wait") {
      options.statusWaitMs = parseInteger(value).value_or(kDefaultStatusWaitMs);
    }
  }
  return options;
}

}  // namespace vexlo
