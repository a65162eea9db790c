// One owning reference to an Objective-C object, held from C++.
//
// Under ARC a member of Objective-C pointer type is already a strong
// reference; the holder adds what ARC does not say: it cannot be copied, so
// every object the backend keeps has exactly one C++ owner and its lifetime
// can be read from that owner. Included by .mm files only.
#pragma once

#if !__has_feature(objc_arc)
#error "The macOS backend is built with -fobjc-arc: without it nothing here keeps its object alive."
#endif

#include <utility>

#include "bluetooth/macos/frameworks.h"

namespace vexlo::macos {

// Pointer is an Objective-C object pointer type, e.g. IOBluetoothDevice* or id.
template <typename Pointer>
class ObjcHandle {
 public:
  ObjcHandle() = default;
  explicit ObjcHandle(Pointer object) : object_(object) {}
  ObjcHandle(const ObjcHandle&) = delete;
  ObjcHandle& operator=(const ObjcHandle&) = delete;
  ObjcHandle(ObjcHandle&& other) noexcept : object_(std::exchange(other.object_, nil)) {}
  ObjcHandle& operator=(ObjcHandle&& other) noexcept {
    object_ = std::exchange(other.object_, nil);
    return *this;
  }
  ~ObjcHandle() = default;  // ARC releases object_.

  Pointer get() const { return object_; }

 private:
  Pointer object_ = nil;
};

}  // namespace vexlo::macos
