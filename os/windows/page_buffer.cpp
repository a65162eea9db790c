#include "os/page_buffer.h"

#include <windows.h>


// Windows gives large pages only to a process that holds a privilege a
// point-of-sale account seldom has, so the buffer is committed in ordinary
// pages; what counts here is that it is taken whole, once, and never
// zero-filled by the tool itself.
namespace vexlo::os {

std::optional<PageBuffer> PageBuffer::allocate(std::size_t size) {
  PageBuffer buffer;
  if (size == 0) return buffer;
  void* mapping = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapping == nullptr) return std::nullopt;
  buffer.mapping_ = mapping;
  buffer.mapped_ = size;
  buffer.data_ = static_cast<std::uint8_t*>(mapping);
  buffer.size_ = size;
  return buffer;
}

bool PageBuffer::grow(std::size_t size) { return growByCopy(size); }

void PageBuffer::release() {
  if (mapping_ != nullptr) ::VirtualFree(mapping_, 0, MEM_RELEASE);
  mapping_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace vexlo::os
