// A result dictionary: what one run reports on its single output line.
//
// Values are of five kinds only: boolean, signed 64-bit integer, string,
// array of dictionaries and array of strings. Keys are kept in byte order, which is the order the
// JSON line writes them in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vexlo {

class Result;

using Value = std::variant<bool, std::int64_t, std::string, std::vector<Result>, std::vector<std::string>>;

class Result {
 public:
  // A handful of members in one sorted block: a tree of separately
  // allocated nodes per member cost more than anything else in a listing of
  // many devices.
  using Members = std::vector<std::pair<std::string, Value>>;

  Result() = default;
  // As a map is built from a list: of a key given twice, the first stays.
  Result(std::initializer_list<Members::value_type> members) {
    members_.reserve(members.size());
    for (const auto& [key, value] : members) {
      const auto at = lowerBound(key);
      if (at == members_.end() || at->first != key) members_.emplace(at, key, value);
    }
  }

  // Sets a member, replacing any value already under the key.
  void set(std::string key, Value value) {
    const auto at = lowerBound(key);
    if (at != members_.end() && at->first == key) {
      at->second = std::move(value);
    } else {
      members_.emplace(at, std::move(key), std::move(value));
    }
  }
  void set(std::string key, const char* text) { set(std::move(key), Value(std::string(text))); }

  // Room for this many members, for a caller that knows how many it sets.
  void reserve(std::size_t count) { members_.reserve(count); }

  const Members& members() const { return members_; }

 private:
  Members::iterator lowerBound(const std::string& key) {
    return std::lower_bound(members_.begin(), members_.end(), key,
                            [](const Members::value_type& member, const std::string& k) { return member.first < k; });
  }

  Members members_;
};

}  // namespace vexlo
