/*
 * Collects what the authorisation and availability rules decide on, from three sources: the bus
 * conversation, the rfkill folder and a trial socket. The two gather functions only fill in facts
 * and leave the verdict to the rules. Both work on the BluezBus they are given, which keeps its
 * answer, so the order of the questions put to it decides how much is asked over the bus.
 */
#include "bluetooth/bluez/authorization_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "bluetooth/bluez/kernel_socket_abi.h"
#include "os/unique_fd.h"

namespace vexlo::bluez {
namespace {

// The first line of a small sysfs file, or "" when it cannot be read.
std::string firstLine(const std::string& path) {
  const os::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return {};
  char text[64];
  ssize_t got = -1;
  do {
    got = ::read(file.get(), text, sizeof text);
  } while (got < 0 && errno == EINTR);
  // An empty file and a failed read both give "", which matches neither "bluetooth" nor "1", so an
  // unreadable switch is skipped and an unreadable state counts as not blocked.
  if (got <= 0) return {};
  std::string line(text, static_cast<std::size_t>(got));
  return line.substr(0, line.find('\n'));
}

}  // namespace

RfkillSwitches bluetoothSwitches(std::string_view rfkillClass) {
  RfkillSwitches switches;
  const std::string folder(rfkillClass);
  DIR* directory = ::opendir(folder.c_str());
  // Without the folder all counts stay 0, the same as a machine with no switches.
  if (directory == nullptr) return switches;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string device = folder + "/" + name;
    if (firstLine(device + "/type") != "bluetooth") continue;
    ++switches.count;
    const bool hard = firstLine(device + "/hard") == "1";
    const bool soft = firstLine(device + "/soft") == "1";
    if (hard) ++switches.hardBlocked;
    // A switch blocked both ways counts once here, so hardBlocked <= blocked <= count holds.
    if (hard || soft) ++switches.blocked;
  }
  ::closedir(directory);
  return switches;
}

bool bluetoothHardBlocked(std::string_view rfkillClass) { return bluetoothSwitches(rfkillClass).hardBlocked > 0; }

SocketAccess probeSocketAccess() {
  const os::UniqueFd probe(::socket(AF_BLUETOOTH, SOCK_SEQPACKET | SOCK_CLOEXEC, kProtocolL2cap));
  if (probe.valid()) return SocketAccess::Available;
  // errno still belongs to the failed socket call here; a call placed in between could overwrite
  // it.
  switch (errno) {
    case EAFNOSUPPORT: return SocketAccess::NoKernelSupport;
    case EACCES:
    case EPERM: return SocketAccess::Refused;
    default: return SocketAccess::Failed;
  }
}

AuthorizationFacts gatherAuthorizationFacts(BluezBus& bus, DevicesFollow devices) {
  AuthorizationFacts facts;
  // This has to come before adapters(), which otherwise puts its own lighter question; after it,
  // adapters() counts from the full reply already held.
  if (devices == DevicesFollow::Yes) bus.answer();
  // The permission needs the adapters only: the devices are not read, and
  // unless they were already asked for, not even sent.
  const BluezBus::Adapters adapters = bus.adapters();
  facts.bus = adapters.answer;
  facts.adapters = adapters.count;
  // Looked up only now because bluezActivatable() goes through answer(), which asks nothing more
  // once adapters() has run.
  if (facts.bus == BusAnswer::NoService) facts.bluezActivatable = bus.bluezActivatable();
  facts.radioHardBlocked = bluetoothHardBlocked(kRfkillClass);
  facts.socket = probeSocketAccess();
  return facts;
}

AvailabilityFacts gatherAvailabilityFacts(BluezBus& bus, std::string_view rfkillClass) {
  AvailabilityFacts facts;
  facts.bus = bus.answer();
  facts.busError = bus.errorName();
  // For any other answer both adapter counts stay 0, so the rule must look at the bus answer
  // before it reads them.
  if (facts.bus == BusAnswer::Objects) {
    const ManagedObjects& objects = bus.objects();
    facts.adapters = objects.adapters.size();
    for (const AdapterObject& adapter : objects.adapters) {
      if (adapter.powered == false) ++facts.adaptersPoweredOff;
    }
  }
  facts.rfkill = bluetoothSwitches(rfkillClass);
  return facts;
}

}  // namespace vexlo::bluez
