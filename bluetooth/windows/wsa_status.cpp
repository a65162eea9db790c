#include "bluetooth/windows/wsa_status.h"

#include <winsock2.h>

namespace vexlo::windows {

IOReturn statusForWsaError(int error) {
  switch (error) {
    case 0:
      return kStatusSuccess;
    // The page timed out (the device is off or out of range), or the tool's
    // own bound on a connect or a write passed.
    case WSAETIMEDOUT:
      return kStatusTimeout;
    // The device answered, but nothing listens on that RFCOMM channel; or an
    // SDP lookup found no record.
    case WSAEHOSTDOWN:
    case WSASERVICE_NOT_FOUND:
      return kStatusNotFound;
    // Any other failure below RFCOMM, at L2CAP or at the radio: the device
    // could not be reached.
    case WSAENETUNREACH:
      return kStatusNoDevice;
    // The radio or its driver went away: a Plug and Play event (the stack
    // reports it as WSAEINVAL on a connect) or a failed network subsystem.
    case WSAEINVAL:
    case WSAENETDOWN:
      return kStatusOffline;
    // Authentication was asked for and failed.
    case WSAEACCES:
      return kStatusNotPrivileged;
    // The channel number or the device address is not valid.
    case WSAEADDRNOTAVAIL:
      return kStatusBadArgument;
    case WSAEADDRINUSE:
    case WSAEISCONN:
    case WSAEALREADY:
      return kStatusBusy;
    // The channel, the multiplexer or the L2CAP link was closed by the peer,
    // or the socket is no longer connected.
    case WSAEDISCON:
    case WSAECONNRESET:
    case WSAESHUTDOWN:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAENOTSOCK:
      return kStatusNotOpen;
    // No Bluetooth stack in this system, or not this kind of socket.
    case WSAEAFNOSUPPORT:
    case WSAEPROTONOSUPPORT:
    case WSAESOCKTNOSUPPORT:
    case WSAEOPNOTSUPP:
    case WSAEPFNOSUPPORT:
      return kStatusUnsupported;
    case WSAENOBUFS:
    case WSA_NOT_ENOUGH_MEMORY:
      return kStatusNoMemory;
    case WSAEMFILE:
      return kStatusNoResources;
    // WSAECONNREFUSED and WSAEHOSTUNREACH are not in Microsoft's Bluetooth
    // table; like every other unnamed code they are a plain error.
    default:
      return kStatusError;
  }
}

}  // namespace vexlo::windows
