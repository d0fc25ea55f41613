#pragma once
// The few splices that turn one list into another when little changed between them (one entry
// added, removed, replaced or moved), so that a view or a store can update those entries instead
// of starting over. Each splice applies to the list as the splices before it left it: at `at`,
// `removed` entries go and `inserted` entries of the new list, from its index `from`, come in.
#include <QList>
#include <cstddef>

namespace varnok {

struct ListSplice {
  qsizetype at = 0;
  qsizetype removed = 0;
  qsizetype from = 0;
  qsizetype inserted = 0;
  bool operator==(const ListSplice&) const = default;
};

// Empty when the lists are equal. One entry moved to another place gives a removal and an
// insertion; any other difference one splice over the stretch between the common start and end.
template <typename T, typename Equal>
QList<ListSplice> list_splices(const QList<T>& before, const QList<T>& after, Equal equal) {
  const qsizetype n = before.size();
  const qsizetype m = after.size();
  qsizetype p = 0;
  while (p < n && p < m && equal(before[p], after[p])) ++p;
  qsizetype s = 0;
  while (s < n - p && s < m - p && equal(before[n - 1 - s], after[m - 1 - s])) ++s;
  const qsizetype a = n - s - p;  // the differing stretch of `before`
  const qsizetype b = m - s - p;  // and of `after`
  if (a == 0 && b == 0) return {};
  if (a == b && a > 1) {
    auto same = [&](qsizetype i, qsizetype j, qsizetype count) {
      for (qsizetype k = 0; k < count; ++k)
        if (!equal(before[i + k], after[j + k])) return false;
      return true;
    };
    // The first entry of the stretch went to its end, or the last to its start.
    if (same(p + 1, p, a - 1))
      return {ListSplice{.at = p, .removed = 1, .from = 0, .inserted = 0},
              ListSplice{.at = p + a - 1, .removed = 0, .from = p + a - 1, .inserted = 1}};
    if (same(p, p + 1, a - 1))
      return {ListSplice{.at = p + a - 1, .removed = 1, .from = 0, .inserted = 0},
              ListSplice{.at = p, .removed = 0, .from = p, .inserted = 1}};
  }
  return {ListSplice{.at = p, .removed = a, .from = p, .inserted = b}};
}

template <typename T>
QList<ListSplice> list_splices(const QList<T>& before, const QList<T>& after) {
  return list_splices(before, after, [](const T& x, const T& y) { return x == y; });
}

}  // namespace varnok
