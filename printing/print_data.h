// The print file's bytes, held once for the whole run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vexlo {

// Leaves new elements uninitialised: the buffer is sized to the file and then
// filled by read(), so zero-filling it first would only touch every page one
// more time (for a large file, about half of the tool's own CPU).
template <class T>
class UninitializedAllocator : public std::allocator<T> {
 public:
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PrintData = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

}  // namespace vexlo
