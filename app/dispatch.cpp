#include "app/dispatch.h"

#include "app/version.h"
#include "output/envelope.h"
#include "bluetooth/listing.h"
#include "bluetooth/permission.h"
#include "printing/preflight.h"

namespace vexlo {

inline constexpr std::uint16_t kSerialPortProfileUUID16 = 0x1101;

Result dispatch(Platform& platform, const std::vector<std::string>& args) {
  // Made on every run, before any failure; may be absent.
  const SdpUuid* sppUUID = platform.makeUuid16(kSerialPortProfileUUID16);
  if (args.empty()) return failureResult("BAD_ARGS", std::string(kUsage));
  const std::string& command = args.front();
  if (command == "auth") return {{"ok", true}, {"authorization", authorizationAloneName(platform)}};
  if (command == "list") return listDevices(platform, sppUUID);
  if (command == "print") return printCommand(platform, args, sppUUID);
  // A question to the tool itself, matched as exactly as the commands.
  if (command == "--version") return {{"ok", true}, {"version", std::string(kVersion)}};
  return failureResult("BAD_ARGS", "unknown command " + command);
}

}  // namespace vexlo
