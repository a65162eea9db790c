#include "bluetooth/bluez/errno_status.h"

#include <cerrno>

namespace vexlo::bluez {

IOReturn statusForErrno(int error) {
  switch (error) {
    case 0:
      return kStatusSuccess;
    // The link could not be made within the tool's wait or the kernel's.
    case ETIMEDOUT:
      return kStatusTimeout;
    // The device did not answer the page, or the adapter it belongs to is
    // gone: there is no device to talk to.
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENODEV:
    case EADDRNOTAVAIL:
      return kStatusNoDevice;
    // The adapter is down (powered off).
    case ENETDOWN:
    case ENETUNREACH:
      return kStatusOffline;
    // The device answered, but nothing listens on that channel or PSM.
    case ECONNREFUSED:
      return kStatusNotFound;
    case EBUSY:
    case EALREADY:
    case EADDRINUSE:
      return kStatusBusy;
    case EIO:
      return kStatusIOError;
    // The link went away under an open socket.
    case ENOTCONN:
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ESHUTDOWN:
    case EBADF:
      return kStatusNotOpen;
    // The system refuses this process Bluetooth sockets.
    case EACCES:
    case EPERM:
      return kStatusNotPrivileged;
    // No Bluetooth in the kernel, or not this kind of socket.
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
    case ESOCKTNOSUPPORT:
    case EOPNOTSUPP:
      return kStatusUnsupported;
    case ENOMEM:
    case ENOBUFS:
      return kStatusNoMemory;
    case EMFILE:
    case ENFILE:
      return kStatusNoResources;
    case EINVAL:
      return kStatusBadArgument;
    default:
      return kStatusError;
  }
}

}  // namespace vexlo::bluez
