#include "bluetooth/windows/service_lookup.h"

#include <initguid.h>  // this file holds the one definition of the GUIDs below

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "bluetooth/sdp/data_element.h"
#include "bluetooth/windows/bluetooth_address.h"
#include "bluetooth/windows/win32_headers.h"

namespace vexlo::windows {
namespace {

// WSAAddressToString insists on room for 40 characters, whatever it writes.
constexpr DWORD kAddressTextRoom = 40;

// Ends the lookup on every path.
class LookupHandle {
 public:
  explicit LookupHandle(HANDLE handle) : handle_(handle) {}
  ~LookupHandle() { ::WSALookupServiceEnd(handle_); }
  LookupHandle(const LookupHandle&) = delete;
  LookupHandle& operator=(const LookupHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

ServiceLookup lookUpServices(const address::DeviceAddress& device, bool flushCache) {
  ServiceLookup lookup;
  // The device goes in as text, in the form the system itself makes of a
  // SOCKADDR_BTH; the form is the system's to choose, so it makes it.
  SOCKADDR_BTH socketAddress{};
  socketAddress.addressFamily = AF_BTH;
  socketAddress.btAddr = bthAddress(device);
  wchar_t context[kAddressTextRoom] = {};
  DWORD contextLength = kAddressTextRoom;
  if (::WSAAddressToStringW(reinterpret_cast<SOCKADDR*>(&socketAddress), sizeof socketAddress, nullptr, context,
                            &contextLength) != 0) {
    lookup.error = ::WSAGetLastError();
    return lookup;
  }

  GUID everyRecord = L2CAP_PROTOCOL_UUID;
  WSAQUERYSETW restrictions{};
  restrictions.dwSize = sizeof restrictions;
  restrictions.lpServiceClassId = &everyRecord;
  restrictions.dwNameSpace = NS_BTH;
  restrictions.lpszContext = context;
  restrictions.dwNumberOfCsAddrs = 0;
  HANDLE handle = nullptr;
  if (::WSALookupServiceBeginW(&restrictions, flushCache ? LUP_FLUSHCACHE : 0, &handle) != 0) {
    // WSASERVICE_NOT_FOUND, or WSANO_DATA on some stacks, when the device
    // has no record at all; the status table reads all of them as such.
    lookup.error = ::WSAGetLastError();
    return lookup;
  }
  const LookupHandle guard(handle);

  // The answer is a WSAQUERYSETW followed by the data it points into; the
  // buffer grows when the system asks for more.
  std::vector<std::uint64_t> buffer(1024);  // 8 KiB, aligned for the struct
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    auto* result = reinterpret_cast<WSAQUERYSETW*>(buffer.data());
    if (::WSALookupServiceNextW(guard.get(), LUP_RETURN_BLOB, &size, result) != 0) {
      const int error = ::WSAGetLastError();
      if (error == WSAEFAULT && size > buffer.size() * sizeof(std::uint64_t)) {
        buffer.resize(size / sizeof(std::uint64_t) + 1);
        continue;
      }
      // WSA_E_NO_MORE (and the older WSAENOMORE) ends a complete answer.
      if (error != WSA_E_NO_MORE && error != WSAENOMORE) lookup.error = error;
      break;
    }
    if (result->lpBlob != nullptr && result->lpBlob->pBlobData != nullptr) {
      const BYTE* bytes = result->lpBlob->pBlobData;
      lookup.blobs.emplace_back(bytes, bytes + result->lpBlob->cbSize);
    }
  }
  return lookup;
}

std::vector<sdp::Record> recordsFromBlobs(const std::vector<std::vector<std::uint8_t>>& blobs) {
  std::vector<sdp::Record> records;
  for (const std::vector<std::uint8_t>& blob : blobs) {
    const std::optional<sdp::DataElement> element = sdp::parseWholeDataElement(blob);
    if (!element) continue;
    if (std::optional<sdp::Record> record = sdp::recordFromElement(*element)) records.push_back(std::move(*record));
  }
  return records;
}

struct LiveLookups::Job {
  Call call;
  Delivery deliver;
  // Written by the worker before it sets done; read by the main thread
  // only after it has seen done.
  ServiceLookup answer;
  std::atomic<bool> done{false};
};

LiveLookups::~LiveLookups() {
  bool running = false;
  for (const std::shared_ptr<Job>& job : jobs_) {
    // The worker never touches the delivery: what it holds (the device, the
    // query's target) is let go here, on the main thread.
    job->deliver = nullptr;
    running = running || !job->done.load(std::memory_order_acquire);
  }
  if (running) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
}

bool LiveLookups::start(Call call, Delivery deliver) {
  auto job = std::make_shared<Job>();
  job->call = std::move(call);
  job->deliver = std::move(deliver);
  try {
    // The worker holds the job for as long as it runs; it touches nothing
    // else of the tool.
    std::thread([job] {
      ServiceLookup answer = job->call();
      job->answer = std::move(answer);
      job->done.store(true, std::memory_order_release);
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  jobs_.push_back(std::move(job));
  return true;
}

int LiveLookups::deliverFinished() {
  int delivered = 0;
  // A delivery may start another lookup; that one waits for a later call.
  std::vector<std::shared_ptr<Job>> finished;
  std::erase_if(jobs_, [&finished](const std::shared_ptr<Job>& job) {
    if (!job->done.load(std::memory_order_acquire)) return false;
    finished.push_back(job);
    return true;
  });
  for (const std::shared_ptr<Job>& job : finished) {
    if (job->deliver) job->deliver(std::move(job->answer));
    ++delivered;
  }
  return delivered;
}

}  // namespace vexlo::windows
