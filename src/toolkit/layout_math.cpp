// How a vertical or horizontal layout shares its length among its children.
#include "toolkit/layout_math.h"

#include <cstddef>

std::vector<int> DistributeLength(const std::vector<AxisItem>& items, int available) {
  std::vector<int> lengths(items.size(), 0);
  std::vector<bool> settled(items.size(), false);
  int remaining = available;
  int flexible = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    remaining -= items[i].before + items[i].after;
    if (items[i].fixed > 0) {
      lengths[i] = items[i].fixed;
      settled[i] = true;
      remaining -= items[i].fixed;
    } else {
      ++flexible;
    }
  }
  // Settle flexible items whose minimum exceeds the equal share until every share fits.
  bool changed = true;
  while (flexible > 0 && changed) {
    changed = false;
    const int share = remaining > 0 ? remaining / flexible : 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (settled[i] || items[i].minimum <= share) continue;
      lengths[i] = items[i].minimum;
      settled[i] = true;
      remaining -= items[i].minimum;
      --flexible;
      changed = true;
    }
  }
  if (flexible == 0) return lengths;
  const int share = remaining > 0 ? remaining / flexible : 0;
  int rest = remaining > 0 ? remaining - share * flexible : 0;
  for (std::size_t i = items.size(); i-- > 0;) {
    if (settled[i]) continue;
    lengths[i] = share + rest;
    rest = 0;
  }
  return lengths;
}
