// The GATT service layouts of the receipt printers that take ESC/POS over
// Bluetooth Low Energy, in one table: the order is the order a print looks
// for them in. docs/le.md shows the same table.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vexlo {

struct PrinterService {
  std::string_view service;
  // The characteristic the print data is written to.
  std::string_view write;
  // The characteristics the printer answers on, the first preferred; an
  // empty second one is none.
  std::array<std::string_view, 2> notify;
};

// UUIDs in lower-case 128-bit text, as the platform hands them over.
inline constexpr std::array<PrinterService, 4> kPrinterServices{{
    {"000018f0-0000-1000-8000-00805f9b34fb",
     "00002af1-0000-1000-8000-00805f9b34fb",
     {"00002af0-0000-1000-8000-00805f9b34fb", ""}},
    {"e7810a71-73ae-499d-8c15-faa9aef0c3f2",
     "bef8d6c9-9c21-4c9e-b632-bd58c1009f9f",
     {"bef8d6c9-9c21-4c9e-b632-bd58c1009f9f", ""}},
    {"49535343-fe7d-4ae5-8fa9-9fafd205e455",
     "49535343-8841-43f4-a8d4-ecbe34729bb3",
     {"49535343-1e4d-4bd9-ba61-23c647249616", ""}},
    {"0000ff00-0000-1000-8000-00805f9b34fb",
     "0000ff02-0000-1000-8000-00805f9b34fb",
     {"0000ff01-0000-1000-8000-00805f9b34fb", "0000ff03-0000-1000-8000-00805f9b34fb"}},
}};

// The table's entry for a service UUID, or null.
const PrinterService* printerService(std::string_view uuid);

// The table's services, comma-separated, for details.
std::string printerServiceList();

}  // namespace vexlo
