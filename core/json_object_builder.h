#pragma once
// Fills a JSON object member by member in linear time. ordered_json looks every key up by a
// linear scan, so an object of n members costs n * n / 2 comparisons to build; a damaged state
// file of 80,000 members would stall the program for seconds.
#include <cstddef>
#include <string>
#include <unordered_map>

#include "core/json_file.h"

namespace varnok {

class JsonObjectBuilder {
 public:
  // `object` must hold an object; its present members are kept and found like new ones.
  explicit JsonObjectBuilder(ordered_json& object)
      : members_(static_cast<Container&>(object.get_ref<ordered_json::object_t&>())) {}

  // The value of member `key`, appended as null when the object lacks it. A repeated key keeps
  // its first place and takes the value last assigned, like a Python dict.
  ordered_json& slot(const std::string& key) { return slot(std::string(key)); }
  ordered_json& slot(std::string&& key) {
    if (index_.empty() && members_.size() < kScanLimit) {
      for (auto& member : members_) {
        if (member.first == key) return member.second;
      }
    } else {
      if (index_.empty()) {
        for (std::size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].first, i);
      }
      const auto found = index_.find(key);
      if (found != index_.end()) return members_[found->second].second;
      index_.emplace(key, members_.size());
    }
    members_.emplace_back(std::move(key), nullptr);
    return members_.back().second;
  }

 private:
  // The member vector under the ordered map: appending there skips the map's own linear search.
  using Container = ordered_json::object_t::Container;
  // Small objects (nearly all of them) are scanned; an index pays off only for large ones.
  static constexpr std::size_t kScanLimit = 32;

  Container& members_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Sets every member of `from` on the object `into` (first place, last value), in linear time.
inline void set_members(ordered_json& into, const ordered_json& from) {
  JsonObjectBuilder builder(into);
  for (auto it = from.begin(); it != from.end(); ++it) builder.slot(it.key()) = it.value();
}
// The same, taking the values over.
inline void set_members(ordered_json& into, ordered_json&& from) {
  JsonObjectBuilder builder(into);
  for (auto it = from.begin(); it != from.end(); ++it) builder.slot(it.key()) = std::move(it.value());
}

}  // namespace varnok
