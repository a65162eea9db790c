/*
 * Builds method calls as little-endian bytes and reads the headers of messages in either byte
 * order. A call is written front to back, and the length of its header fields is patched in once
 * they are written. On the way in, messageLength() tells how many bytes to gather, and
 * readMessageHeader() repeats that check on the whole message before walking its fields with a
 * DbusReader. The views it returns point into the caller's bytes, which must outlive them.
 */
#include "bluetooth/bluez/dbus_message.h"

#include "bluetooth/bluez/dbus_reader.h"

namespace vexlo::bluez {
namespace {

constexpr std::uint8_t kMethodCallType = 1;
constexpr std::uint8_t kNoAutoStartFlag = 0x2;
constexpr std::uint8_t kProtocolVersion = 1;
constexpr std::size_t kFixedHeader = 16;  // 12 bytes, then the fields' array length

enum HeaderField : std::uint8_t {
  kPath = 1,
  kInterface = 2,
  kMember = 3,
  kErrorName = 4,
  kReplySerial = 5,
  kDestination = 6,
  kSignature = 8,
};

void pad(std::string& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back('\0');
}

void putUint32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xffu));
}

// Each field is a struct of a code and a variant, hence the 8-byte start and the one-letter
// signature with its own length and NUL. Those four bytes leave the text's length on a 4-byte
// boundary without more padding. Empty text omits the field.
void putField(std::string& out, HeaderField code, char type, std::string_view text) {
  if (text.empty()) return;
  pad(out, 8);
  out.push_back(static_cast<char>(code));
  out.push_back('\1');
  out.push_back(type);
  out.push_back('\0');
  putUint32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
  out.push_back('\0');
}

// Takes the most significant byte first in both orders: little-endian 05 01 00 00 starts from the
// last byte and gives 0x105. The caller must have checked that four bytes are there.
std::uint32_t wordAt(std::string_view data, std::size_t offset, bool bigEndian) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const auto b = static_cast<std::uint8_t>(data[offset + static_cast<std::size_t>(bigEndian ? i : 3 - i)]);
    value = (value << 8) | b;
  }
  return value;
}

}  // namespace

std::string marshalMethodCall(const MethodCall& call, std::uint32_t serial) {
  std::string out;
  out.push_back('l');
  out.push_back(static_cast<char>(kMethodCallType));
  out.push_back(static_cast<char>(call.noAutoStart ? kNoAutoStartFlag : 0));
  out.push_back(static_cast<char>(kProtocolVersion));
  std::string body;
  std::string_view signature = call.signature;
  // A stringArgument wins over the call's own signature and body, which are then ignored.
  if (call.stringArgument) {
    putUint32(body, static_cast<std::uint32_t>(call.stringArgument->size()));
    body.append(*call.stringArgument);
    body.push_back('\0');
    signature = "s";
  } else {
    body = call.body;
  }
  putUint32(out, static_cast<std::uint32_t>(body.size()));
  putUint32(out, serial);
  putUint32(out, 0);  // the fields' length, filled in below
  putField(out, kPath, 'o', call.path);
  putField(out, kInterface, 's', call.interface);
  putField(out, kMember, 's', call.member);
  putField(out, kDestination, 's', call.destination);
  if (!signature.empty()) {
    pad(out, 8);
    // A signature's length is one byte, not a word.
    out.append({static_cast<char>(kSignature), '\1', 'g', '\0', static_cast<char>(signature.size())});
    out.append(signature);
    out.push_back('\0');
  }
  // Measured before the final padding, which this length must not count: 61 bytes of fields end at
  // 77, and the body starts at 80.
  const auto fields = static_cast<std::uint32_t>(out.size() - kFixedHeader);
  for (int i = 0; i < 4; ++i) out[12 + static_cast<std::size_t>(i)] = static_cast<char>((fields >> (8 * i)) & 0xffu);
  pad(out, 8);
  out += body;
  return out;
}

std::optional<std::size_t> messageLength(std::string_view data) {
  if (data.size() < kFixedHeader) return std::size_t{0};
  if (data[0] != 'l' && data[0] != 'B') return std::nullopt;
  const bool bigEndian = data[0] == 'B';
  if (static_cast<std::uint8_t>(data[3]) != kProtocolVersion) return std::nullopt;
  const std::size_t body = wordAt(data, 4, bigEndian);
  const std::size_t fields = wordAt(data, 12, bigEndian);
  // Both are bounded before they are added, so the sums below cannot wrap even with a 32-bit
  // size_t.
  if (body > kLongestMessage || fields > kLongestMessage) return std::nullopt;
  // For 61 bytes of fields this is 84 / 8 * 8 = 80; a 5-byte body then makes the message 85 long.
  const std::size_t header = (kFixedHeader + fields + 7) / 8 * 8;
  if (header + body > kLongestMessage) return std::nullopt;
  return header + body;
}

std::optional<ReceivedMessage> readMessageHeader(std::string_view message) {
  const std::optional<std::size_t> length = messageLength(message);
  if (!length || *length == 0 || *length != message.size()) return std::nullopt;
  ReceivedMessage received;
  received.bigEndian = message[0] == 'B';
  received.type = static_cast<std::uint8_t>(message[1]);
  const std::size_t body = wordAt(message, 4, received.bigEndian);
  const std::size_t fieldsEnd = kFixedHeader + wordAt(message, 12, received.bigEndian);
  DbusReader fields(message, received.bigEndian, kFixedHeader, fieldsEnd);
  while (!fields.atEnd()) {
    std::uint8_t code = 0;
    std::string_view type;
    if (!fields.align(8) || !fields.byte(&code) || !fields.signature(&type)) return std::nullopt;
    bool read = false;
    // A known code with an unexpected type falls to skipOne(), so its member stays unset and the
    // message is still read.
    if (code == kReplySerial && type == "u") {
      read = fields.uint32(&received.replySerial);
    } else if (code == kPath && type == "o") {
      read = fields.string(&received.path);
    } else if (code == kInterface && type == "s") {
      read = fields.string(&received.interface);
    } else if (code == kMember && type == "s") {
      read = fields.string(&received.member);
    } else if (code == kErrorName && type == "s") {
      read = fields.string(&received.errorName);
    } else if (code == kSignature && type == "g") {
      read = fields.signature(&received.signature);
    } else {
      read = fields.skipOne(type);
    }
    if (!read) return std::nullopt;
  }
  // The size has matched messageLength(), so this lands on the padded end of the fields.
  received.bodyOffset = message.size() - body;
  if ((received.bodyOffset + 7) / 8 * 8 != received.bodyOffset || received.bodyOffset < fieldsEnd) return std::nullopt;
  return received;
}

}  // namespace vexlo::bluez
