// Qt's side of painting a view at evenly spaced scroll positions.
#pragma once

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QScrollBar>
#include <cstdint>

namespace bench {

// Moves the view's vertical scroll bar to Positions evenly spaced values
// from 0 towards its maximum and renders the view into Image at each.
inline void RenderAtScrollPositions(QAbstractScrollArea& View, QImage& Image, int Positions) {
  QScrollBar* bar = View.verticalScrollBar();
  for (int k = 0; k < Positions; ++k) {
    bar->setValue(static_cast<int>(int64_t(bar->maximum()) * k / Positions));
    View.render(&Image);
    benchmark::DoNotOptimize(Image.pixel(Image.width() / 2, Image.height() / 2));
  }
}

}  // namespace bench
