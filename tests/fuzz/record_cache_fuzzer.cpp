// libFuzzer target: a file in bluetoothd's record cache, read as a run reads
// it: from a cache folder of the fuzzer's own, through the size bound, into
// records, and the two facts the tool takes from each.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bluetooth/bluez/record_cache.h"
#include "bluetooth/sdp/record.h"

namespace {

using namespace vexlo;

const address::DeviceAddress kAdapter{{0x00, 0x01, 0x02, 0x03, 0x04, 0x05}};
const address::DeviceAddress kDevice{{0x66, 0x22, 0x7d, 0xa1, 0xb2, 0xc3}};

std::string gStorage;

void removeStorage() {
  const std::string adapter = gStorage + "/00:01:02:03:04:05";
  std::remove((adapter + "/cache/66:22:7D:A1:B2:C3").c_str());
  ::rmdir((adapter + "/cache").c_str());
  ::rmdir(adapter.c_str());
  ::rmdir(gStorage.c_str());
}

// <storage>/00:01:02:03:04:05/cache, made once and removed at exit.
const std::string& storage() {
  if (gStorage.empty()) {
    std::string made = (std::filesystem::temp_directory_path() / "vexlo-cache-fuzz-XXXXXX").string();
    if (::mkdtemp(made.data()) == nullptr) std::abort();
    const std::string adapter = made + "/00:01:02:03:04:05";
    if (::mkdir(adapter.c_str(), 0700) != 0 || ::mkdir((adapter + "/cache").c_str(), 0700) != 0) std::abort();
    gStorage = made;
    std::atexit(removeStorage);
  }
  return gStorage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = storage() + "/00:01:02:03:04:05/cache/66:22:7D:A1:B2:C3";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  bluez::RecordCache cache(storage());
  const auto records = cache.records(kAdapter, kDevice);
  // A file within the bound is always read; one beyond it never is.
  if ((size <= bluez::kLargestCacheFile) != records.has_value()) __builtin_trap();
  if (records) {
    const auto serialPort = sdp::uuidFromShort(0x1101);
    for (const sdp::Record& record : *records) {
      (void)sdp::rfcommChannel(record);
      (void)sdp::hasServiceClass(record, serialPort);
    }
  }
  return 0;
}
