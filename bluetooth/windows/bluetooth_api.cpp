#include "bluetooth/windows/bluetooth_api.h"

#include <string>

#include "bluetooth/windows/wsa_status.h"

namespace vexlo::windows {
namespace {

// GetProcAddress hands out a generic function pointer; going through
// void(*)() is the conversion GCC accepts without a cast warning.
template <typename Function>
bool resolve(HMODULE library, const char* name, Function& slot, BluetoothUnavailable& failure) {
  const FARPROC address = ::GetProcAddress(library, name);
  slot = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
  if (slot != nullptr) return true;
  failure = {std::string("GetProcAddress(") + name + ")", kStatusUnsupported, win32ErrorText(::GetLastError())};
  return false;
}

}  // namespace

BluetoothApiLoad loadBluetoothApi() {
  BluetoothApiLoad load;
  // Only from the system folder: a bthprops.cpl next to the tool or in the
  // current folder must never be picked up.
  const HMODULE library = ::LoadLibraryExW(L"bthprops.cpl", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) {
    load.failure = {"LoadLibraryExW(bthprops.cpl)", kStatusUnsupported, win32ErrorText(::GetLastError())};
    return load;
  }
  BluetoothApi api;
  BluetoothUnavailable& failure = load.failure;
  const bool complete = resolve(library, "BluetoothFindFirstRadio", api.findFirstRadio, failure) &&
                        resolve(library, "BluetoothFindRadioClose", api.findRadioClose, failure) &&
                        resolve(library, "BluetoothIsConnectable", api.isConnectable, failure) &&
                        resolve(library, "BluetoothFindFirstDevice", api.findFirstDevice, failure) &&
                        resolve(library, "BluetoothFindNextDevice", api.findNextDevice, failure) &&
                        resolve(library, "BluetoothFindDeviceClose", api.findDeviceClose, failure) &&
                        resolve(library, "BluetoothGetDeviceInfo", api.getDeviceInfo, failure);
  if (!complete) {
    ::FreeLibrary(library);
    return load;
  }
  load.api = api;
  return load;
}

}  // namespace vexlo::windows
