// A result dictionary: what one run reports on its single output line.
//
// Values are of four kinds only: boolean, signed 64-bit integer, string and
// array of dictionaries. Keys are kept in byte order, which is the order the
// JSON line writes them in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vexlo {

class Result;

using Value = std::variant<bool, std::int64_t, std::string, std::vector<Result>>;

class Result {
 public:
  using Members = std::map<std::string, Value, std::less<>>;

  Result() = default;
  Result(std::initializer_list<Members::value_type> members) : members_(members) {}

  // Sets a member, replacing any value already under the key.
  void set(std::string key, Value value) { members_.insert_or_assign(std::move(key), std::move(value)); }
  void set(std::string key, const char* text) { set(std::move(key), Value(std::string(text))); }

  const Members& members() const { return members_; }

 private:
  Members members_;
};

}  // namespace vexlo
