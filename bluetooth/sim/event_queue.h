// The world's pending callbacks, in the order the run loop delivers them:
// by due time, and in the order they were scheduled when due together.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "bluetooth/sim/virtual_time.h"

namespace vexlo::sim {

class EventQueue {
 public:
  // Identifies one scheduled event, for cancelling it.
  using Ticket = std::pair<VirtualTime, std::uint64_t>;

  struct Event {
    std::string_view name;          // the callback's name, as the trace shows it
    std::function<void()> deliver;  // makes the callback
  };

  Ticket schedule(VirtualTime due, std::string_view name, std::function<void()> deliver);
  // Forgets an event that has not been delivered yet; no effect otherwise.
  void cancel(Ticket ticket) { events_.erase(ticket); }

  bool empty() const { return events_.empty(); }
  // The due time of the first event; the queue must not be empty.
  VirtualTime nextDue() const { return events_.begin()->first.first; }
  // Removes the first event and hands it over; the queue must not be empty.
  Event takeNext();

 private:
  std::map<Ticket, Event> events_;
  std::uint64_t scheduled_ = 0;
};

}  // namespace vexlo::sim
