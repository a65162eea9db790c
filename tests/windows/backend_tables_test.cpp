// The Windows backend's fixed answers: the class split, the address forms,
// the device description, the WSA status table, the permission mapping and
// the UTF-16 conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bluetooth/address/device_address.h"
#include "bluetooth/permission.h"
#include "bluetooth/sockets/device_class.h"
#include "bluetooth/status.h"
#include "bluetooth/windows/bluetooth_address.h"
#include "bluetooth/windows/device_search.h"
#include "bluetooth/windows/permission_mapping.h"
#include "bluetooth/windows/win32_headers.h"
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

TEST(DescribeDevice, PairedMeansRememberedOrAuthenticated) {
  struct Case {
    BOOL remembered, authenticated;
    bool paired;
  };
  for (const Case c : {Case{FALSE, FALSE, false}, Case{TRUE, FALSE, true}, Case{FALSE, TRUE, true},
                       Case{TRUE, TRUE, true}}) {
    BLUETOOTH_DEVICE_INFO info = infoNamed(L"p");
    info.fRemembered = c.remembered;
    info.fAuthenticated = c.authenticated;
    EXPECT_EQ(describeDevice(info).paired, c.paired) << c.remembered << c.authenticated;
  }
}

TEST(DescribeDevice, NameThatFillsTheArrayHasNoTerminator) {
  const std::wstring full(BLUETOOTH_MAX_NAME_SIZE, L'x');
  EXPECT_EQ(describeDevice(infoNamed(full)).name, std::string(BLUETOOTH_MAX_NAME_SIZE, 'x'));
  EXPECT_EQ(describeDevice(infoNamed(L"")).name, "");
}

TEST(WsaStatus, MicrosoftsBluetoothConnectErrors) {
  struct Case {
    int error;
    IOReturn status;
  };
  const Case cases[] = {
      {0, kStatusSuccess},
      {WSAETIMEDOUT, kStatusTimeout},         // page timeout
      {WSAEHOSTDOWN, kStatusNotFound},        // DM: nothing on that channel
      {WSASERVICE_NOT_FOUND, kStatusNotFound},
      {WSAENETUNREACH, kStatusNoDevice},
      {WSAEACCES, kStatusNotPrivileged},
      {WSAEADDRNOTAVAIL, kStatusBadArgument},
      {WSAEADDRINUSE, kStatusBusy},
      {WSAEISCONN, kStatusBusy},
      {WSAEDISCON, kStatusNotOpen},
      {WSAECONNRESET, kStatusNotOpen},
      {WSAESHUTDOWN, kStatusNotOpen},
      {WSAECONNABORTED, kStatusNotOpen},
      {WSAENETDOWN, kStatusOffline},
      {WSAEINVAL, kStatusOffline},            // Plug and Play event
      {WSAENOBUFS, kStatusNoMemory},
      {WSAEAFNOSUPPORT, kStatusUnsupported},  // no Bluetooth stack
      {WSAEMFILE, kStatusNoResources},
      // not in the Bluetooth table: no meaning is guessed for them
      {WSAECONNREFUSED, kStatusError},
      {WSAEHOSTUNREACH, kStatusError},
      {WSANOTINITIALISED, kStatusError},
      {-5, kStatusError},
  };
  for (const Case& c : cases) EXPECT_EQ(statusForWsaError(c.error), c.status) << c.error;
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
