#include "bluetooth/bluez/child_nodes.h"

#include <cstddef>

namespace vexlo::bluez {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isPathElement(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The value of the name attribute within a tag's attribute text, or "" when
// it has none. Either quote is allowed, as in any XML.
std::string_view nameAttribute(std::string_view attributes) {
  std::size_t at = 0;
  while ((at = attributes.find("name", at)) != std::string_view::npos) {
    const bool starts = at > 0 && isSpace(attributes[at - 1]);
    std::size_t next = at + 4;
    at = next;
    if (!starts) continue;
    while (next < attributes.size() && isSpace(attributes[next])) ++next;
    if (next >= attributes.size() || attributes[next] != '=') continue;
    ++next;
    while (next < attributes.size() && isSpace(attributes[next])) ++next;
    if (next >= attributes.size() || (attributes[next] != '"' && attributes[next] != '\'')) return {};
    const std::size_t close = attributes.find(attributes[next], next + 1);
    if (close == std::string_view::npos) return {};
    return attributes.substr(next + 1, close - next - 1);
  }
  return {};
}

}  // namespace

std::vector<std::string_view> childNodeNames(std::string_view xml, std::size_t most) {
  std::vector<std::string_view> names;
  if (most == 0) return names;
  // How many <node> elements are open around the current position: the
  // root's children are the nodes that open at depth 1.
  int depth = 0;
  std::size_t at = 0;
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = xml.substr(at);
    if (rest.starts_with("<!--")) {
      const std::size_t end = xml.find("-->", at + 4);
      if (end == std::string_view::npos) break;
      at = end + 3;
      continue;
    }
    const std::size_t close = xml.find('>', at);
    if (close == std::string_view::npos) break;
    const std::string_view tag = xml.substr(at + 1, close - at - 1);
    at = close + 1;
    if (tag.starts_with("/node") && (tag.size() == 5 || isSpace(tag[5]))) {
      if (--depth <= 0) break;  // the root closed: nothing after it counts
      continue;
    }
    if (!tag.starts_with("node") || (tag.size() > 4 && !isSpace(tag[4]) && tag[4] != '/')) continue;
    const bool empty = tag.ends_with('/');
    if (depth == 1) {
      const std::string_view name = nameAttribute(tag.substr(4, tag.size() - 4 - (empty ? 1 : 0)));
      if (isPathElement(name)) names.push_back(name);
      if (names.size() == most) break;
    }
    if (!empty) ++depth;
    else if (depth == 0) break;  // an empty root has no children
  }
  return names;
}

}  // namespace vexlo::bluez
