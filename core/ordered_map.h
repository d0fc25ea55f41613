#pragma once
// A small map that keeps its keys in insertion order, for JSON objects whose key order is kept
// when they are written back (a replaced value keeps its key's place).
#include <QHash>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <cstddef>
#include <utility>
#include <vector>

namespace varnok {

template <typename V>
class OrderedMap {
 public:
  using Entry = std::pair<QString, V>;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) insert(e.first, e.second);
  }

  bool contains(const QString& key) const { return find(key) != nullptr; }
  V value(const QString& key, const V& fallback = V()) const {
    const V* v = find(key);
    return v ? *v : fallback;
  }
  // Replaces the value in place, or appends the key.
  void insert(const QString& key, V value) {
    if (V* v = find(key)) {
      *v = std::move(value);
      return;
    }
    entries_.emplace_back(key, std::move(value));
    if (!index_.isEmpty()) {
      index_.insert(key, entries_.size() - 1);
    } else if (entries_.size() >= kScanLimit) {
      reindex();
    }
  }
  bool remove(const QString& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.erase(it);
        index_.clear();  // positions moved
        if (entries_.size() >= kScanLimit) reindex();
        return true;
      }
    }
    return false;
  }
  QStringList keys() const {
    QStringList out;
    for (const auto& e : entries_) out.append(e.first);
    return out;
  }
  qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
  bool isEmpty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }

 private:
  // Small maps are scanned; a large one (a damaged file can hold tens of thousands of keys)
  // gets a hash index, so building it stays linear.
  static constexpr std::size_t kScanLimit = 32;

  const V* find(const QString& key) const {
    if (index_.isEmpty()) {
      for (const auto& e : entries_) {
        if (e.first == key) return &e.second;
      }
      return nullptr;
    }
    const auto it = index_.constFind(key);
    return it == index_.constEnd() ? nullptr : &entries_[*it].second;
  }
  V* find(const QString& key) { return const_cast<V*>(std::as_const(*this).find(key)); }
  void reindex() {
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.insert(entries_[i].first, i);
  }

  std::vector<Entry> entries_;
  QHash<QString, std::size_t> index_;  // key -> position, kept once the map is large
};

}  // namespace varnok
