#include "VeMsxYJKTables.h"

#include <algorithm>
#include <array>
#include <limits>

#include "VeColor.h"

namespace {

std::array<double, 32> Linear5() {
  std::array<double, 32> l{};
  for (int v = 0; v < 32; ++v)
    l[size_t(v)] = Level31ToLinear(v);
  return l;
}

} // namespace

TVeYjkRangeTable::TVeYjkRangeTable(TVeYjkDecoder decoder, bool evenY, int bias)
    : FDecoder(decoder), FEvenY(evenY), FBias(bias), FEntries(32768, TVeYjkRangeEntry{}),
      FExact(32768, 0) {
  // Every triple, Y outermost: the first one found stands for its colour.
  for (int y = 0; y < 32; y += evenY ? 2 : 1)
    for (int j = -32; j < 32; ++j)
      for (int k = -32; k < 32; ++k) {
        const TVeYjkLevels c =
            decoder == TVeYjkDecoder::YJK ? VeDecodeYJK(y, j, k, bias) : VeDecodeYUV(y, j, k, bias);
        const size_t i = size_t(VeRGB555Index(c.R, c.G, c.B));
        TVeYjkRangeEntry& e = FEntries[i];
        if (!FExact[i]) {
          FExact[i] = 1;
          e = {int8_t(y), int8_t(j), int8_t(k), int8_t(j), int8_t(j), int8_t(k), int8_t(k), 0};
          continue;
        }
        e.JMin = int8_t(std::min<int>(e.JMin, j));
        e.JMax = int8_t(std::max<int>(e.JMax, j));
        e.KMin = int8_t(std::min<int>(e.KMin, k));
        e.KMax = int8_t(std::max<int>(e.KMax, k));
      }

  // The others take the ranges of their nearest exact colours (every one at the least
  // distance). Searched by green level in order of the green term, then by red level in
  // order of the red term, then outward in blue: a distance is at least the sum of its terms
  // so far, so each walk stops once that sum is past the best, and no tie is missed.
  const std::array<double, 32> lin = Linear5();
  std::array<std::array<double, 32>, 32> term[3];
  std::array<std::array<int, 32>, 32> order[2];
  const double weight[3] = {VeLumR, VeLumG, VeLumB};
  for (int c = 0; c < 3; ++c)
    for (int a = 0; a < 32; ++a) {
      for (int h = 0; h < 32; ++h) {
        const double d = lin[size_t(a)] - lin[size_t(h)];
        term[c][size_t(a)][size_t(h)] = weight[c] * d * d;
        if (c < 2) order[c][size_t(a)][size_t(h)] = h;
      }
      if (c < 2)
        std::stable_sort(order[c][size_t(a)].begin(), order[c][size_t(a)].end(), [&](int x, int y) {
          return term[c][size_t(a)][size_t(x)] < term[c][size_t(a)][size_t(y)];
        });
    }
  const auto& redTerm = term[0];
  const auto& greenTerm = term[1];
  const auto& blueTerm = term[2];
  // The exact colours' blue levels, ascending, per green and red level.
  std::array<std::array<std::vector<int>, 32>, 32> blues;
  for (int i = 0; i < 32768; ++i)
    if (FExact[size_t(i)]) blues[size_t((i >> 5) & 31)][size_t(i >> 10)].push_back(i & 31);
  std::vector<int> ties;
  for (int i = 0; i < 32768; ++i) {
    if (FExact[size_t(i)]) continue;
    const int r = i >> 10, g = (i >> 5) & 31, b = i & 31;
    double best = std::numeric_limits<double>::infinity();
    ties.clear();
    for (int h : order[1][size_t(g)]) {
      const double gt = greenTerm[size_t(g)][size_t(h)];
      if (gt > best) break;
      for (int q : order[0][size_t(r)]) {
        // The distance's first sum, as DeltaRGB adds it.
        const double rg = redTerm[size_t(r)][size_t(q)] + gt;
        if (rg > best) break;
        const std::vector<int>& list = blues[size_t(h)][size_t(q)];
        const int n = int(list.size());
        const int mid = int(std::lower_bound(list.begin(), list.end(), b) - list.begin());
        auto visit = [&](int bl) {
          const double d = rg + blueTerm[size_t(b)][size_t(bl)];
          if (d > best) return false;
          const int c = q << 10 | h << 5 | bl;
          if (d < best) {
            best = d;
            ties.assign(1, c);
          } else {
            ties.push_back(c);
          }
          return true;
        };
        for (int k = mid; k < n && visit(list[size_t(k)]); ++k) {
        }
        for (int k = mid - 1; k >= 0 && visit(list[size_t(k)]); --k) {
        }
      }
    }
    // The lowest index stands for the colour; the ranges are the union over all ties.
    std::sort(ties.begin(), ties.end());
    TVeYjkRangeEntry e = FEntries[size_t(ties.front())];
    for (int c : ties) {
      const TVeYjkRangeEntry& o = FEntries[size_t(c)];
      e.JMin = std::min(e.JMin, o.JMin);
      e.JMax = std::max(e.JMax, o.JMax);
      e.KMin = std::min(e.KMin, o.KMin);
      e.KMax = std::max(e.KMax, o.KMax);
    }
    FEntries[size_t(i)] = e;
  }
}

int TVeYjkRangeTable::ExactCount() const {
  return int(std::count(FExact.begin(), FExact.end(), uint8_t(1)));
}

const TVeYjkRangeTable& VeMsxYJKTable() {
  static const TVeYjkRangeTable table(TVeYjkDecoder::YJK, false);
  return table;
}
