#pragma once

#include <vector>

#include "KivoUI/Charts/AppLineChart.hpp"

namespace kivo::kivo_ui::test {

// One point a day from 7 March 2024 (UTC), with the values given.
inline std::vector<AppLineChartPoint> series(const std::vector<double>& values) {
  std::vector<AppLineChartPoint> points;
  for (std::size_t i = 0; i < values.size(); ++i)
    points.emplace_back(ChartDate::fromTimeIntervalSince1970(1709769600.0 + 86400.0 * double(i)), values[i]);
  return points;
}

}  // namespace kivo::kivo_ui::test
