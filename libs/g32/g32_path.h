// Vector paths: the command sink that paths, the rasterizer and the stroker
// share, a path container that records commands in single precision, and
// the cubic Bezier helpers used by the rasterizer and the stroker.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/g32/g32_types.h"

namespace g32 {

enum TPathCode : uint8_t { pcMoveTo = 0, pcLineTo = 1, pcClose = 2, pcCurveTo = 3 };

// A cubic occupies three consecutive pcCurveTo entries (control 1, control 2,
// end); a pcClose entry carries the start point of the subpath it closes.
struct TPathEntry {
  TPathCode Code = pcMoveTo;
  TFloatPoint Pt;
};
using TPathEntryDynArray = std::vector<TPathEntry>;

class TPathCommandAcceptor {
 public:
  virtual ~TPathCommandAcceptor() = default;
  virtual void MoveTo(const TFloatPoint& Pt) = 0;
  virtual void LineTo(const TFloatPoint& Pt) = 0;
  virtual void CurveTo(const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& Pt) = 0;
  virtual void Close() = 0;
  // The last command of a replay that does not end with a close.
  virtual void Done() {}
};

class TPath : public TPathCommandAcceptor {
 public:
  TPath() = default;

  // FreeMemory also releases the entry array; otherwise its capacity stays.
  void Clear(bool FreeMemory = false);
  void Reserve(int32_t NewCapacity);

  // Lines and curves without an open subpath, and a close without one, are
  // ignored, so a recorded path always starts with a move.
  void MoveTo(const TFloatPoint& Pt) override;
  void MoveTo(float X, float Y) { MoveTo(TFloatPoint(X, Y)); }
  void LineTo(const TFloatPoint& Pt) override;
  void LineTo(float X, float Y) { LineTo(TFloatPoint(X, Y)); }
  void CurveTo(const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& Pt) override;
  void Close() override;

  // Moves every stored point; the bounds and the subpath state follow.
  void Shift(float DX, float DY);
  // Drops the last entries (never more than there are); the bounds stay.
  void Remove(int32_t NumEntries);
  // Replays the commands; Done follows unless the path ends with a close.
  void Write(TPathCommandAcceptor& PCA) const;

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(Entries.size()); }
  // (0, 0, -1, -1) when empty; control points included.
  const TFloatRect& BoundingBox() const { return FBoundingBox; }
  const TPathEntry& Entry(int32_t Index) const { return Entries[Index]; }

  TFloatPoint SubpathStart;
  TFloatPoint LastPoint;
  bool InSubpath = false;

 private:
  void Append(TPathCode Code, const TFloatPoint& Pt);

  TFloatRect FBoundingBox{0, 0, -1, -1};
  int32_t FCount = 0;
  TPathEntryDynArray Entries;  // its length is the capacity
};

// Point at parameter T by de Casteljau, single precision.
TFloatPoint BezierPoint(const TFloatPoint& P0, const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3,
                        float T);
// Halves P[0..3] at t = 0.5 into Q[0..6]; Q[3] is the midpoint.
void BezierSplit(const TFloatPoint* P, TFloatPoint* Q);

}  // namespace g32
