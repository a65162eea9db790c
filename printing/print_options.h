// The options of `print`, read in key and value pairs after the file path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

inline constexpr std::int64_t kDefaultStatusWaitMs = 3000;

struct PrintOptions {
  std::int64_t channel = 0;  // 0 or below: the job chooses the channel
  std::int64_t statusWaitMs = kDefaultStatusWaitMs;
  // The values as given, checked by the command: "--channel" given at all,
  // "--transport" and "--write-type" (the last of each).
  bool channelGiven = false;
  std::optional<std::string> transport = std::nullopt;
  std::optional<std::string> writeType = std::nullopt;
};

// An optional "+" or "-", then one or more ASCII digits and nothing else,
// within the signed 64-bit range.
std::optional<std::int64_t> parseInteger(std::string_view text);

// Reads the pairs that start at index 3 of args ("print", address, file,
// then key, value, ...). "--channel", "--status-wait", "--transport" and
// "--write-type" are known; any other
// key is skipped with its value, a trailing key alone is never looked at, a
// later pair overrides an earlier one and an unreadable value brings the
// default back.
PrintOptions parsePrintOptions(const std::vector<std::string>& args);

}  // namespace vexlo
