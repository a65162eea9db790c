// The world vexlo-btprint-sim runs in when no world file is named: a receipt
// printer, a headset and a label printer that knows no records yet. The same
// text is examples/worlds/default.json.
#pragma once

#include <string_view>

namespace vexlo::sim {

extern const std::string_view kDefaultWorldJson;

}  // namespace vexlo::sim
