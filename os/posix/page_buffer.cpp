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

bool PageBuffer::grow(std::size_t size) {
#ifdef MREMAP_MAYMOVE
  if (mapping_ == nullptr || size <= size_) return growByCopy(size);
  if (size > SIZE_MAX - 2 * kLargePage) return false;
  // mremap() moves one mapping only: the untouched room for the alignment
  // before and after a large buffer is given back first, as madvise() made
  // the buffer a mapping of its own.
  auto* base = static_cast<std::uint8_t*>(mapping_);
  if (data_ != base) {
    ::munmap(base, static_cast<std::size_t>(data_ - base));
    mapped_ -= static_cast<std::size_t>(data_ - base);
    mapping_ = data_;
  }
  const std::size_t kept = roundUp(size_, kLargePage);
  if (mapped_ > kept) {
    ::munmap(data_ + kept, mapped_ - kept);
    mapped_ = kept;
  }
  // The pages move to the new place (or stay and the mapping grows); none
  // is copied.
  void* moved = ::mremap(mapping_, mapped_, size, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  mapping_ = moved;
  mapped_ = size;
  data_ = static_cast<std::uint8_t*>(moved);
  size_ = size;
#ifdef MADV_HUGEPAGE
  if (size >= kLargePage) ::madvise(moved, size, MADV_HUGEPAGE);
#endif
  return true;
#else
  return growByCopy(size);
#endif
}

void PageBuffer::release() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
  mapping_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace vexlo::os
