// The least a program can do to print over GATT, as the yardstick of the
// tool's own LE cost on the VM's stack: the kernel's LE L2CAP socket on the
// ATT channel, the MTU exchange, the printer service 0x18F0 and its two
// characteristics found (write 0x2AF1, notify 0x2AF0 and its configuration
// descriptor), notifications on, the file in chunks of min(MTU - 3, 512)
// bytes, the status request, one notified byte back, close. Nothing of the
// tool's code is used, and no bluetoothd: the ATT requests the printer's
// side sends meanwhile (its own discovery of this side) are answered with
// "attribute not found".
//
//   raw_gatt_writer LOCAL REMOTE FILE [request|command]
//
// Prints {"bytes":N,"mtu":CHUNK,"ok":true,"status":S} (no "status" when none
// came within 5 s) or {"error":"...","ok":false}; exits 0 either way.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kL2capProtocol = 0;
constexpr std::uint16_t kAttChannel = 4;
constexpr std::uint8_t kLePublicAddress = 1;
// Offered to the peer and also the size of await's receive buffer: a longer PDU would be cut off
// there, so the two must stay equal.
constexpr std::uint16_t kOurMtu = 517;
constexpr int kReplyTimeoutMs = 10000;
constexpr int kStatusWaitMs = 5000;

// ATT opcodes (Core 5.3, Vol 3, Part F, 3.4.8).
enum : std::uint8_t {
  kErrorResponse = 0x01,
  kMtuRequest = 0x02,
  kMtuResponse = 0x03,
  kFindInformationRequest = 0x04,
  kFindInformationResponse = 0x05,
  kFindByTypeValueRequest = 0x06,
  kFindByTypeValueResponse = 0x07,
  kReadByTypeRequest = 0x08,
  kReadByTypeResponse = 0x09,
  kWriteRequest = 0x12,
  kWriteResponse = 0x13,
  kNotification = 0x1b,
  kIndication = 0x1d,
  kConfirmation = 0x1e,
  kWriteCommand = 0x52,
};
constexpr std::uint8_t kAttributeNotFound = 0x0a;
constexpr std::uint8_t kRequestNotSupported = 0x06;

constexpr std::uint16_t kPrimaryService = 0x2800;
constexpr std::uint16_t kCharacteristic = 0x2803;
constexpr std::uint16_t kClientConfiguration = 0x2902;
constexpr std::uint16_t kPrinterService = 0x18f0;
constexpr std::uint16_t kWriteCharacteristic = 0x2af1;
constexpr std::uint16_t kNotifyCharacteristic = 0x2af0;

// Handed to bind and connect as raw memory in place of the kernel's own L2CAP address struct, so
// the order and width of the fields must not change.
struct L2capAddress {
  sa_family_t family = AF_BLUETOOTH;
  std::uint16_t psm = 0;
  std::uint8_t address[6] = {};  // the text's last pair first
  std::uint16_t channel = 0;     // little endian, as the kernel reads it
  std::uint8_t addressType = 0;
};

using Bytes = std::vector<std::uint8_t>;

// Nothing is stored unless all six pairs were read. "11:22:33:44:55:66" gives into[0] = 0x66 and
// into[5] = 0x11.
bool parseAddress(const char* text, std::uint8_t (&into)[6]) {
  unsigned parts[6];
  if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                  &parts[5]) != 6) {
    return false;
  }
  for (int i = 0; i < 6; ++i) into[i] = static_cast<std::uint8_t>(parts[5 - i]);
  return true;
}

// The caller must have checked that at + 1 lies inside the PDU. The bytes f0 18 give 0x18f0.
std::uint16_t le16(const Bytes& pdu, std::size_t at) {
  return static_cast<std::uint16_t>(pdu[at] | (pdu[at + 1] << 8));
}

void put16(Bytes& pdu, std::uint16_t value) {
  pdu.push_back(static_cast<std::uint8_t>(value & 0xff));
  pdu.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Thrown by the ATT steps below and caught in main, which closes the socket and prints the text as
// the error.
struct Failure {
  std::string text;
};

// Runs one ATT request at a time over a connected socket it borrows: main opens and closes the
// descriptor. There is no reader thread, so the peer's own traffic is handled just while await
// runs.
class Bearer {
 public:
  explicit Bearer(int fd) : fd_(fd) {}

  void send(const Bytes& pdu) {
    // The socket keeps message boundaries, so one send is one PDU and a short count is a failure.
    // MSG_NOSIGNAL turns a dropped link into an error here instead of a SIGPIPE that ends the
    // process.
    if (::send(fd_, pdu.data(), pdu.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pdu.size())) {
      throw Failure{std::string("send: ") + std::strerror(errno)};
    }
  }

  // The next PDU whose opcode is `wanted` (or an error response to
  // `request`), answering the peer's requests and keeping notifications of
  // `notifyHandle` meanwhile. An empty PDU when timeoutMs passed first.
  Bytes await(std::uint8_t wanted, std::uint8_t request, int timeoutMs) {
    // Fixed once, so that neither interrupted calls nor a talkative peer can stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd in{fd_, POLLIN, 0};
      const int ready = ::poll(&in, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) throw Failure{std::string("poll: ") + std::strerror(errno)};
      if (ready == 0) return {};
      Bytes pdu(kOurMtu);
      const ssize_t n = ::recv(fd_, pdu.data(), pdu.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Failure{n == 0 ? "the link went down" : std::string("recv: ") + std::strerror(errno)};
      pdu.resize(static_cast<std::size_t>(n));
      // A wanted PDU goes straight to the caller and skips answerPeer. Awaiting kNotification
      // therefore leaves `status` untouched, and the caller has to store the byte itself.
      if (pdu[0] == wanted) return pdu;
      // An error response is opcode, refused opcode, two handle bytes and error code. The size
      // check is what lets callers read pdu[4].
      if (pdu[0] == kErrorResponse && pdu.size() >= 5 && pdu[1] == request) return pdu;
      answerPeer(pdu);
    }
  }

  // A refusal by the peer is returned, not thrown, so callers must look at the first byte before
  // they read the rest.
  Bytes transact(const Bytes& request, std::uint8_t response) {
    send(request);
    Bytes pdu = await(response, request[0], kReplyTimeoutMs);
    if (pdu.empty()) throw Failure{"no answer to ATT request " + std::to_string(request[0])};
    return pdu;
  }

  // Stays 0, which is no valid attribute handle, until main has switched notifications on.
  std::uint16_t notifyHandle = 0;
  // -1 means no byte yet; 0 is a possible status.
  int status = -1;

 private:
  void answerPeer(const Bytes& pdu) {
    const std::uint8_t op = pdu[0];
    if (op == kNotification && pdu.size() >= 4 && le16(pdu, 1) == notifyHandle && status < 0) {
      // The value follows the opcode and the two handle bytes. A byte that comes while a write
      // awaits its response is kept here, and the first one wins.
      status = pdu[3];
    } else if (op == kIndication) {
      // The peer may not send its next indication until this one is confirmed.
      send({kConfirmation});
    } else if (op == kMtuRequest) {
      Bytes reply{kMtuResponse};
      put16(reply, kOurMtu);
      send(reply);
    } else if ((op & 0x40) == 0 && (op & 1) == 0 && op != kNotification) {
      // A request of the peer's own discovery: this side offers nothing.
      const bool lookup = op == kFindInformationRequest || op == kFindByTypeValueRequest ||
                          op == kReadByTypeRequest || op == 0x10 /* read by group type */;
      // Requests have even opcodes with bit 0x40 clear: 0x08 gets here, its response 0x09 and the
      // command 0x52 do not. Each needs a reply, since the peer may not send another request
      // before it.
      Bytes reply{kErrorResponse, op};
      // The error names the handle the request started at, or 0 when the PDU is too short to hold
      // one.
      put16(reply, pdu.size() >= 3 ? le16(pdu, 1) : 0);
      reply.push_back(lookup ? kAttributeNotFound : kRequestNotSupported);
      send(reply);
    }
  }

  int fd_;
};

// Filled by position in findService, so the order of the fields matters.
struct Characteristic {
  std::uint16_t declaration = 0;
  std::uint16_t value = 0;
  std::uint8_t properties = 0;
};

struct PrinterService {
  std::uint16_t end = 0;
  Characteristic write;
  Characteristic notify;
  std::uint16_t nextDeclarationAfterNotify = 0;
};

// Finds the service's handle range by its UUID, then walks the characteristic declarations in that
// range, one request per batch, until the peer answers with an error or the range is used up.
PrinterService findService(Bearer& att) {
  Bytes find{kFindByTypeValueRequest};
  put16(find, 0x0001);
  put16(find, 0xffff);
  put16(find, kPrimaryService);
  put16(find, kPrinterService);
  const Bytes found = att.transact(find, kFindByTypeValueResponse);
  // Opcode, first handle and end handle make five bytes; further matches in the answer are
  // ignored.
  if (found[0] != kFindByTypeValueResponse || found.size() < 5) throw Failure{"no service 0x18F0"};
  PrinterService service;
  std::uint16_t start = le16(found, 1);
  service.end = le16(found, 3);

  std::vector<Characteristic> all;
  while (start <= service.end) {
    Bytes read{kReadByTypeRequest};
    put16(read, start);
    put16(read, service.end);
    put16(read, kCharacteristic);
    const Bytes got = att.transact(read, kReadByTypeResponse);
    if (got[0] != kReadByTypeResponse) break;  // attribute not found: no more
    const std::size_t length = got.size() > 1 ? got[1] : 0;
    // An entry is a declaration handle (2), properties (1), value handle (2) and a UUID of at
    // least 2 bytes. Refusing less also keeps the loop below from stepping by 0.
    if (length < 7) throw Failure{"malformed read-by-type answer"};
    std::uint16_t last = start;
    for (std::size_t at = 2; at + length <= got.size(); at += length) {
      Characteristic c{le16(got, at), le16(got, at + 3), got[at + 2]};
      // A longer entry holds a 128-bit UUID and matches neither name. It still goes into `all`,
      // because its declaration can mark where the notify characteristic ends.
      const std::uint16_t uuid = length == 7 ? le16(got, at + 5) : 0;
      if (uuid == kWriteCharacteristic) service.write = c;
      if (uuid == kNotifyCharacteristic) service.notify = c;
      all.push_back(c);
      last = c.value;
    }
    // One more would wrap to handle 0 and start the walk again.
    if (last == 0xffff) break;
    // As `last` begins at `start`, an answer without a complete entry still moves the walk on by
    // one.
    start = static_cast<std::uint16_t>(last + 1);
  }
  if (service.write.value == 0 || service.notify.value == 0) throw Failure{"no characteristic 0x2AF1 or 0x2AF0"};
  service.nextDeclarationAfterNotify = service.end;
  // Descriptors lie between a characteristic's value and the next declaration. With the notify
  // value at 0x0012 and the next declaration at 0x0015, the search ends at 0x0014; with none after
  // it, at the service's end.
  for (const Characteristic& c : all) {
    if (c.declaration > service.notify.value && c.declaration - 1 < service.nextDeclarationAfterNotify) {
      service.nextDeclarationAfterNotify = static_cast<std::uint16_t>(c.declaration - 1);
    }
  }
  return service;
}

std::uint16_t findClientConfiguration(Bearer& att, const PrinterService& service) {
  Bytes find{kFindInformationRequest};
  put16(find, static_cast<std::uint16_t>(service.notify.value + 1));
  put16(find, service.nextDeclarationAfterNotify);
  const Bytes got = att.transact(find, kFindInformationResponse);
  // Format 1 means pairs of a handle and a 16-bit UUID, four bytes each.
  if (got[0] == kFindInformationResponse && got.size() >= 2 && got[1] == 1) {
    for (std::size_t at = 2; at + 4 <= got.size(); at += 4) {
      if (le16(got, at + 2) == kClientConfiguration) return le16(got, at);
    }
  }
  throw Failure{"no client configuration descriptor on 0x2AF0"};
}

// A request waits for the peer's response, which paces the data and shows a refusal. A command
// returns once the kernel has taken it, so a refusal by the printer goes unseen.
void write(Bearer& att, std::uint16_t handle, const std::uint8_t* data, std::size_t size, bool request) {
  Bytes pdu{request ? kWriteRequest : kWriteCommand};
  put16(pdu, handle);
  pdu.insert(pdu.end(), data, data + size);
  if (!request) {
    att.send(pdu);
    return;
  }
  const Bytes got = att.transact(pdu, kWriteResponse);
  if (got[0] != kWriteResponse) throw Failure{"write refused with ATT error " + std::to_string(got[4])};
}

int finish(const std::string& error) {
  std::printf("{\"error\":\"%s\",\"ok\":false}\n", error.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return finish("usage: raw_gatt_writer LOCAL REMOTE FILE [request|command]");
  const bool requests = argc == 4 || std::strcmp(argv[4], "command") != 0;
  L2capAddress local;
  L2capAddress remote;
  if (!parseAddress(argv[1], local.address) || !parseAddress(argv[2], remote.address)) return finish("address");
  local.channel = remote.channel = kAttChannel;
  local.addressType = remote.addressType = kLePublicAddress;
  std::ifstream file(argv[3], std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. Reading the file
  // before the socket exists keeps disk time out of the connection.
  const Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::uint8_t statusRequest[] = {0x10, 0x04, 0x01};

  const int fd = ::socket(AF_BLUETOOTH, SOCK_SEQPACKET | SOCK_CLOEXEC, kL2capProtocol);
  if (fd < 0) return finish(std::strerror(errno));
  // Binding picks the local adapter by its address and sets the ATT channel, so it must come
  // before connect.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    // Taken before close, which may change errno.
    const std::string error = std::strerror(errno);
    ::close(fd);
    return finish(error);
  }
  Bearer att(fd);
  std::size_t chunk = 0;
  try {
    Bytes exchange{kMtuRequest};
    put16(exchange, kOurMtu);
    const Bytes got = att.transact(exchange, kMtuResponse);
    // LE's default ATT MTU, which stays in force when the peer refuses the exchange.
    std::size_t mtu = 23;
    if (got[0] == kMtuResponse && got.size() >= 3) mtu = std::min<std::size_t>(kOurMtu, le16(got, 1));
    // Three bytes of each write go to the opcode and the handle, and an attribute value holds at
    // most 512. An MTU of 517 gives 512, 185 gives 182 and 23 gives 20.
    chunk = std::min<std::size_t>(std::max<std::size_t>(mtu, 23) - 3, 512);

    const PrinterService service = findService(att);
    const std::uint8_t on[] = {0x01, 0x00};
    // Sent as a request even in command mode, so notifications are known to be on before any data
    // goes out.
    write(att, findClientConfiguration(att, service), on, sizeof on, true);
    att.notifyHandle = service.notify.value;
    // 1000 bytes in chunks of 512 go out as 512 and 488; an empty file writes nothing.
    for (std::size_t at = 0; at < data.size(); at += chunk) {
      write(att, service.write.value, data.data() + at, std::min(chunk, data.size() - at), requests);
    }
    write(att, service.write.value, statusRequest, sizeof statusRequest, requests);
    // One deadline for the whole loop, as await also returns for notifications of other handles.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStatusWaitMs);
    // Skipped when answerPeer already kept a byte during the writes.
    while (att.status < 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      // No request is outstanding here, and 0 is no request's opcode.
      const Bytes notified = att.await(kNotification, 0, static_cast<int>(left.count()));
      if (notified.size() >= 4 && le16(notified, 1) == att.notifyHandle) att.status = notified[3];
    }
  } catch (const Failure& failure) {
    ::close(fd);
    return finish(failure.text);
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  if (att.status >= 0) {
    std::printf("{\"bytes\":%zu,\"mtu\":%zu,\"ok\":true,\"status\":%d}\n", data.size(), chunk, att.status);
  } else {
    std::printf("{\"bytes\":%zu,\"mtu\":%zu,\"ok\":true}\n", data.size(), chunk);
  }
  return 0;
}
