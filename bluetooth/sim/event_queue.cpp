/*
 * Keys each event by due time and a running number, so the map's first entry is the next one due
 * and equal times keep their scheduling order.
 */
#include "bluetooth/sim/event_queue.h"

namespace vexlo::sim {

EventQueue::Ticket EventQueue::schedule(VirtualTime due, std::string_view name, std::function<void()> deliver) {
  const Ticket ticket{due, scheduled_++};
  events_.emplace(ticket, Event{name, std::move(deliver)});
  return ticket;
}

EventQueue::Event EventQueue::takeNext() {
  auto first = events_.begin();
  Event event = std::move(first->second);
  events_.erase(first);
  return event;
}

}  // namespace vexlo::sim
