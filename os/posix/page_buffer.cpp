#include "os/page_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace vexlo::os {
namespace {

// The large page of the common systems (x86-64, arm64 with 4 KiB pages). A
// buffer of at least this size starts on such a boundary, so that whole
// large pages can back it.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t roundUp(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

std::optional<PageBuffer> PageBuffer::allocate(std::size_t size) {
  PageBuffer buffer;
  if (size == 0) return buffer;
  const bool large = size >= kLargePage;
  // Room for the alignment: the part before the boundary stays untouched,
  // so it costs address space only.
  if (size > SIZE_MAX - 2 * kLargePage) return std::nullopt;
  const std::size_t mapped = large ? roundUp(size, kLargePage) + kLargePage : size;
  void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return std::nullopt;
  buffer.mapping_ = mapping;
  buffer.mapped_ = mapped;
  auto* start = static_cast<std::uint8_t*>(mapping);
  if (large) {
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    start += roundUp(address, kLargePage) - address;
#ifdef MADV_HUGEPAGE
    // Only a hint: where large pages are off or short, small ones back it.
    ::madvise(start, roundUp(size, kLargePage), MADV_HUGEPAGE);
#endif
  }
  buffer.data_ = start;
  buffer.size_ = size;
  return buffer;
}

void PageBuffer::release() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
  mapping_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace vexlo::os
