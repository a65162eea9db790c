// D-Bus messages on the wire: the one kind the tool sends (a method call)
// and the header of the ones it receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::bluez {

inline constexpr std::uint8_t kMethodReturn = 2;
inline constexpr std::uint8_t kErrorReply = 3;
inline constexpr std::uint8_t kSignal = 4;
// The largest message D-Bus allows.
inline constexpr std::size_t kLongestMessage = std::size_t{128} << 20;

struct MethodCall {
  constexpr MethodCall(std::string_view toDestination, std::string_view toPath, std::string_view toInterface,
                       std::string_view toMember, bool withoutAutoStart = false,
                       std::optional<std::string_view> withString = std::nullopt,
                       std::string_view withSignature = {}, std::string_view withBody = {})
      : destination(toDestination),
        path(toPath),
        interface(toInterface),
        member(toMember),
        noAutoStart(withoutAutoStart),
        stringArgument(withString),
        signature(withSignature),
        body(withBody) {}

  std::string_view destination;
  std::string_view path;
  std::string_view interface;
  std::string_view member;
  // Asks the bus not to start the destination when it is not running.
  bool noAutoStart = false;
  // The call's one argument, a string ('s'); none: no body, or the body
  // below.
  std::optional<std::string_view> stringArgument;
  // A body marshalled by DbusWriter and its signature, when there is no
  // stringArgument.
  std::string_view signature;
  std::string_view body;
};

// The bytes of the call, little-endian, with the given serial (not 0).
std::string marshalMethodCall(const MethodCall& call, std::uint32_t serial);

// How many bytes the message that starts data takes, once its first 16
// bytes are there; 0 while fewer are; nothing when they are no message
// header or claim more than kLongestMessage.
std::optional<std::size_t> messageLength(std::string_view data);

struct ReceivedMessage {
  std::uint8_t type = 0;
  bool bigEndian = false;
  std::uint32_t replySerial = 0;  // 0: none
  // For a signal: where it comes from and what it is.
  std::string_view path;
  std::string_view interface;
  std::string_view member;
  std::string_view errorName;
  std::string_view signature;
  std::size_t bodyOffset = 0;  // within the message
};

// The header of one whole message (messageLength() bytes); nothing when it
// cannot be read.
std::optional<ReceivedMessage> readMessageHeader(std::string_view message);

}  // namespace vexlo::bluez
