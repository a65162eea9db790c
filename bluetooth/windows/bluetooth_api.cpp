#include "bluetooth/windows/bluetooth_api.h"

namespace vexlo::windows {
namespace {

// GetProcAddress hands out a generic function pointer; going through
// void(*)() is the conversion GCC accepts without a cast warning.
template <typename Function>
bool resolve(HMODULE library, const char* name, Function& slot) {
  const FARPROC address = ::GetProcAddress(library, name);
  slot = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
  return slot != nullptr;
}

}  // namespace

std::optional<BluetoothApi> loadBluetoothApi() {
  // Only from the system folder: a bthprops.cpl next to the tool or in the
  // current folder must never be picked up.
  const HMODULE library = ::LoadLibraryExW(L"bthprops.cpl", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return std::nullopt;
  BluetoothApi api;
  const bool complete = resolve(library, "BluetoothFindFirstRadio", api.findFirstRadio) &&
                        resolve(library, "BluetoothFindRadioClose", api.findRadioClose) &&
                        resolve(library, "BluetoothFindFirstDevice", api.findFirstDevice) &&
                        resolve(library, "BluetoothFindNextDevice", api.findNextDevice) &&
                        resolve(library, "BluetoothFindDeviceClose", api.findDeviceClose) &&
                        resolve(library, "BluetoothGetDeviceInfo", api.getDeviceInfo);
  if (!complete) {
    ::FreeLibrary(library);
    return std::nullopt;
  }
  return api;
}

}  // namespace vexlo::windows
