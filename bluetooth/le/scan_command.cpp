/*
 * Runs a timed LE discovery and turns what it found into one result. The arguments are checked
 * first, then the presence of an LE central, so a refused call starts no scan. While pump() runs
 * the platform, the central reports devices to the shared ScanFindings; after stopScan() each one
 * becomes an entry through deviceEntry().
 */
#include "bluetooth/le/scan_command.h"

#include <memory>
#include <optional>

#include "bluetooth/le/le_availability.h"
#include "bluetooth/le/printer_services.h"
#include "bluetooth/le/scan_findings.h"
#include "bluetooth/permission.h"
#include "bluetooth/pump.h"
#include "output/envelope.h"
#include "output/error_codes.h"
#include "output/result_keys.h"

namespace vexlo {
namespace {

// The scan's length from its arguments, or nothing when they are not
// "--seconds" and one to two ASCII digits within the bounds.
std::optional<std::chrono::seconds> scanTime(const std::vector<std::string>& args) {
  if (args.size() == 1) return kDefaultScanTime;
  if (args.size() != 3 || args[1] != "--seconds") return std::nullopt;
  const std::string& text = args[2];
  // At most two digits keeps the sum below at 99 or less, so it cannot overflow.
  if (text.empty() || text.size() > 2) return std::nullopt;
  int seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // "30" gives 3, then 3 * 10 + 0 = 30.
    seconds = seconds * 10 + (c - '0');
  }
  const std::chrono::seconds time{seconds};
  // "0" and "31" fall outside the bounds, while "05" passes as 5.
  if (time < kShortestScanTime || time > kLongestScanTime) return std::nullopt;
  return time;
}

Result deviceEntry(const std::string& address, LeDevice& device) {
  std::vector<std::string> services;
  for (const std::string& uuid : device.advertisedServices()) {
    // Only services from the printer table are kept, so a device without any is still listed, with
    // an empty list and the printer flag false.
    if (printerService(uuid) != nullptr) services.push_back(uuid);
  }
  Result entry;
  entry.set(result_key::kAddress, address);
  entry.set(result_key::kAddressType, device.addressType());
  entry.set(result_key::kName, device.name().value_or(""));
  // Read before services is moved into the entry below.
  entry.set(result_key::kPrinter, !services.empty());
  // Without a known signal strength the key is left out rather than set to a made-up number.
  if (const std::optional<std::int64_t> rssi = device.rssi()) entry.set(result_key::kRssi, *rssi);
  entry.set(result_key::kServices, std::move(services));
  return entry;
}

}  // namespace

Result scanCommand(Platform& platform, const std::vector<std::string>& args) {
  const std::optional<std::chrono::seconds> time = scanTime(args);
  if (!time) return failureResult(error_code::kBadArgs, std::string(kScanUsage));
  if (std::optional<Result> refused = leUnavailable(platform)) return std::move(*refused);
  LeCentral& central = *platform.le();
  const std::string permission = authorizationName(platform);

  const auto findings = std::make_shared<ScanFindings>();
  // A scan that cannot start finds nothing; that is its answer, as a list
  // without paired devices is list's.
  if (central.startScan(findings) == kStatusSuccess) {
    // The condition is never true, so it cannot end the wait early and the scan gets its whole
    // time.
    pump(platform, clockDuration(*time), [] { return false; });
    central.stopScan();
  }
  std::vector<Result> devices;
  devices.reserve(findings->devices().size());
  for (const auto& [address, device] : findings->devices()) devices.push_back(deviceEntry(address, *device));
  Result result;
  result.set(result_key::kAuthorization, permission);
  result.set(result_key::kDevices, std::move(devices));
  result.set(result_key::kOk, true);
  return result;
}

}  // namespace vexlo
