// A large block of bytes taken straight from the system in whole pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vexlo::os {

// Bytes that are not initialised, taken from the system in whole pages and
// given back when the buffer goes. Where the system offers it, a buffer of
// some megabytes is backed by large pages: filling it then costs a few page
// faults instead of one for every small page, which for a large print file
// was most of the cost of reading it. Movable, not copyable.
class PageBuffer {
 public:
  PageBuffer() = default;
  // size bytes, or nothing when the system cannot give them (the address
  // space the process may use is smaller, say). A size of 0 gives an empty
  // buffer.
  static std::optional<PageBuffer> allocate(std::size_t size);

  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Keeps only the first size bytes; a larger size changes nothing.
  void shrink(std::size_t size) {
    if (size < size_) size_ = size;
  }
  // Makes the buffer size bytes long, keeping its bytes; what is added is
  // not initialised, and data() may change. Where the system can move pages
  // (Linux), they are moved, not copied, so growing a buffer step by step
  // costs its final size and never that twice. false, with the buffer as it
  // was, when the system cannot give the memory; a smaller size is shrink().
  bool grow(std::size_t size);

 private:
  void release();
  // grow() by taking a new buffer and copying into it.
  bool growByCopy(std::size_t size);

  void* mapping_ = nullptr;  // what the system gave, and its length
  std::size_t mapped_ = 0;
  std::uint8_t* data_ = nullptr;  // the buffer inside it
  std::size_t size_ = 0;
};

}  // namespace vexlo::os
