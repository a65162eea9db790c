// A GATT characteristic as bluetoothd's object shows it: its object path,
// UUID and the properties its Flags declare.
#pragma once

#include <string>
#include <utility>

#include "bluetooth/le_central.h"

namespace vexlo::bluez {

class BluezGattCharacteristic : public GattCharacteristic {
 public:
  BluezGattCharacteristic(std::string path, std::string uuid, GattProperties properties)
      : path_(std::move(path)), uuid_(std::move(uuid)), properties_(properties) {}

  std::string uuid() override { return uuid_; }
  GattProperties properties() override { return properties_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string uuid_;
  GattProperties properties_;
};

}  // namespace vexlo::bluez
