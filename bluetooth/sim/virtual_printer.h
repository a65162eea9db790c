// The printer at the far end of an RFCOMM channel, as far as the bytes go:
// it takes in everything written to it, notices each status request in the
// stream (also when one is split over two writes), counts and hashes what it
// received and keeps the first kKeptBytes of it, not the whole job: a large
// print would otherwise be held once more by the simulator. What it sends
// back and when it closes the channel is the channel's business
// (SimRfcommChannel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vexlo::sim {

// The real-time status request the printer answers: DLE EOT 1.
inline constexpr std::uint8_t kStatusRequestBytes[] = {0x10, 0x04, 0x01};

inline constexpr std::uint64_t kFnv1a64Offset = 0xcbf29ce484222325u;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3u;

// The most a printer keeps of what it receives: 64 KiB, far more than a
// receipt and its status request; larger jobs are compared by count and hash.
inline constexpr std::size_t kKeptBytes = 64 * 1024;

class VirtualPrinter {
 public:
  // keep: hold the first kKeptBytes received; hash: keep the FNV-1a 64 hash
  // of every byte received.
  VirtualPrinter(bool keep, bool hash) : keep_(keep), hash_(hash) {}

  // Takes in one write; returns how many status requests it completed.
  std::size_t receive(const std::uint8_t* bytes, std::size_t length);

  std::uint64_t bytesReceived() const { return bytesReceived_; }
  // The first kKeptBytes received, in order (everything, for a job no
  // larger); empty unless the printer keeps what it receives.
  const std::vector<std::uint8_t>& received() const { return received_; }
  // FNV-1a 64 of everything received; the offset basis unless it hashes.
  std::uint64_t fnv1a64() const { return fnv1a64_; }

 private:
  std::size_t scanForRequests(const std::uint8_t* bytes, std::size_t length);

  bool keep_;
  bool hash_;
  std::uint64_t bytesReceived_ = 0;
  std::vector<std::uint8_t> received_;
  std::uint64_t fnv1a64_ = kFnv1a64Offset;
  // How many leading bytes of a status request the stream now ends with.
  std::size_t requestMatched_ = 0;
};

}  // namespace vexlo::sim
