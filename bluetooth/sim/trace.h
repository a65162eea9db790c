// The trace: one JSON object per line for every platform call and every
// delivered callback (docs/trace.md). Each line is written to the file as
// soon as it is complete, because a run ends with exit() and nothing may be
// left in a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bluetooth/sim/virtual_time.h"

namespace vexlo::sim {

class Trace;

// One line being written; it goes out when the TraceLine is destroyed. A
// line of a disabled trace ignores everything, so callers need not check.
class TraceLine {
 public:
  explicit TraceLine(Trace* trace) : trace_(trace) {}
  TraceLine(TraceLine&& other) noexcept : trace_(other.trace_) { other.trace_ = nullptr; }
  TraceLine(const TraceLine&) = delete;
  TraceLine& operator=(const TraceLine&) = delete;
  TraceLine& operator=(TraceLine&&) = delete;
  ~TraceLine();

  bool active() const { return trace_ != nullptr; }
  TraceLine& integer(std::string_view key, std::int64_t value);
  TraceLine& boolean(std::string_view key, bool value);
  TraceLine& text(std::string_view key, std::optional<std::string_view> value);
  TraceLine& null(std::string_view key);
  TraceLine& ms(std::string_view key, Duration value);
  TraceLine& hex(std::string_view key, const std::uint8_t* bytes, std::size_t length);
  // A member whose value is JSON text already.
  TraceLine& raw(std::string_view key, std::string_view json);

 private:
  Trace* trace_;
};

class Trace {
 public:
  // A trace that writes nothing.
  Trace() = default;
  // A trace into an open file descriptor, which it closes at the end.
  explicit Trace(int fd) : fd_(fd) {}
  Trace(Trace&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  Trace& operator=(Trace&&) = delete;
  ~Trace();

  bool enabled() const { return fd_ >= 0; }
  // Starts the line {"t": t, "op": op[, "device": deviceJson]}. deviceJson is
  // the member's JSON text (see quoted()); empty leaves the member out.
  TraceLine line(VirtualTime t, std::string_view op, std::string_view deviceJson = {});

  // Text as a JSON string literal (invalid UTF-8 replaced), or null.
  static std::string quoted(std::optional<std::string_view> text);

 private:
  friend class TraceLine;
  void key(std::string_view name);
  void finishLine();

  int fd_ = -1;
  // Reused for every line, so that a long trace allocates once.
  std::string line_;
};

}  // namespace vexlo::sim
