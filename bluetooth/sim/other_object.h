// Something in a platform list that is neither a device nor a service
// record: what a world's {"notADevice": true} and "notARecord" stand for.
#pragma once

#include "bluetooth/platform.h"

namespace vexlo::sim {

class OtherObject : public PlatformObject {};

}  // namespace vexlo::sim
