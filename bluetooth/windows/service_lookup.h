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
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bluetooth/address/device_address.h"
#include "bluetooth/sdp/record.h"

namespace vexlo::windows {

struct ServiceLookup {
  // 0, or the WSA error of the lookup. WSASERVICE_NOT_FOUND means that no
  // record was found (or, without flushCache, that none was cached).
  int error = 0;
  std::vector<std::vector<std::uint8_t>> blobs;  // one record each, in the order they came
};

ServiceLookup lookUpServices(const address::DeviceAddress& device, bool flushCache);

// The records of the blobs that hold one well-formed record each; a blob
// that does not is left out.
std::vector<sdp::Record> recordsFromBlobs(const std::vector<std::vector<std::uint8_t>>& blobs);

}  // namespace vexlo::windows
