// Address texts as the tool shows and hands them on, whatever the text: the
// form the caller typed made into the lookup's form, a device's address made
// into the form results show, and the hex digits both are made of.
#pragma once

#include <string>
#include <string_view>

namespace vexlo::address {

// The value of a hex digit of either case, -1 for any other character.
int hexDigitValue(char c);
inline bool isHexDigit(char c) { return hexDigitValue(c) >= 0; }

// The address as the lookup takes it: ":" made "-", ASCII lower case; every
// other character as it is.
std::string normalizedAddress(std::string_view typed);

// The address as results show it: "-" made ":", ASCII upper case; every
// other character as it is.
std::string prettyAddress(std::string_view text);

}  // namespace vexlo::address
