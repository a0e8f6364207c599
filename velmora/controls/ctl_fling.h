// The speed of a drag at its release, from the last four moves, for the
// fling that carries the content on after the mouse lets go.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace velmora {

class TFlingSampler {
 public:
  explicit TFlingSampler(int32_t AStartTime = 0) : FLastTime(AStartTime) {}

  // A move by (ADeltaX, ADeltaY) pixels at ATime (ms). Moves within one
  // millisecond of the last sample give no speed and are not samples.
  void Move(float ADeltaX, float ADeltaY, int32_t ATime) {
    if (ATime == FLastTime) return;
    const float dt = float(ATime - FLastTime);
    std::move(FX + 1, FX + 4, FX);
    std::move(FY + 1, FY + 4, FY);
    FX[3] = ADeltaX / dt;
    FY[3] = ADeltaY / dt;
    FLastTime = ATime;
  }

  // The speed in pixels per ms at a release at ATime, each axis within 10:
  // none after a pause of more than 100 ms, as the hand had stopped.
  std::pair<float, float> Release(int32_t ATime) const {
    if (ATime - FLastTime > 100) return {0.0f, 0.0f};
    const float vx = (FX[0] + FX[1] + FX[2] + FX[3]) / 4, vy = (FY[0] + FY[1] + FY[2] + FY[3]) / 4;
    return {std::clamp(vx, -10.0f, 10.0f), std::clamp(vy, -10.0f, 10.0f)};
  }

 private:
  float FX[4] = {}, FY[4] = {};
  int32_t FLastTime;
};

}  // namespace velmora
