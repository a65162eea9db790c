// Each paired device once, whatever the framework's list repeats.
//
// +[IOBluetoothDevice pairedDevices] has been seen to hold one device twice,
// as two objects with the same address. `list` shows a device once: the
// first element with an address stays where it is; when a later one with
// the same address says it is paired and the kept one does not, the later
// one takes the kept one's place. Addresses are compared as the address
// parser reads them (case and separator do not matter); a text it does not
// read is compared as it is. Elements without an address (not devices, or
// devices that give none) are kept as they are: there is nothing to compare.
//
// Plain C++, so that the rule is tested on any machine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::macos {

struct PairedElement {
  // The element's address text; nothing for an element that has none.
  std::optional<std::string> address;
  bool paired = false;
};

// The indices of the elements to show, in the order to show them.
std::vector<std::size_t> pairedOnce(const std::vector<PairedElement>& elements);

}  // namespace vexlo::macos
