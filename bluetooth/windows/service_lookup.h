// SDP records of a remote device through Winsock's name-service lookup
// (WSALookupServiceBegin/Next/End in the Bluetooth namespace).
//
// The lookup asks for every record that uses L2CAP, which is every record a
// device has, and takes each one as the raw record bytes (the blob), which
// the tool's own SDP reader parses; the system's SDP parsing helpers are not
// used. The call is synchronous: with flushCache it opens an SDP connection
// over the air and can take several seconds, during which the thread waits;
// without it the system answers from what it has cached, quickly, which for
// a paired device is often nothing at all.
//
// The live query has no asynchronous form, so LiveLookups runs it on a
// worker thread of its own: the one thread of the tool besides the main
// one, so that the run's wait for the query still ends at its bound.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bluetooth/address/device_address.h"
#include "bluetooth/sdp/record.h"

namespace vexlo::windows {

struct ServiceLookup {
  // 0, or the WSA error of the lookup. WSASERVICE_NOT_FOUND, WSANO_DATA
  // and WSA_E_NO_MORE mean that no record was found (or, without
  // flushCache, that none was cached).
  int error = 0;
  std::vector<std::vector<std::uint8_t>> blobs;  // one record each, in the order they came
};

ServiceLookup lookUpServices(const address::DeviceAddress& device, bool flushCache);

// The records of the blobs that hold one well-formed record each; a blob
// that does not is left out.
std::vector<sdp::Record> recordsFromBlobs(const std::vector<std::vector<std::uint8_t>>& blobs);

// Blocking lookups, each on a worker thread, whose answers are handed back
// on the main thread.
//
// The worker owns what it uses (the call with its copied arguments, and the
// slot for its answer), shared with this object, so a call that outlives
// the run's wait is simply abandoned: nothing it touches is freed under it.
// An object destroyed while a call is still running also takes one more
// Winsock reference that is never given back, so that the platform's
// WSACleanup() cannot pull Winsock away under that call; the process ends
// soon after anyway.
class LiveLookups {
 public:
  using Call = std::function<ServiceLookup()>;
  using Delivery = std::function<void(ServiceLookup)>;

  LiveLookups() = default;
  ~LiveLookups();
  LiveLookups(const LiveLookups&) = delete;
  LiveLookups& operator=(const LiveLookups&) = delete;

  // Starts call on a thread of its own and returns at once; deliver runs
  // with its answer from the first deliverFinished() after it has returned.
  // false when no thread could be made (nothing runs then).
  bool start(Call call, Delivery deliver);

  // Hands each answer that has come to its delivery, in the order the calls
  // were started; never waits. The number delivered.
  int deliverFinished();

  // How many calls have not been delivered yet.
  std::size_t pending() const { return jobs_.size(); }

 private:
  struct Job;
  std::vector<std::shared_ptr<Job>> jobs_;
};

}  // namespace vexlo::windows
