// Bluetooth address texts as the simulated stack reads them: six pairs of
// hexadecimal digits, in any case, joined all by "-" or all by ":".
#pragma once

#include <string>
#include <string_view>

namespace vexlo::sim {

bool isWellFormedAddress(std::string_view text);

// The twelve digits of an address text in lower case, separators dropped;
// any text, well-formed or not, so that world addresses compare too.
std::string addressDigits(std::string_view text);

// A well-formed address lower-cased with "-" between the pairs: how the
// stack spells the address of a device it does not know.
std::string canonicalAddress(std::string_view text);

}  // namespace vexlo::sim
