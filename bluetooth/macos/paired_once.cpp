/*
 * Walks the elements once and returns indices into the caller's vector. A map from address key to
 * slot in the result lets a later duplicate overwrite an earlier index in place.
 */
#include "bluetooth/macos/paired_once.h"

#include <map>

#include "bluetooth/address/device_address.h"

namespace vexlo::macos {
namespace {

// The text two spellings of one address share.
std::string addressKey(const std::string& text) {
  if (const auto parsed = address::parseDeviceAddress(text)) return address::dashedLowerText(*parsed);
  return text;
}

}  // namespace

std::vector<std::size_t> pairedOnce(const std::vector<PairedElement>& elements) {
  std::vector<std::size_t> kept;
  kept.reserve(elements.size());
  // Address key -> its place in kept.
  std::map<std::string, std::size_t> placeOf;
  for (std::size_t index = 0; index < elements.size(); ++index) {
    const PairedElement& element = elements[index];
    if (!element.address) {
      kept.push_back(index);
      continue;
    }
    // try_emplace leaves an existing entry alone, so place stays the slot of the first element
    // with this key. For unpaired A, B, paired A, kept goes from {0, 1} to {2, 1}.
    const auto [place, isNew] = placeOf.try_emplace(addressKey(*element.address), kept.size());
    if (isNew) {
      kept.push_back(index);
    } else if (element.paired && !elements[kept[place->second]].paired) {
      kept[place->second] = index;
    }
  }
  return kept;
}

}  // namespace vexlo::macos
