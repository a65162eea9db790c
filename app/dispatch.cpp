#include "app/dispatch.h"

#include "app/version.h"
#include "bluetooth/le/scan_command.h"
#include "bluetooth/list_command.h"
#include "bluetooth/permission.h"
#include "output/envelope.h"
#include "output/error_codes.h"
#include "output/result_keys.h"
#include "printing/print_command.h"

namespace vexlo {

inline constexpr std::uint16_t kSerialPortProfileUuid16 = 0x1101;

Result dispatch(Platform& platform, const std::vector<std::string>& args) {
  // Made on every run, before any failure; may be absent.
  const SdpUuid* sppUUID = platform.makeUuid16(kSerialPortProfileUuid16);
  if (args.empty()) return failureResult(error_code::kBadArgs, std::string(kUsage));
  const std::string& command = args.front();
  if (command == "auth") {
    return {{result_key::kOk, true}, {result_key::kAuthorization, authorizationAloneName(platform)}};
  }
  if (command == "list") return listDevices(platform, sppUUID);
  if (command == "print") return printCommand(platform, args, sppUUID);
  if (command == "scan") return scanCommand(platform, args);
  // A question to the tool itself, matched as exactly as the commands.
  if (command == "--version") return {{result_key::kOk, true}, {result_key::kVersion, std::string(kVersion)}};
  return failureResult(error_code::kBadArgs, "unknown command " + command);
}

}  // namespace vexlo
