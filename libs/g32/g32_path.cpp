/*
 * Records path commands as a flat array of entries and replays them into a command sink. MoveTo,
 * LineTo, CurveTo and Close go through Append, which grows the array and keeps the bounds, the
 * current point and the open-subpath flag in step. Write walks the entries in order and joins
 * three curve entries into one call. The Bezier helpers at the end use no path state.
 */
#include "libs/g32/g32_path.h"

#include <algorithm>

#include "libs/g32/g32_assert.h"

namespace g32 {

void TPath::Clear(bool FreeMemory) {
  FCount = 0;
  FBoundingBox = {0, 0, -1, -1};
  InSubpath = false;
  if (FreeMemory) TPathEntryDynArray().swap(Entries);
}

void TPath::Reserve(int32_t NewCapacity) {
  if (NewCapacity > Capacity()) Entries.resize(static_cast<size_t>(NewCapacity));
}

void TPath::Append(TPathCode Code, const TFloatPoint& Pt) {
  if (FCount >= Capacity()) {
    const int32_t cap = Capacity();
    // Capacity runs 16, 32 and so on up to 512, then grows by 1024 at a time, so 512 becomes 1536.
    Entries.resize(static_cast<size_t>(cap <= 7 ? 16 : cap > 511 ? cap + 1024 : cap * 2));
  }
  if (Code == pcClose) {
    InSubpath = false;
    // The bounds need no update here, since the move that set the start point already counted it.
    LastPoint = SubpathStart;
  } else {
    if (Code == pcMoveTo) {
      SubpathStart = Pt;
      InSubpath = true;
    }
    LastPoint = Pt;
    if (FCount == 0) {
      FBoundingBox = {Pt.X, Pt.Y, Pt.X, Pt.Y};
    } else {
      FBoundingBox.Left = std::min(FBoundingBox.Left, Pt.X);
      FBoundingBox.Top = std::min(FBoundingBox.Top, Pt.Y);
      FBoundingBox.Right = std::max(FBoundingBox.Right, Pt.X);
      FBoundingBox.Bottom = std::max(FBoundingBox.Bottom, Pt.Y);
    }
  }
  Entries[FCount++] = {Code, Pt};
}

void TPath::MoveTo(const TFloatPoint& Pt) { Append(pcMoveTo, Pt); }

void TPath::LineTo(const TFloatPoint& Pt) {
  if (InSubpath) Append(pcLineTo, Pt);
}

void TPath::CurveTo(const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& Pt) {
  if (!InSubpath) return;
  Append(pcCurveTo, C1);
  Append(pcCurveTo, C2);
  Append(pcCurveTo, Pt);
}

void TPath::Close() {
  if (InSubpath) Append(pcClose, SubpathStart);
}

void TPath::Shift(float DX, float DY) {
  for (int32_t i = 0; i < FCount; ++i) Entries[i].Pt = Entries[i].Pt + TFloatPoint(DX, DY);
  if (FCount > 0) {
    FBoundingBox = {FBoundingBox.Left + DX, FBoundingBox.Top + DY, FBoundingBox.Right + DX, FBoundingBox.Bottom + DY};
  }
  SubpathStart = SubpathStart + TFloatPoint(DX, DY);
  LastPoint = LastPoint + TFloatPoint(DX, DY);
}

// A negative number removes nothing. After the path is emptied this way, the next move starts the
// bounds afresh, because Append tests FCount.
void TPath::Remove(int32_t NumEntries) { FCount -= std::clamp(NumEntries, 0, FCount); }

void TPath::Write(TPathCommandAcceptor& PCA) const {
  if (FCount == 0) return;
  for (int32_t i = 0; i < FCount; ++i) {
    const TPathEntry& e = Entries[i];
    switch (e.Code) {
      case pcMoveTo: PCA.MoveTo(e.Pt); break;
      case pcLineTo: PCA.LineTo(e.Pt); break;
      case pcClose: PCA.Close(); break;
      case pcCurveTo:
        G32_ASSERT(i + 2 < FCount && Entries[i + 1].Code == pcCurveTo && Entries[i + 2].Code == pcCurveTo);
        PCA.CurveTo(e.Pt, Entries[i + 1].Pt, Entries[i + 2].Pt);
        // The loop's own increment passes the first of the three entries.
        i += 2;
        break;
    }
  }
  if (Entries[FCount - 1].Code != pcClose) PCA.Done();
}

TFloatPoint BezierPoint(const TFloatPoint& P0, const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3,
                        float T) {
  const float s = 1.0f - T;
  const TFloatPoint a = s * P0 + T * P1, b = s * P1 + T * P2, c = s * P2 + T * P3;
  const TFloatPoint d = s * a + T * b, e = s * b + T * c;
  return s * d + T * e;
}

// X values 0, 0, 1, 1 give 0, 0, 0.25, 0.5, 0.75, 1, 1. Q must not overlap P, because P[1] is read
// again after Q[1] is written.
void BezierSplit(const TFloatPoint* P, TFloatPoint* Q) {
  Q[0] = P[0];
  Q[1] = (P[0] + P[1]) * 0.5f;
  Q[5] = (P[2] + P[3]) * 0.5f;
  const TFloatPoint m = (P[1] + P[2]) * 0.5f;
  Q[2] = (Q[1] + m) * 0.5f;
  Q[4] = (m + Q[5]) * 0.5f;
  Q[3] = (Q[2] + Q[4]) * 0.5f;
  Q[6] = P[3];
}

}  // namespace g32
