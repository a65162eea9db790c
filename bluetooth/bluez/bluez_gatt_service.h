// A GATT service as bluetoothd's object shows it, with its
// characteristics in the order of their object paths (the handles').
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bluetooth/bluez/bluez_gatt_characteristic.h"
#include "bluetooth/le_central.h"

namespace vexlo::bluez {

class BluezGattService : public GattService {
 public:
  BluezGattService(std::string path, std::string uuid) : path_(std::move(path)), uuid_(std::move(uuid)) {}

  std::string uuid() override { return uuid_; }
  std::vector<GattCharacteristic*> characteristics() override {
    std::vector<GattCharacteristic*> list;
    for (const auto& characteristic : characteristics_) list.push_back(characteristic.get());
    return list;
  }
  const std::string& path() const { return path_; }
  void add(std::unique_ptr<BluezGattCharacteristic> characteristic) {
    characteristics_.push_back(std::move(characteristic));
  }
  const std::vector<std::unique_ptr<BluezGattCharacteristic>>& held() const { return characteristics_; }

 private:
  std::string path_;
  std::string uuid_;
  std::vector<std::unique_ptr<BluezGattCharacteristic>> characteristics_;
};

}  // namespace vexlo::bluez
