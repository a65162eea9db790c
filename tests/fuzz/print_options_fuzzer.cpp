// Fuzzes the reading of `print`'s options: parseInteger against a reference
// built on strtoll with a strict syntax check, and parsePrintOptions on any
// argument vector against a reading that finds the last pair of each key by
// scanning from the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printing/print_options.h"

namespace {

static_assert(sizeof(long long) == sizeof(std::int64_t));

[[noreturn]] void fault(const char* what, std::string_view text) {
  std::fprintf(stderr, "option fault: %s\ntext: [%.*s]\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// An optional sign, then only ASCII digits, at least one; strtoll for the value.
std::optional<std::int64_t> referenceInteger(std::string_view text) {
  const std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  if (errno == ERANGE) return std::nullopt;
  if (end != copy.c_str() + copy.size()) fault("the reference misread its own syntax", text);
  return value;
}

void checkInteger(std::string_view text) {
  if (vexlo::parseInteger(text) != referenceInteger(text)) fault("parseInteger differs from the reference", text);
}

// The value of the last pair whose key is key, or nothing.
std::optional<std::string> lastValueOf(const std::vector<std::string>& args, std::string_view key) {
  if (args.size() < 5) return std::nullopt;
  // Pairs sit at 3 and 4, 5 and 6, ...: the last key index whose value exists.
  std::size_t last = args.size() - 2;
  if ((last - 3) % 2 != 0) --last;
  for (std::size_t k = last;; k -= 2) {
    if (args[k] == key) return args[k + 1];
    if (k == 3) return std::nullopt;
  }
}

void checkOptions(const std::vector<std::string>& args) {
  const vexlo::PrintOptions options = vexlo::parsePrintOptions(args);
  const auto channel = lastValueOf(args, "--channel");
  const auto wait = lastValueOf(args, "--status-wait");
  const std::int64_t expectedChannel = channel ? referenceInteger(*channel).value_or(0) : 0;
  const std::int64_t expectedWait = wait ? referenceInteger(*wait).value_or(3000) : 3000;
  if (options.channel != expectedChannel) fault("channel differs", channel.value_or("(none)"));
  if (options.statusWaitMs != expectedWait) fault("status wait differs", wait.value_or("(none)"));
}

// Text near the interesting edges: any int64 with a sign, leading zeros, a
// digit too many or a stray byte.
std::string numberish(FuzzedDataProvider& input) {
  std::string text;
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: text = std::to_string(input.ConsumeIntegral<std::int64_t>()); break;
    case 1: text = std::to_string(input.ConsumeIntegralInRange<std::int64_t>(-1000, 1000)); break;
    case 2: text = input.ConsumeBool() ? "9223372036854775807" : "-9223372036854775808"; break;
    default: text = std::to_string(input.ConsumeIntegral<std::uint64_t>()); break;
  }
  if (input.ConsumeBool() && text[0] != '-') text.insert(0, "+");
  if (input.ConsumeBool()) {
    const std::size_t at = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    text.insert(at, std::string(input.ConsumeIntegralInRange<std::size_t>(1, 30), '0'));
  }
  if (input.ConsumeBool()) text += static_cast<char>('0' + input.ConsumeIntegralInRange<int>(0, 9));
  if (input.ConsumeBool()) {
    const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, text.size());
    text.insert(at, 1, static_cast<char>(input.ConsumeIntegral<std::uint8_t>()));
  }
  return text;
}

std::string argument(FuzzedDataProvider& input) {
  static const char* const kWords[] = {"--channel", "--status-wait", "--CHANNEL", "--channel=3", "-", "+", "", " 1"};
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return kWords[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kWords) - 1)];
    case 1: return numberish(input);
    default: return input.ConsumeRandomLengthString(24);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkInteger(std::string_view(reinterpret_cast<const char*>(data), size));

  FuzzedDataProvider input(data, size);
  checkInteger(numberish(input));

  std::vector<std::string> args = {"print", "addr", "file"};
  // Shorter vectors too: the options must be left at their defaults.
  args.resize(input.ConsumeIntegralInRange<std::size_t>(0, 3));
  const std::size_t extra = input.ConsumeIntegralInRange<std::size_t>(0, 12);
  for (std::size_t i = 0; i < extra; ++i) args.push_back(argument(input));
  checkOptions(args);
  return 0;
}
