#pragma once
// A small map that keeps its keys in insertion order, for JSON objects whose key order is kept
// when they are written back (a replaced value keeps its key's place).
#include <QString>
#include <QStringList>
#include <initializer_list>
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
    for (auto& e : entries_) {
      if (e.first == key) {
        e.second = std::move(value);
        return;
      }
    }
    entries_.emplace_back(key, std::move(value));
  }
  bool remove(const QString& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.erase(it);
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
  bool operator==(const OrderedMap& other) const = default;

 private:
  const V* find(const QString& key) const {
    for (const auto& e : entries_) {
      if (e.first == key) return &e.second;
    }
    return nullptr;
  }
  std::vector<Entry> entries_;
};

}  // namespace varnok
