#include "bluetooth/windows/windows_rfcomm_channel.h"

#include <algorithm>

#include "bluetooth/status.h"
#include "bluetooth/windows/connected_socket.h"
#include "bluetooth/windows/rfcomm_socket.h"
#include "bluetooth/windows/wsa_status.h"

namespace vexlo::windows {
namespace {

// What the channel reports when the socket gives no MTU: the smallest frame
// size RFCOMM allows, which every link can carry.
constexpr std::uint16_t kFallbackMtu = RFCOMM_MIN_MTU;

}  // namespace

IOReturn WindowsRfcommChannel::open(const address::DeviceAddress& device, std::uint8_t channelID,
                                    FailureRecord& failures) {
  SocketResult connect = startRfcommConnect(device, channelID);
  if (!connect.socket.valid()) return failures.noteWsaError(connect.error != 0 ? connect.error : WSAENOTSOCK);
  // A connect that failed or ran out of time has nothing queued: closed at once.
  if (const int error = finishConnect(connect.socket.get(), kConnectWait); error != 0) {
    return failures.noteWsaError(error);
  }
  // The system segments sends of any size itself, so the MTU only shapes
  // the tool's chunks: one chunk, one RFCOMM frame.
  const std::uint32_t mtu = negotiatedMtu(connect.socket.get()).value_or(kFallbackMtu);
  adopt(std::move(connect.socket), static_cast<std::uint16_t>(std::clamp<std::uint32_t>(mtu, 1, 0xffff)), &failures);
  return kStatusSuccess;
}

void WindowsRfcommChannel::adopt(UniqueSocket socket, std::uint16_t mtu, FailureRecord* failures) {
  adopt(std::make_unique<ConnectedSocket>(std::move(socket), failures), mtu);
}

}  // namespace vexlo::windows
