// What a page buffer does the same on every system; taking and giving back
// the pages (allocate, release) is in the system's own file.
#include "os/page_buffer.h"

#include <algorithm>
#include <utility>

namespace vexlo::os {

PageBuffer::~PageBuffer() { release(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool PageBuffer::growByCopy(std::size_t size) {
  if (size <= size_) {
    shrink(size);
    return true;
  }
  std::optional<PageBuffer> larger = allocate(size);
  if (!larger) return false;
  if (size_ != 0) std::copy_n(data_, size_, larger->data_);
  *this = std::move(*larger);
  return true;
}

}  // namespace vexlo::os
