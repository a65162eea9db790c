#include "bluetooth/sim/virtual_printer.h"

#include <algorithm>
#include <cstring>

namespace vexlo::sim {

std::size_t VirtualPrinter::receive(const std::uint8_t* bytes, std::size_t length) {
  if (length == 0) return 0;
  bytesReceived_ += length;
  if (keep_ && received_.size() < kKeptBytes) {
    received_.insert(received_.end(), bytes, bytes + std::min(length, kKeptBytes - received_.size()));
  }
  if (hash_) {
    std::uint64_t hash = fnv1a64_;
    for (std::size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * kFnv1a64Prime;
    fnv1a64_ = hash;
  }
  return scanForRequests(bytes, length);
}

std::size_t VirtualPrinter::scanForRequests(const std::uint8_t* bytes, std::size_t length) {
  constexpr std::size_t kRequestLength = sizeof kStatusRequestBytes;
  std::size_t found = 0;
  std::size_t i = 0;
  while (i < length) {
    if (requestMatched_ == 0) {
      // Print data is mostly other bytes: jump to the next request start.
      const void* start = std::memchr(bytes + i, kStatusRequestBytes[0], length - i);
      if (start == nullptr) return found;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(start) - bytes) + 1;
      requestMatched_ = 1;
      continue;
    }
    if (bytes[i] == kStatusRequestBytes[requestMatched_]) {
      ++i;
      if (++requestMatched_ == kRequestLength) {
        ++found;
        requestMatched_ = 0;
      }
    } else {
      // The request's first byte does not recur inside it, so a partial
      // match cannot overlap another; the mismatching byte may still begin
      // a new request and is looked at again.
      requestMatched_ = 0;
    }
  }
  return found;
}

}  // namespace vexlo::sim
