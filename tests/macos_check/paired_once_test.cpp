// `list` on macOS shows each paired device once: the framework's list can
// repeat a device, as two objects with one address.
#include <gtest/gtest.h>

#include "bluetooth/macos/paired_once.h"

namespace vexlo::macos {
namespace {

struct OnceCase {
  const char* what;
  std::vector<PairedElement> elements;
  // Positions in elements, listed in row order. Two objects with one address can be told apart by
  // position alone.
  std::vector<std::size_t> shown;
};

// Paired is the default, so cases that give only addresses test repeats alone; the flag is written
// out where it decides which object stays.
PairedElement device(const char* address, bool paired = true) { return {std::string(address), paired}; }
PairedElement noAddress() { return {std::nullopt, false}; }

// A later paired object takes over the row of the unpaired one it replaces, so rows keep the order
// of first sight: elements 0 (unpaired), 1 and 2 (paired, with the address of 0) give {2, 1}, not
// {1, 2}. Unreadable text is compared with its case, so "WEIRD" stays beside "weird".
const OnceCase kCases[] = {
    {"nothing", {}, {}},
    {"no repeats", {device("00-11-22-33-44-55"), device("00-11-22-33-44-66")}, {0, 1}},
    {"a repeat: the first stays",
     {device("00-11-22-33-44-55"), device("00-11-22-33-44-66"), device("00-11-22-33-44-55")},
     {0, 1}},
    {"a repeat in another spelling", {device("00-11-22-aa-bb-cc"), device("00:11:22:AA:BB:CC")}, {0}},
    {"three of one", {device("00-11-22-33-44-55"), device("00-11-22-33-44-55"), device("00-11-22-33-44-55")}, {0}},
    {"the one that says paired takes the first one's place",
     {device("00-11-22-33-44-55", false), device("00-11-22-33-44-66"), device("00-11-22-33-44-55", true)},
     {2, 1}},
    {"neither says paired: the first",
     {device("00-11-22-33-44-55", false), device("00-11-22-33-44-55", false)},
     {0}},
    {"both say paired: the first", {device("00-11-22-33-44-55"), device("00-11-22-33-44-55")}, {0}},
    {"the first paired one stays, a later paired one does not replace it",
     {device("00-11-22-33-44-55", false), device("00-11-22-33-44-55", true), device("00-11-22-33-44-55", true)},
     {1}},
    {"elements without an address are all kept, in place",
     {noAddress(), device("00-11-22-33-44-55"), noAddress(), device("00-11-22-33-44-55")},
     {0, 1, 2}},
    {"a text the parser does not read is compared as it is",
     {device("weird"), device("weird"), device("WEIRD")},
     {0, 2}},
};

TEST(MacosPairedOnce, Table) {
  // Comparing whole vectors checks row order as well as which elements stay.
  for (const OnceCase& c : kCases) EXPECT_EQ(pairedOnce(c.elements), c.shown) << c.what;
}

}  // namespace
}  // namespace vexlo::macos
