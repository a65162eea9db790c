// The child objects an Introspect answer names: the <node name="..."/>
// elements directly inside its root <node>. Only that much of the XML is
// read; interfaces, and anything nested deeper, are passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vexlo::bluez {

// The children's names, relative to the object introspected, in the order
// given. A name that is not one element of an object path ([A-Za-z0-9_]+)
// is left out, so that every name returned can be appended to a path as it
// is. Text that is cut short or not well formed yields the children read
// before the fault. At most `most` names are taken; reading stops there.
std::vector<std::string_view> childNodeNames(std::string_view xml, std::size_t most = SIZE_MAX);

}  // namespace vexlo::bluez
