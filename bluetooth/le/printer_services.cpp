/*
 * Searches kPrinterServices by exact text, so an upper-case or shortened UUID finds nothing, and
 * joins its service UUIDs for display.
 */
#include "bluetooth/le/printer_services.h"

namespace vexlo {

const PrinterService* printerService(std::string_view uuid) {
  for (const PrinterService& entry : kPrinterServices) {
    if (entry.service == uuid) return &entry;
  }
  return nullptr;
}

std::string printerServiceList() {
  std::string list;
  for (const PrinterService& entry : kPrinterServices) {
    if (!list.empty()) list += ", ";
    list += entry.service;
  }
  return list;
}

}  // namespace vexlo
