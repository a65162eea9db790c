/*
 * Builds each trace line as text in the one buffer line_ and sends it out when its TraceLine is
 * destroyed. Trace::line starts the JSON object, the TraceLine methods append members, and the
 * destructor has finishLine close and write it. Since starting a line clears the buffer, two
 * active lines must not overlap. A trace without a descriptor hands out lines holding null, whose
 * appends do nothing.
 */
#include "bluetooth/sim/trace.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "os/process.h"

namespace vexlo::sim {

TraceLine::~TraceLine() {
  // A moved-from line holds null, so a line passed on by move is written once.
  if (trace_ != nullptr) trace_->finishLine();
}

TraceLine& TraceLine::integer(std::string_view key, std::int64_t value) {
  if (trace_ == nullptr) return *this;
  trace_->key(key);
  trace_->line_ += std::to_string(value);
  return *this;
}

TraceLine& TraceLine::boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }

TraceLine& TraceLine::text(std::string_view key, std::optional<std::string_view> value) {
  if (trace_ == nullptr) return *this;
  return raw(key, Trace::quoted(value));
}

TraceLine& TraceLine::null(std::string_view key) { return raw(key, "null"); }

TraceLine& TraceLine::ms(std::string_view key, Duration value) {
  if (trace_ == nullptr) return *this;
  return raw(key, msText(value));
}

TraceLine& TraceLine::hex(std::string_view key, const std::uint8_t* bytes, std::size_t length) {
  if (trace_ == nullptr) return *this;
  static constexpr char kDigits[] = "0123456789abcdef";
  trace_->key(key);
  std::string& out = trace_->line_;
  out += '"';
  for (std::size_t i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  out += '"';
  return *this;
}

TraceLine& TraceLine::raw(std::string_view key, std::string_view json) {
  if (trace_ == nullptr) return *this;
  trace_->key(key);
  trace_->line_ += json;
  return *this;
}

Trace::~Trace() {
  if (fd_ >= 0) ::close(fd_);
}

TraceLine Trace::line(VirtualTime t, std::string_view op, std::string_view deviceJson) {
  if (fd_ < 0) return TraceLine(nullptr);
  line_.clear();
  line_ += "{\"t\":";
  line_ += msText(t);
  line_ += ",\"op\":\"";
  // op and the member names go in unescaped, so they must be text that needs no JSON escaping.
  line_ += op;
  line_ += '"';
  if (!deviceJson.empty()) {
    key("device");
    line_ += deviceJson;
  }
  return TraceLine(this);
}

std::string Trace::quoted(std::optional<std::string_view> text) {
  if (!text) return "null";
  return nlohmann::json(std::string(*text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Trace::key(std::string_view name) {
  // The comma can come first because line() has already written t and op, so a member added here
  // always follows another.
  line_ += ",\"";
  line_ += name;
  line_ += "\":";
}

void Trace::finishLine() {
  line_ += "}\n";
  // A trace that cannot be written is given up; the run itself goes on.
  os::writeAll(fd_, line_);
}

}  // namespace vexlo::sim
