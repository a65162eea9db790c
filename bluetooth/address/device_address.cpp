/*
 * Turns address text into six bytes and back; the two output forms share one routine and differ
 * only in separator and digit table. Parsing accepts either separator, even both in one text, so
 * parsing and then printing gives a uniform form.
 */
#include "bluetooth/address/device_address.h"

#include "bluetooth/address/address_text.h"

namespace vexlo::address {
namespace {

std::string joined(const DeviceAddress& address, char separator, const char* digits) {
  std::string text;
  for (std::size_t i = 0; i < address.bytes.size(); ++i) {
    if (i != 0) text += separator;
    text += digits[address.bytes[i] >> 4];
    text += digits[address.bytes[i] & 0xF];
  }
  return text;
}

}  // namespace

std::optional<DeviceAddress> parseDeviceAddress(std::string_view text) {
  // "xx" and five times ":xx": 17 characters exactly.
  if (text.size() != 17) return std::nullopt;
  DeviceAddress address;
  for (std::size_t i = 0; i < address.bytes.size(); ++i) {
    // A pair and its separator take three characters: for i = 2 the digits are at 6 and 7, the
    // separator before them at 5.
    const std::size_t at = i * 3;
    if (i != 0 && text[at - 1] != ':' && text[at - 1] != '-') return std::nullopt;
    const int high = hexDigitValue(text[at]);
    const int low = hexDigitValue(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The digits "7d" give 7 * 16 + 13 = 125.
    address.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return address;
}

std::string dashedLowerText(const DeviceAddress& address) { return joined(address, '-', "0123456789abcdef"); }

std::string colonUpperText(const DeviceAddress& address) { return joined(address, ':', "0123456789ABCDEF"); }

}  // namespace vexlo::address
