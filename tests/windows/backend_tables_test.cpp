// The Windows backend's fixed answers: the class split, the address forms,
// the device description and its paired state, the WSA status table and the
// raw codes in the details, the radio probe (with stand-ins for the
// system's calls), the permission mapping and the UTF-16 conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bluetooth/address/device_address.h"
#include "bluetooth/permission.h"
#include "bluetooth/sockets/device_class.h"
#include "bluetooth/status.h"
#include "bluetooth/windows/bluetooth_address.h"
#include "bluetooth/windows/device_search.h"
#include "bluetooth/windows/permission_mapping.h"
#include "bluetooth/windows/radio.h"
#include "bluetooth/windows/win32_headers.h"
#include "bluetooth/windows/windows_platform.h"
#include "bluetooth/windows/wsa_status.h"
#include "os/windows/wide_text.h"

namespace vexlo::windows {
namespace {

TEST(DeviceClass, SplitsMajorAndMinorTheWayThePlatformDoes) {
  struct Case {
    std::uint32_t cod, major, minor;
  };
  const Case cases[] = {
      {0x040680, 6, 0x20},      // Rendering service, Imaging, Printer
      {0x0006A0, 6, 0x28},      // Imaging, Printer and Scanner
      {0x240404, 4, 0x01},      // a headset: Audio/Video
      {0x001F00, 0x1f, 0},      // Uncategorized, major bits only
      {0x0000FC, 0, 0x3f},      // minor bits only
      {0x000003, 0, 0},         // the format bits are no part of the minor
      {0xFFFFFFFF, 0x1f, 0x3f}, // bits above the 24 are ignored
  };
  for (const Case& c : cases) {
    const sockets::DeviceClassParts parts = sockets::splitDeviceClass(c.cod);
    EXPECT_EQ(parts.major, c.major) << std::hex << c.cod;
    EXPECT_EQ(parts.minor, c.minor) << std::hex << c.cod;
    // The shared split is the one the platform's own macros make.
    const ULONG cod = c.cod;
    EXPECT_EQ(parts.major, static_cast<std::uint32_t>(GET_COD_MAJOR(cod))) << std::hex << c.cod;
    EXPECT_EQ(parts.minor, static_cast<std::uint32_t>(GET_COD_MINOR(cod))) << std::hex << c.cod;
  }
}

TEST(BluetoothAddress, FirstWrittenPairIsTheMostSignificantByte) {
  const auto address = address::parseDeviceAddress("00:11:22:AA:BB:CC");
  ASSERT_TRUE(address);
  EXPECT_EQ(bthAddress(*address), 0x001122AABBCCull);
  EXPECT_EQ(fromBthAddress(0x001122AABBCCull), *address);
  // Only 48 bits are an address.
  EXPECT_EQ(fromBthAddress(0xFFFF001122AABBCCull), *address);
  EXPECT_EQ(address::dashedLowerText(fromBthAddress(0xA1B2C3D4E5F6ull)), "a1-b2-c3-d4-e5-f6");
}

BLUETOOTH_DEVICE_INFO infoNamed(const std::wstring& name) {
  BLUETOOTH_DEVICE_INFO info{};
  info.dwSize = sizeof info;
  info.Address.ullLong = 0x66227DA1B2C3ull;
  info.ulClassofDevice = 0x040680;
  std::memcpy(info.szName, name.data(), std::min<std::size_t>(name.size(), BLUETOOTH_MAX_NAME_SIZE) * sizeof(wchar_t));
  return info;
}

TEST(DescribeDevice, TakesNameAddressClassAndState) {
  BLUETOOTH_DEVICE_INFO info = infoNamed(L"\uC601\uC218\uC99D \uD504\uB9B0\uD130");  // 영수증 프린터
  info.fConnected = TRUE;
  info.fAuthenticated = TRUE;
  const DeviceFacts facts = describeDevice(info);
  EXPECT_EQ(facts.name, "영수증 프린터");
  EXPECT_EQ(address::dashedLowerText(facts.address), "66-22-7d-a1-b2-c3");
  EXPECT_EQ(facts.deviceClass, 0x040680u);
  EXPECT_TRUE(facts.connected);
  EXPECT_TRUE(facts.paired);
}

TEST(DescribeDevice, PairedMeansAuthenticated) {
  // Windows' own settings show a device as paired when it holds a link key;
  // a device that is only remembered is not paired.
  struct Case {
    BOOL remembered, authenticated, connected;
    bool paired;
  };
  const Case cases[] = {
      {FALSE, FALSE, FALSE, false},
      {TRUE, FALSE, FALSE, false},  // remembered only: seen, or a pairing that never completed
      {TRUE, FALSE, TRUE, false},   // connected without a link key
      {FALSE, TRUE, FALSE, true},
      {TRUE, TRUE, FALSE, true},
      {TRUE, TRUE, TRUE, true},
  };
  for (const Case& c : cases) {
    BLUETOOTH_DEVICE_INFO info = infoNamed(L"p");
    info.fRemembered = c.remembered;
    info.fAuthenticated = c.authenticated;
    info.fConnected = c.connected;
    EXPECT_EQ(describeDevice(info).paired, c.paired) << c.remembered << c.authenticated << c.connected;
  }
}

TEST(DescribeDevice, NameThatFillsTheArrayHasNoTerminator) {
  const std::wstring full(BLUETOOTH_MAX_NAME_SIZE, L'x');
  EXPECT_EQ(describeDevice(infoNamed(full)).name, std::string(BLUETOOTH_MAX_NAME_SIZE, 'x'));
  EXPECT_EQ(describeDevice(infoNamed(L"")).name, "");
}

TEST(WsaStatus, MicrosoftsBluetoothConnectErrorsAndTheirRawText) {
  // Every code that the status table and docs/windows.md name, with the
  // text the details carry beside the status.
  struct Case {
    int error;
    IOReturn status;
    const char* text;
  };
  const Case cases[] = {
      {0, kStatusSuccess, "0"},
      {WSAETIMEDOUT, kStatusTimeout, "WSAETIMEDOUT 10060"},  // page timeout
      {WSAEHOSTDOWN, kStatusNotFound, "WSAEHOSTDOWN 10064"},  // DM: nothing on that channel
      {WSASERVICE_NOT_FOUND, kStatusNotFound, "WSASERVICE_NOT_FOUND 10108"},
      {WSANO_DATA, kStatusNotFound, "WSANO_DATA 11004"},  // no record
      {WSA_E_NO_MORE, kStatusNotFound, "WSA_E_NO_MORE 10110"},
      {WSAENOMORE, kStatusNotFound, "WSAENOMORE 10102"},
      {WSAENETUNREACH, kStatusNoDevice, "WSAENETUNREACH 10051"},
      {WSAEACCES, kStatusNotPrivileged, "WSAEACCES 10013"},
      {WSAEADDRNOTAVAIL, kStatusBadArgument, "WSAEADDRNOTAVAIL 10049"},
      {WSAEADDRINUSE, kStatusBusy, "WSAEADDRINUSE 10048"},
      {WSAEISCONN, kStatusBusy, "WSAEISCONN 10056"},
      {WSAEALREADY, kStatusBusy, "WSAEALREADY 10037"},
      {WSAEDISCON, kStatusNotOpen, "WSAEDISCON 10101"},
      {WSAECONNRESET, kStatusNotOpen, "WSAECONNRESET 10054"},
      {WSAESHUTDOWN, kStatusNotOpen, "WSAESHUTDOWN 10058"},
      {WSAECONNABORTED, kStatusNotOpen, "WSAECONNABORTED 10053"},
      {WSAENOTCONN, kStatusNotOpen, "WSAENOTCONN 10057"},
      {WSAENOTSOCK, kStatusNotOpen, "WSAENOTSOCK 10038"},
      {WSAENETDOWN, kStatusOffline, "WSAENETDOWN 10050"},
      {WSAEINVAL, kStatusOffline, "WSAEINVAL 10022"},  // Plug and Play event
      {WSAENOBUFS, kStatusNoMemory, "WSAENOBUFS 10055"},
      {WSA_NOT_ENOUGH_MEMORY, kStatusNoMemory, "WSA_NOT_ENOUGH_MEMORY 8"},
      {WSAEAFNOSUPPORT, kStatusUnsupported, "WSAEAFNOSUPPORT 10047"},  // no Bluetooth stack
      {WSAEPROTONOSUPPORT, kStatusUnsupported, "WSAEPROTONOSUPPORT 10043"},
      {WSAESOCKTNOSUPPORT, kStatusUnsupported, "WSAESOCKTNOSUPPORT 10044"},
      {WSAEOPNOTSUPP, kStatusUnsupported, "WSAEOPNOTSUPP 10045"},
      {WSAEPFNOSUPPORT, kStatusUnsupported, "WSAEPFNOSUPPORT 10046"},
      {WSAEMFILE, kStatusNoResources, "WSAEMFILE 10024"},
      // not in the Bluetooth table: no meaning is guessed for them, but the
      // detail still tells them apart
      {WSAECONNREFUSED, kStatusError, "WSAECONNREFUSED 10061"},
      {WSAEHOSTUNREACH, kStatusError, "WSAEHOSTUNREACH 10065"},
      {WSANOTINITIALISED, kStatusError, "WSANOTINITIALISED 10093"},
      {WSAEWOULDBLOCK, kStatusError, "WSAEWOULDBLOCK 10035"},
      // the other codes a Bluetooth socket or lookup is known to report:
      // named in the detail, a plain error in the status
      {WSA_INVALID_HANDLE, kStatusError, "WSA_INVALID_HANDLE 6"},
      {WSA_INVALID_PARAMETER, kStatusError, "WSA_INVALID_PARAMETER 87"},
      {WSAEINTR, kStatusError, "WSAEINTR 10004"},
      {WSAEBADF, kStatusError, "WSAEBADF 10009"},
      {WSAEFAULT, kStatusError, "WSAEFAULT 10014"},
      {WSAEINPROGRESS, kStatusError, "WSAEINPROGRESS 10036"},
      {WSAEDESTADDRREQ, kStatusError, "WSAEDESTADDRREQ 10039"},
      {WSAEMSGSIZE, kStatusError, "WSAEMSGSIZE 10040"},
      {WSAEPROTOTYPE, kStatusError, "WSAEPROTOTYPE 10041"},
      {WSAENOPROTOOPT, kStatusError, "WSAENOPROTOOPT 10042"},
      {WSAENETRESET, kStatusError, "WSAENETRESET 10052"},
      {WSASYSNOTREADY, kStatusError, "WSASYSNOTREADY 10091"},
      {WSAVERNOTSUPPORTED, kStatusError, "WSAVERNOTSUPPORTED 10092"},
      {WSATYPE_NOT_FOUND, kStatusError, "WSATYPE_NOT_FOUND 10109"},
      {12345, kStatusError, "12345"},  // no name known: the number alone
      {-5, kStatusError, "-5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusForWsaError(c.error), c.status) << c.error;
    EXPECT_EQ(wsaErrorText(c.error), c.text) << c.error;
  }
}

TEST(Win32ErrorText, NamesTheCodesOfTheBackendsOwnCalls) {
  struct Case {
    unsigned long error;
    const char* text;
  };
  const Case cases[] = {
      {ERROR_NO_MORE_ITEMS, "ERROR_NO_MORE_ITEMS 259"},  // no radio
      {ERROR_CALL_NOT_IMPLEMENTED, "ERROR_CALL_NOT_IMPLEMENTED 120"},
      {ERROR_MOD_NOT_FOUND, "ERROR_MOD_NOT_FOUND 126"},  // no bthprops.cpl
      {ERROR_PROC_NOT_FOUND, "ERROR_PROC_NOT_FOUND 127"},
      {ERROR_NOT_FOUND, "ERROR_NOT_FOUND 1168"},  // a device the radio never met
      {ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY 8"},  // 8 has another name in Winsock
      {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER 87"},
      {ERROR_REVISION_MISMATCH, "ERROR_REVISION_MISMATCH 1306"},
      {ERROR_DEVICE_NOT_CONNECTED, "ERROR_DEVICE_NOT_CONNECTED 1167"},
      {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND 2"},
      {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED 5"},
      {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE 6"},
      {ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE 31"},
      {ERROR_NOT_SUPPORTED, "ERROR_NOT_SUPPORTED 50"},
      {ERROR_TIMEOUT, "ERROR_TIMEOUT 1460"},
      {4242, "4242"},
  };
  for (const Case& c : cases) EXPECT_EQ(win32ErrorText(c.error), c.text) << c.error;
}

TEST(FailureRecord, KeepsTheCodeOfTheLastFailureOnly) {
  FailureRecord record;
  EXPECT_EQ(record.lastCause(), "");
  EXPECT_EQ(record.noteWsaError(0), kStatusSuccess);
  EXPECT_EQ(record.lastCause(), "");  // a success is no cause
  EXPECT_EQ(record.noteWsaError(WSAETIMEDOUT), kStatusTimeout);
  EXPECT_EQ(record.lastCause(), "WSAETIMEDOUT 10060");
  EXPECT_EQ(record.noteWsaError(WSAECONNREFUSED), kStatusError);
  EXPECT_EQ(record.lastCause(), "WSAECONNREFUSED 10061");
  // a later success does not wipe the cause of the failure the run reports
  EXPECT_EQ(record.noteWsaError(0), kStatusSuccess);
  EXPECT_EQ(record.lastCause(), "WSAECONNREFUSED 10061");
  EXPECT_EQ(record.noteWin32Error(ERROR_NOT_FOUND, kStatusNoDevice), kStatusNoDevice);
  EXPECT_EQ(record.lastCause(), "ERROR_NOT_FOUND 1168");
}

// Stand-ins for the radio calls of bthprops.cpl: what the system shows,
// set by each case, and what the probe asked.
struct RadioWorld {
  bool radio = false;
  DWORD findError = ERROR_SUCCESS;
  BOOL connectable = TRUE;
  int connectableCalls = 0;
  HANDLE connectableRadio = INVALID_HANDLE_VALUE;
  int findCloses = 0;
};
RadioWorld world;

BluetoothApi standInApi() {
  BluetoothApi api;
  api.findFirstRadio = [](BLUETOOTH_FIND_RADIO_PARAMS* params, HANDLE* radio) -> HBLUETOOTH_RADIO_FIND {
    if (params == nullptr || params->dwSize != sizeof *params) {
      ::SetLastError(ERROR_REVISION_MISMATCH);
      return nullptr;
    }
    if (!world.radio) {
      ::SetLastError(world.findError);
      return nullptr;
    }
    // A real handle, so that the radio's owner can close it.
    *radio = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return reinterpret_cast<HBLUETOOTH_RADIO_FIND>(&world);
  };
  api.findRadioClose = [](HBLUETOOTH_RADIO_FIND) -> WINBOOL {
    ++world.findCloses;
    return TRUE;
  };
  api.isConnectable = [](HANDLE radio) -> WINBOOL {
    ++world.connectableCalls;
    world.connectableRadio = radio;
    return world.connectable;
  };
  return api;
}

TEST(RadioProbe, NoRadioAndARadioSwitchedOffAreBluetoothUnavailable) {
  struct Case {
    bool radio;
    DWORD findError;
    BOOL connectable;
    bool unavailable;
    const char* operation;
    IOReturn status;
    const char* cause;
  };
  const Case cases[] = {
      // a PC without an adapter
      {false, ERROR_NO_MORE_ITEMS, TRUE, true, "BluetoothFindFirstRadio", kStatusNoDevice, "ERROR_NO_MORE_ITEMS 259"},
      // a stack without the call (what the emulator gives)
      {false, ERROR_CALL_NOT_IMPLEMENTED, TRUE, true, "BluetoothFindFirstRadio", kStatusNoDevice,
       "ERROR_CALL_NOT_IMPLEMENTED 120"},
      // a radio switched off: it takes no connections
      {true, ERROR_SUCCESS, FALSE, true, "BluetoothIsConnectable", kStatusOffline, "off"},
      // a radio that is on
      {true, ERROR_SUCCESS, TRUE, false, "", kStatusSuccess, ""},
  };
  for (const Case& c : cases) {
    world = RadioWorld{};
    world.radio = c.radio;
    world.findError = c.findError;
    world.connectable = c.connectable;
    const RadioProbe probe = probeRadio(standInApi());
    SCOPED_TRACE(c.cause);
    EXPECT_EQ(probe.radio.has_value(), c.radio);
    if (c.radio) {
      EXPECT_NE(probe.radio->handle(), nullptr);
    }
    // The find is closed whenever one was opened.
    EXPECT_EQ(world.findCloses, c.radio ? 1 : 0);
    // Asked only with a radio: without one the call ends the process on a
    // system without Bluetooth. Asked for any radio.
    EXPECT_EQ(world.connectableCalls, c.radio ? 1 : 0);
    if (c.radio) {
      EXPECT_EQ(world.connectableRadio, nullptr);
    }
    ASSERT_EQ(probe.unavailable.has_value(), c.unavailable);
    if (!c.unavailable) continue;
    EXPECT_EQ(probe.unavailable->operation, c.operation);
    EXPECT_EQ(probe.unavailable->status, c.status);
    EXPECT_EQ(probe.unavailable->cause, c.cause);
  }
}

TEST(Permission, NamesFromTheRadio) {
  EXPECT_EQ(permissionName(authorizationFor(false, false)), "unknown");
  EXPECT_EQ(permissionName(authorizationFor(true, false)), "unknown");
  EXPECT_EQ(permissionName(authorizationFor(true, true)), "allowed");
}

TEST(WideText, RoundTripsAndReplacesLoneSurrogates) {
  EXPECT_EQ(os::utf8FromWide(L"\uD504\uB9B0\uD130"), "프린터");
  EXPECT_EQ(os::wideFromUtf8("프린터"), L"\uD504\uB9B0\uD130");
  // U+1F5A8 (printer) is a surrogate pair in UTF-16.
  EXPECT_EQ(os::utf8FromWide(L"\U0001F5A8"), "\xF0\x9F\x96\xA8");
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  EXPECT_EQ(os::utf8FromWide(lone), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(os::utf8FromWide(L""), "");
  EXPECT_EQ(os::wideFromUtf8(""), L"");
}

}  // namespace
}  // namespace vexlo::windows

namespace vexlo::windows {
namespace {

// The real platform on the system it runs on. Under the emulator, which
// has no radio, Bluetooth is unavailable at the radio; a PC with a radio
// that is on has nothing to show here.
TEST(WindowsPlatform, WithoutARadioBluetoothIsUnavailable) {
  WindowsPlatform platform;
  const std::optional<BluetoothUnavailable> unavailable = platform.bluetoothUnavailable();
  if (!unavailable) GTEST_SKIP() << "this system has a radio that is on";
  if (unavailable->operation == "BluetoothFindFirstRadio") {
    EXPECT_EQ(unavailable->status, kStatusNoDevice);
    // 259 on a PC without an adapter, 120 under the emulator
    EXPECT_TRUE(unavailable->cause == "ERROR_NO_MORE_ITEMS 259" || unavailable->cause == "ERROR_CALL_NOT_IMPLEMENTED 120")
        << unavailable->cause;
  } else {
    EXPECT_EQ(unavailable->status, kStatusUnsupported) << unavailable->operation;
  }
  // Asked again, the same answer, from the one probe.
  const std::optional<BluetoothUnavailable> again = platform.bluetoothUnavailable();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->operation, unavailable->operation);
  EXPECT_EQ(again->cause, unavailable->cause);
  // Nothing failed at a connection yet.
  EXPECT_EQ(platform.lastFailureCause(), "");
  std::printf("bluetoothUnavailable: %s 0x%08x (%s)\n", unavailable->operation.c_str(),
              static_cast<unsigned>(unavailable->status), unavailable->cause.c_str());
}

}  // namespace
}  // namespace vexlo::windows
