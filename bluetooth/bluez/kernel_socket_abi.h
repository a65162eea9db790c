// The Linux kernel's Bluetooth socket addresses, declared here so the tool
// builds without any Bluetooth development library. These layouts are the
// kernel's user-space interface and do not change.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "bluetooth/address/device_address.h"

namespace vexlo::bluez {

inline constexpr int kProtocolL2cap = 0;
inline constexpr int kProtocolRfcomm = 3;

// The PSM on which every device's SDP server listens.
inline constexpr std::uint16_t kSdpPsm = 1;

// A device address as the kernel stores it: the bytes in reverse order of
// the text, the last pair of "66:22:7D:A1:B2:C3" first.
struct KernelAddress {
  std::array<std::uint8_t, 6> bytes{};
};

struct L2capSocketAddress {
  sa_family_t family = AF_BLUETOOTH;
  std::uint16_t psmLittleEndian = 0;
  KernelAddress address;
  std::uint16_t cidLittleEndian = 0;
  std::uint8_t addressType = 0;  // 0: BR/EDR
};

struct RfcommSocketAddress {
  sa_family_t family = AF_BLUETOOTH;
  KernelAddress address;
  std::uint8_t channel = 0;
};

static_assert(sizeof(KernelAddress) == 6);

inline KernelAddress kernelAddress(const address::DeviceAddress& address) {
  KernelAddress kernel;
  for (std::size_t i = 0; i < address.bytes.size(); ++i) kernel.bytes[i] = address.bytes[address.bytes.size() - 1 - i];
  return kernel;
}
static_assert(offsetof(L2capSocketAddress, psmLittleEndian) == 2);
static_assert(offsetof(L2capSocketAddress, address) == 4);
static_assert(offsetof(L2capSocketAddress, cidLittleEndian) == 10);
static_assert(offsetof(L2capSocketAddress, addressType) == 12);
static_assert(sizeof(L2capSocketAddress) == 14);
static_assert(offsetof(RfcommSocketAddress, address) == 2);
static_assert(offsetof(RfcommSocketAddress, channel) == 8);
static_assert(sizeof(RfcommSocketAddress) == 10);

}  // namespace vexlo::bluez
