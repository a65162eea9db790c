#include "bluetooth/windows/wsa_status.h"

#include "bluetooth/windows/win32_headers.h"

#include <iterator>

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
    // An SDP lookup that found nothing: WSANO_DATA ("valid name, no data
    // record") and an answer that ended before its first record. Both are
    // "no record", as WSASERVICE_NOT_FOUND.
    case WSANO_DATA:
    case WSA_E_NO_MORE:
    case WSAENOMORE:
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

namespace {

struct NamedCode {
  unsigned long code;
  const char* name;
};

#define VEXLO_NAMED(code) {static_cast<unsigned long>(code), #code}

// Every Winsock code the status table maps, and the others a Bluetooth
// socket or lookup is known to report.
constexpr NamedCode kWsaNames[] = {
    VEXLO_NAMED(WSA_NOT_ENOUGH_MEMORY), VEXLO_NAMED(WSA_INVALID_HANDLE), VEXLO_NAMED(WSA_INVALID_PARAMETER),
    VEXLO_NAMED(WSAEINTR), VEXLO_NAMED(WSAEBADF), VEXLO_NAMED(WSAEACCES), VEXLO_NAMED(WSAEFAULT),
    VEXLO_NAMED(WSAEINVAL), VEXLO_NAMED(WSAEMFILE), VEXLO_NAMED(WSAEWOULDBLOCK), VEXLO_NAMED(WSAEINPROGRESS),
    VEXLO_NAMED(WSAEALREADY), VEXLO_NAMED(WSAENOTSOCK), VEXLO_NAMED(WSAEDESTADDRREQ), VEXLO_NAMED(WSAEMSGSIZE),
    VEXLO_NAMED(WSAEPROTOTYPE), VEXLO_NAMED(WSAENOPROTOOPT), VEXLO_NAMED(WSAEPROTONOSUPPORT),
    VEXLO_NAMED(WSAESOCKTNOSUPPORT), VEXLO_NAMED(WSAEOPNOTSUPP), VEXLO_NAMED(WSAEPFNOSUPPORT),
    VEXLO_NAMED(WSAEAFNOSUPPORT), VEXLO_NAMED(WSAEADDRINUSE), VEXLO_NAMED(WSAEADDRNOTAVAIL),
    VEXLO_NAMED(WSAENETDOWN), VEXLO_NAMED(WSAENETUNREACH), VEXLO_NAMED(WSAENETRESET),
    VEXLO_NAMED(WSAECONNABORTED), VEXLO_NAMED(WSAECONNRESET), VEXLO_NAMED(WSAENOBUFS), VEXLO_NAMED(WSAEISCONN),
    VEXLO_NAMED(WSAENOTCONN), VEXLO_NAMED(WSAESHUTDOWN), VEXLO_NAMED(WSAETIMEDOUT),
    VEXLO_NAMED(WSAECONNREFUSED), VEXLO_NAMED(WSAEHOSTDOWN), VEXLO_NAMED(WSAEHOSTUNREACH),
    VEXLO_NAMED(WSASYSNOTREADY), VEXLO_NAMED(WSAVERNOTSUPPORTED), VEXLO_NAMED(WSANOTINITIALISED),
    VEXLO_NAMED(WSAEDISCON), VEXLO_NAMED(WSAENOMORE), VEXLO_NAMED(WSA_E_NO_MORE),
    VEXLO_NAMED(WSASERVICE_NOT_FOUND), VEXLO_NAMED(WSATYPE_NOT_FOUND), VEXLO_NAMED(WSANO_DATA),
};

// The Win32 codes the backend's own calls (loading bthprops.cpl, finding
// the radio and the devices) can give.
constexpr NamedCode kWin32Names[] = {
    VEXLO_NAMED(ERROR_FILE_NOT_FOUND), VEXLO_NAMED(ERROR_ACCESS_DENIED), VEXLO_NAMED(ERROR_INVALID_HANDLE),
    VEXLO_NAMED(ERROR_NOT_ENOUGH_MEMORY), VEXLO_NAMED(ERROR_GEN_FAILURE), VEXLO_NAMED(ERROR_NOT_SUPPORTED),
    VEXLO_NAMED(ERROR_INVALID_PARAMETER), VEXLO_NAMED(ERROR_CALL_NOT_IMPLEMENTED),
    VEXLO_NAMED(ERROR_MOD_NOT_FOUND), VEXLO_NAMED(ERROR_PROC_NOT_FOUND), VEXLO_NAMED(ERROR_NO_MORE_ITEMS),
    VEXLO_NAMED(ERROR_DEVICE_NOT_CONNECTED), VEXLO_NAMED(ERROR_NOT_FOUND), VEXLO_NAMED(ERROR_REVISION_MISMATCH),
    VEXLO_NAMED(ERROR_TIMEOUT),
};

#undef VEXLO_NAMED

template <std::size_t N>
std::string codeText(const NamedCode (&names)[N], unsigned long code) {
  for (const NamedCode& named : names) {
    if (named.code == code) return std::string(named.name) + " " + std::to_string(code);
  }
  return std::to_string(code);
}

}  // namespace

std::string wsaErrorText(int error) {
  // A negative value is no Winsock code; it is shown as it is.
  if (error < 0) return std::to_string(error);
  return codeText(kWsaNames, static_cast<unsigned long>(error));
}

std::string win32ErrorText(unsigned long error) { return codeText(kWin32Names, error); }

IOReturn FailureRecord::noteWsaError(int error) {
  const IOReturn status = statusForWsaError(error);
  if (status != kStatusSuccess) lastCause_ = wsaErrorText(error);
  return status;
}

IOReturn FailureRecord::noteWin32Error(unsigned long error, IOReturn status) {
  if (status != kStatusSuccess) lastCause_ = win32ErrorText(error);
  return status;
}

}  // namespace vexlo::windows
