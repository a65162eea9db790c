/*
 * Success stays success even when connectedAfter is false; the flag only turns failures around.
 */
#include "bluetooth/macos/connection_result.h"

namespace vexlo::macos {

IOReturn connectionResult(IOReturn status, bool connectedAfter) {
  if (status != kStatusSuccess && connectedAfter) return kStatusSuccess;
  return status;
}

}  // namespace vexlo::macos
