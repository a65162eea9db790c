/*
 * Drives one SDP exchange as a state machine that the run loop steps without blocking. start() or
 * begin() adds the query to the loop, which then asks pollSocket(), wanted() and deadline() what
 * to wait for and passes the outcome to handle(). stage_ picks the step to run, and transaction_
 * builds each request and judges each answer. Success, error and timeout all end in finish(),
 * which leaves the loop and hands the result to the completion.
 */
#include "bluetooth/bluez/sdp_query.h"

#include <sys/socket.h>

#include <cerrno>

#include "bluetooth/bluez/bluetooth_socket.h"
#include "bluetooth/bluez/errno_status.h"
#include "bluetooth/bluez/kernel_socket_abi.h"

namespace vexlo::bluez {
namespace {

// One L2CAP packet can be at most this long; a larger one cannot arrive.
constexpr std::size_t kLargestPacket = 65535;

}  // namespace

SdpQuery::SdpQuery(RunLoop& runLoop, Completion completion)
    : runLoop_(runLoop), completion_(std::move(completion)) {}

SdpQuery::~SdpQuery() { runLoop_.remove(this); }

IOReturn SdpQuery::start(const std::optional<address::DeviceAddress>& adapter, const address::DeviceAddress& device) {
  SocketResult connect = startL2capConnect(adapter, device, kSdpPsm);
  if (const IOReturn status = startStatus(connect); status != kStatusSuccess) return status;
  begin(std::move(connect.fd));
  return kStatusSuccess;
}

void SdpQuery::begin(os::UniqueFd socket) {
  socket_ = std::move(socket);
  stage_ = Stage::Connecting;
  // Set once here and not renewed per request, so the connect and all continuations share the same
  // 15 seconds.
  deadline_ = deadlineAfter(SteadyClock::now(), kSdpQueryTimeout);
  runLoop_.add(this);
}

sockets::NativeSocket SdpQuery::pollSocket() const {
  return stage_ == Stage::Done || !socket_.valid() ? sockets::kNoSocket : socket_.get();
}

// A pending connect shows its end as writability, so Connecting waits for the same event as
// Sending.
sockets::Readiness SdpQuery::wanted() const { return stage_ == Stage::Receiving ? sockets::kReadable : sockets::kWritable; }

std::optional<SteadyTime> SdpQuery::deadline() const {
  if (stage_ == Stage::Done) return std::nullopt;
  return deadline_;
}

void SdpQuery::handle(sockets::Readiness ready, SteadyTime now) {
  if (stage_ == Stage::Done) return;
  // No readiness means the slice ran out, and only then is the deadline checked. A failed socket
  // arrives as nonzero readiness and goes to its stage's step, where the socket call yields the
  // error to report.
  if (ready == 0) {
    if (now >= deadline_) finish(kStatusTimeout);
    return;
  }
  switch (stage_) {
    case Stage::Connecting: return afterConnect();
    case Stage::Sending: return sendRequest();
    case Stage::Receiving: return receiveAnswer();
    case Stage::Done: return;
  }
}

void SdpQuery::afterConnect() {
  if (const int error = connectError(socket_.get()); error != 0) return finish(statusForErrno(error));
  stage_ = Stage::Sending;
  sendRequest();
}

void SdpQuery::sendRequest() {
  const std::vector<std::uint8_t>& request = transaction_.request();
  const ssize_t sent = ::send(socket_.get(), request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  // stage_ stays Sending, so wanted() keeps asking for writability and the same request is sent
  // again.
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;  // when writable again
  if (sent < 0) return finish(statusForErrno(errno));
  // A packet socket sends the whole PDU or nothing.
  if (static_cast<std::size_t>(sent) != request.size()) return finish(kStatusIOError);
  stage_ = Stage::Receiving;
}

void SdpQuery::receiveAnswer() {
  buffer_.resize(kLargestPacket);
  // MSG_TRUNC makes recv report the packet's real length, so a packet larger
  // than the buffer shows instead of being cut short unnoticed.
  const ssize_t got = ::recv(socket_.get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got < 0) return finish(statusForErrno(errno));
  // The far end closed the channel: an error held by the socket is reported first, otherwise
  // kStatusNotOpen.
  if (got == 0) {
    const int error = connectError(socket_.get());
    return finish(error != 0 ? statusForErrno(error) : kStatusNotOpen);
  }
  // A got of 65535 still fits, while 65536 would make the span below reach past the buffer.
  if (static_cast<std::size_t>(got) > buffer_.size()) return finish(kStatusIOError);

  transaction_.takeAnswer(std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(got)));
  switch (transaction_.stage()) {
    // The answer was only a part; the request for the next part goes out at once, without waiting
    // for another slice.
    case sdp::Transaction::Stage::Sending:
      stage_ = Stage::Sending;
      return sendRequest();
    case sdp::Transaction::Stage::Complete:
      return finish(kStatusSuccess);
    case sdp::Transaction::Stage::Failed:
      return finish(transaction_.failure());
  }
}

void SdpQuery::finish(IOReturn status) {
  stage_ = Stage::Done;
  shutdownAndClose(socket_);
  runLoop_.remove(this);
  buffer_ = {};
  std::vector<sdp::Record> records;
  if (status == kStatusSuccess) records = transaction_.records();
  // Called last, once the query has left the run loop, so that the code it
  // reaches never sees the query half finished.
  Completion completion = std::move(completion_);
  // The callback now lives in a local, so a second finish() would have nothing to call.
  completion_ = nullptr;
  if (completion) completion(status, std::move(records));
}

}  // namespace vexlo::bluez
