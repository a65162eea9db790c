// Owners for the three sd-bus objects the backend uses, so that each is
// released on every path.
#pragma once

#include <systemd/sd-bus.h>

#include <memory>

namespace vexlo::bluez {

struct BusRelease {
  // Flushes nothing in practice (the tool only makes calls), then closes.
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusHandle = std::unique_ptr<sd_bus, BusRelease>;

struct MessageRelease {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessageHandle = std::unique_ptr<sd_bus_message, MessageRelease>;

class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;

  sd_bus_error* get() { return &error_; }
  bool hasName(const char* name) const { return sd_bus_error_has_name(&error_, name) != 0; }
  bool isSet() const { return sd_bus_error_is_set(&error_) != 0; }

 private:
  sd_bus_error error_{nullptr, nullptr, 0};
};

}  // namespace vexlo::bluez
