// Reading an a{sv} of properties, shared by every reader of bluetoothd's
// objects and signals.
#pragma once

#include <string>
#include <string_view>

#include "bluetooth/bluez/dbus_reader.h"

namespace vexlo::bluez {

// Walks one a{sv}. For each entry, `property` is given the name, the
// variant's contents signature and a reader at the value; it reads the
// values it knows. A value it does not know, or cannot read, is passed over
// and its property left out. False when an entry cannot be framed at all.
template <typename Property>
bool readProperties(DbusReader properties, Property property) {
  while (!properties.atEnd()) {
    std::string_view name;
    std::string_view contents;
    if (!properties.align(8) || !properties.string(&name) || !properties.signature(&contents)) return false;
    DbusReader value = properties;
    // The name is only compared with the names it knows, so it needs no
    // check of its own.
    property(name, contents, value);
    if (!properties.skipOne(contents)) return false;
  }
  return true;
}

// A string or object path value ('s' or 'o' as type) that is valid text.
inline bool readText(DbusReader& reader, std::string_view contents, char type, std::string* out) {
  std::string_view text;
  if (contents.size() != 1 || contents[0] != type || !reader.string(&text) || !isDbusUtf8(text)) return false;
  *out = std::string(text);
  return true;
}

}  // namespace vexlo::bluez
