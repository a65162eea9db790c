// The children an Introspect answer names, which is how the tool finds
// bluetoothd's adapters without its devices: in the forms the two kinds of
// server write (the XML a C library writes, with its doctype and
// `<node name="hci0"/>`, and the one a Python mock rewrites with
// ElementTree, `<node name="hci0" />`), and what it must not take for a child.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "bluetooth/bluez/child_nodes.h"

namespace vexlo::bluez {
namespace {

using Names = std::vector<std::string_view>;

TEST(Introspection, TheRootsChildrenAndNothingElse) {
  struct Case {
    const char* what;
    std::string_view xml;
    Names children;
  };
  const Case cases[] = {
      {"as a C library writes it",
       "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
       "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
       "<node><interface name=\"org.bluez.AgentManager1\"><method name=\"RegisterAgent\">"
       "<arg name=\"agent\" type=\"o\" direction=\"in\"/></method></interface>"
       "<node name=\"hci0\"/><node name=\"hci1\"/></node>",
       {"hci0", "hci1"}},
      {"as ElementTree writes it, the root named, a space before the slash",
       "<node name=\"/org/bluez\"><interface name=\"org.freedesktop.DBus.Properties\">"
       "<method name=\"GetAll\"><arg direction=\"in\" type=\"s\" name=\"interface_name\" /></method>"
       "</interface>\n  <node name=\"hci0\" />\n</node>",
       {"hci0"}},
      {"no adapter", "<node><interface name=\"org.bluez.AgentManager1\"></interface></node>", {}},
      {"an empty root", "<node/>", {}},
      {"a child written open and closed, with its own child",
       "<node><node name='hci0'><node name=\"dev_66_22\"/></node><node name = \"hci1\"></node></node>",
       {"hci0", "hci1"}},
      {"a comment that looks like a node",
       "<node><!-- <node name=\"hci9\"/> --><node name=\"hci0\"/></node>", {"hci0"}},
      {"names that are no path element are left out",
       "<node><node name=\"\"/><node name=\"a/b\"/><node name=\"..\"/><node name=\"h&amp;\"/>"
       "<node title=\"x\"/><node name=\"hci2\"/></node>",
       {"hci2"}},
      {"other attributes ending in name are not the name",
       "<node><node rename=\"x\" name=\"hci0\"/></node>", {"hci0"}},
      {"tags that only start like node are no node",
       "<node><nodes name=\"hci7\"/><node name=\"hci0\"/></node>", {"hci0"}},
      {"cut short inside a tag keeps what came before", "<node><node name=\"hci0\"/><node name=\"hc", {"hci0"}},
      {"nothing after the root closes counts", "<node></node><node name=\"hci0\"/>", {}},
      {"no XML at all", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(childNodeNames(c.xml), c.children) << c.what;
}

TEST(Introspection, TakesNoMoreThanItIsAskedFor) {
  const std::string_view xml = "<node><node name=\"a\"/><node name=\"b/\"/><node name=\"c\"/><node name=\"d\"/></node>";
  EXPECT_EQ(childNodeNames(xml, 2), (Names{"a", "c"}));
  EXPECT_EQ(childNodeNames(xml, 3), (Names{"a", "c", "d"}));
  EXPECT_EQ(childNodeNames(xml, 0), Names{});
}

}  // namespace
}  // namespace vexlo::bluez
