// Bytes received from a socket, held in one block that is filled in place
// and never zeroed first: a large D-Bus answer (a megabyte for a thousand
// devices) is written once, by the kernel, and read where it lies.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace vexlo::bluez {

class ReceiveBuffer {
 public:
  std::string_view bytes() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }

  // Room for at least `total` bytes in all, keeping those held; false when
  // the memory cannot be had (a bus may announce up to 128 MiB).
  bool reserve(std::size_t total) {
    if (total <= capacity_) return true;
    std::unique_ptr<char[]> larger(new (std::nothrow) char[total]);  // left uninitialised on purpose
    if (!larger) return false;
    if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_);
    data_ = std::move(larger);
    capacity_ = total;
    return true;
  }
  // Where the next bytes go, and how many fit there.
  char* tail() { return data_.get() + size_; }
  std::size_t room() const { return capacity_ - size_; }
  // `count` bytes were written at tail().
  void grew(std::size_t count) { size_ += count; }
  // Drops the first `count` bytes.
  void consume(std::size_t count) {
    std::memmove(data_.get(), data_.get() + count, size_ - count);
    size_ -= count;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vexlo::bluez
