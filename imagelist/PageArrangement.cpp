#include "imagelist/PageArrangement.h"

#include <algorithm>

namespace {

QList<bool> marks(int count, const QList<int>& pages) {
  QList<bool> marked(std::max(count, 0), false);
  for (int page : pages)
    if (page >= 0 && page < count) marked[page] = true;
  return marked;
}

QList<int> identity(int count) {
  QList<int> order;
  for (int page = 0; page < count; ++page) order << page;
  return order;
}

}  // namespace

QList<int> pagesMovedByOne(int count, const QList<int>& selected, int step) {
  const QList<bool> chosen = marks(count, selected);
  QList<int> order = identity(count);
  // Each selected page changes places with an unselected neighbour on its
  // way; one that finds a selected page there (a block already at the end)
  // stays, and so does the rest of its block.
  if (step < 0) {
    for (int at = 1; at < count; ++at)
      if (chosen[order[at]] && !chosen[order[at - 1]]) std::swap(order[at], order[at - 1]);
  } else {
    for (int at = count - 2; at >= 0; --at)
      if (chosen[order[at]] && !chosen[order[at + 1]]) std::swap(order[at], order[at + 1]);
  }
  return order;
}

QList<int> pagesDropped(int count, const QList<int>& moved, int before) {
  const QList<bool> chosen = marks(count, moved);
  QList<int> order;
  QList<int> block;
  for (int page = 0; page < count; ++page) (chosen[page] ? block : order) << page;
  // The place is that of the first page at or after `before` that stays.
  int at = 0;
  while (at < order.size() && order[at] < before) ++at;
  for (int k = 0; k < block.size(); ++k) order.insert(at + k, block[k]);
  return order;
}

QList<int> pagesKept(int count, const QList<int>& removed) {
  const QList<bool> gone = marks(count, removed);
  QList<int> order;
  for (int page = 0; page < count; ++page)
    if (!gone[page]) order << page;
  return order;
}

QList<int> positionsIn(const QList<int>& order, const QList<int>& pages) {
  QList<int> positions;
  for (int at = 0; at < order.size(); ++at)
    if (pages.contains(order[at])) positions << at;
  return positions;
}

bool isUnchangedOrder(const QList<int>& order) { return order == identity(int(order.size())); }
