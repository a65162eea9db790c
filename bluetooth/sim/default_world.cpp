/*
 * Holds the built-in world as JSON text, with times in milliseconds.
 */
#include "bluetooth/sim/default_world.h"

namespace vexlo::sim {

// The header's extern declaration gives this constant external linkage; without that include, a
// const at namespace scope would be visible in this file only. The view stays valid for the whole
// run, as it points at a string literal.
const std::string_view kDefaultWorldJson = R"json({
  "authorization": 3,
  "devices": [
    {
      "name": "Receipt Printer",
      "address": "00-11-22-aa-bb-cc",
      "classMajor": 6,
      "classMinor": 32,
      "sppRecord": {"status": 0, "channel": 1},
      "rfcomm": {"mtu": 990},
      "printer": {"statusReply": [18], "replyAfterMs": 30},
      "costMs": {"openConnection": 900, "openRFCOMMChannelSync": 200, "writeSync": 11}
    },
    {
      "name": "Headset",
      "address": "00-11-22-aa-bb-01",
      "classMajor": 4,
      "classMinor": 1
    },
    {
      "name": "Label Printer",
      "address": "00-11-22-aa-bb-02",
      "classMajor": 6,
      "classMinor": 32,
      "sppRecord": null,
      "services": null,
      "sdpQuery": {"completeAfterMs": 100}
    }
  ]
}
)json";

}  // namespace vexlo::sim
