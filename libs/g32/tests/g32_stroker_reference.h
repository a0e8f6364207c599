// The path stroker as it was while it recorded its second side in a path
// of its own: kept as the reference whose outline, command for command, the
// stroker's randomised equality test compares the stroker's with.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "libs/g32/g32_assert.h"
#include "libs/g32/g32_path.h"
#include "libs/g32/g32_stroker.h"
#include "libs/g32/g32_types.h"

namespace g32test {

using namespace g32;

// Strokes a path into an outline. The destination gets the side at P - w * N as segments arrive,
// while FRevPath collects the side at P + w * N. An open subpath is finished as end cap, second
// side replayed backwards, start cap; a closed one becomes two rings. Each segment must leave both
// sides at the offsets of its own end point, since the next Join and the replay carry on from
// there.
class TReferenceStroker : public TPathCommandAcceptor {
 public:
  explicit TReferenceStroker(TPathCommandAcceptor* ADestination);

  void MoveTo(const TFloatPoint& Pt) override;
  void LineTo(const TFloatPoint& Pt) override;
  void CurveTo(const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& Pt) override;
  void Close() override;
  void Done() override;

  void SetLineWidth(float Value);
  void SetMiterLimit(float Value);

  TLineCap StartLineCap = lcButt;
  TLineCap EndLineCap = lcButt;
  TLineJoin LineJoin = ljBevel;

 private:
  void StartSubpath(const TFloatPoint& N);
  void Join(const TFloatPoint& P, const TFloatPoint& N1, const TFloatPoint& N2);
  void Cap(TLineCap Kind, const TFloatPoint& P, const TFloatPoint& N);
  void Arc(const TFloatPoint& P, float Scale, const TFloatPoint& A, const TFloatPoint& B, TPathCommandAcceptor& To);
  void OffsetCurve(const TFloatPoint& P0, const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& P3,
                   int32_t Depth);
  void ReplayReversed();
  void FinishOpen();

  TPathCommandAcceptor* FDestination;
  float FLineWidth = 1.0f;
  float FMiterLimit = 2.0f;
  std::unique_ptr<TPath> FRevPath;
  // Derived from the width and kept at 1e-6 or more; the geometry reads this and not FLineWidth.
  float HalfLineWidth = 0.5f;
  float MiterLimitSquared = 4.0f;
  TFloatPoint CurrentPoint, CurrentNormal, SubpathStartPoint, SubpathStartNormal;
  // 0: no subpath open; 1: MoveTo seen but nothing with a length yet; 2: both sides begun.
  int32_t Status = 0;
};

inline float RefStrokeDot(const TFloatPoint& A, const TFloatPoint& B) { return A.X * B.X + A.Y * B.Y; }
inline float RefStrokeCross(const TFloatPoint& A, const TFloatPoint& B) { return A.X * B.Y - A.Y * B.X; }

// The unit normal (-dy, dx) / length; false for a direction without length.
inline bool RefStrokeNormal(const TFloatPoint& D, TFloatPoint& N) {
  const float len2 = D.X * D.X + D.Y * D.Y;
  // Written as a negated test so that NaN is refused too. N keeps its old value on failure, which
  // CurveTo relies on for its fallbacks.
  if (!(len2 > 1e-12f)) return false;
  const float len = std::sqrt(len2);
  N = {-D.Y / len, D.X / len};
  return true;
}

inline bool RefStrokeTiny(const TFloatPoint& D) { return std::fabs(D.X) <= 1e-6f && std::fabs(D.Y) <= 1e-6f; }

// The curve's direction at T (unscaled derivative).
inline TFloatPoint RefStrokeDerivative(const TFloatPoint& P0, const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& P3,
                       float T) {
  // The factor 3 of the true derivative is left out, as only the direction is used.
  const float s = 1 - T;
  return s * s * (C1 - P0) + 2 * T * s * (C2 - C1) + T * T * (P3 - C2);
}

// The cubic arc between unit vectors A and B: its four points.
inline void RefStrokeArcPoints(const TFloatPoint& A, const TFloatPoint& B, TFloatPoint* Out) {
  const float c = std::clamp(RefStrokeDot(A, B), -1.0f, 1.0f);
  // Handle length for a unit arc: 0.54 for a quarter turn (c = 0), about 0.80 for a half turn (c =
  // -1).
  const float f = 0.47f * std::sqrt(1 - c) + 0.07f * (1 - c);
  // Turns a vector a quarter towards B. For opposite vectors the cross product gives no side, so
  // callers split such arcs at a middle vector.
  auto perp = [&](const TFloatPoint& V) { return RefStrokeCross(A, B) >= 0 ? TFloatPoint(-V.Y, V.X) : TFloatPoint(V.Y, -V.X); };
  Out[0] = A;
  Out[1] = A + f * perp(A);
  Out[2] = B - f * perp(B);
  Out[3] = B;
}

inline TReferenceStroker::TReferenceStroker(TPathCommandAcceptor* ADestination)
    : FDestination(ADestination), FRevPath(std::make_unique<TPath>()) {
  G32_ASSERT(ADestination != nullptr);
}

inline void TReferenceStroker::SetLineWidth(float Value) {
  FLineWidth = Value;
  HalfLineWidth = std::max(Value / 2, 1e-6f);
  // std::max hands back its first argument when that is NaN, so NaN has to be caught separately.
  if (!(HalfLineWidth == HalfLineWidth)) HalfLineWidth = 1e-6f;
}

inline void TReferenceStroker::SetMiterLimit(float Value) {
  // NaN fails the comparison and becomes 1 as well.
  FMiterLimit = Value >= 1 ? Value : 1.0f;
  MiterLimitSquared = FMiterLimit * FMiterLimit;
}

inline void TReferenceStroker::MoveTo(const TFloatPoint& Pt) {
  // An unclosed subpath gets its caps only now, and FRevPath must be emptied before the next one
  // records into it.
  if (Status != 0) FinishOpen();
  CurrentPoint = SubpathStartPoint = Pt;
  Status = 1;
}

// Waits for the first segment with a length, because the offset start points need its normal.
inline void TReferenceStroker::StartSubpath(const TFloatPoint& N) {
  const float w = HalfLineWidth;
  CurrentNormal = SubpathStartNormal = N;
  FDestination->MoveTo(CurrentPoint - w * N);
  FRevPath->MoveTo(CurrentPoint + w * N);
}

inline void TReferenceStroker::LineTo(const TFloatPoint& Pt) {
  TFloatPoint n;
  // A segment without length changes nothing, so a subpath made only of such segments still ends
  // as a lone point.
  if (!RefStrokeNormal(Pt - CurrentPoint, n)) return;
  const float w = HalfLineWidth;
  if (Status == 2) {
    Join(CurrentPoint, CurrentNormal, n);
    CurrentNormal = n;
  } else {
    StartSubpath(n);
  }
  Status = 2;
  FDestination->LineTo(Pt - w * n);
  FRevPath->LineTo(Pt + w * n);
  CurrentPoint = Pt;
}

inline void TReferenceStroker::CurveTo(const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& Pt) {
  const TFloatPoint p0 = CurrentPoint;
  TFloatPoint n0;
  // The start tangent aims at the first of C1, C2 and Pt that is apart from the start; if none is,
  // the curve is dropped.
  if (!RefStrokeNormal(C1 - p0, n0) && !RefStrokeNormal(C2 - p0, n0) && !RefStrokeNormal(Pt - p0, n0)) return;
  if (Status == 2) {
    Join(p0, CurrentNormal, n0);
  } else {
    StartSubpath(n0);
  }
  Status = 2;
  OffsetCurve(p0, C1, C2, Pt, 6);
  TFloatPoint n3 = n0;
  // If this last attempt fails too, n3 stays n0.
  if (!RefStrokeNormal(Pt - C2, n3) && !RefStrokeNormal(Pt - C1, n3)) RefStrokeNormal(Pt - p0, n3);
  CurrentPoint = Pt;
  CurrentNormal = n3;
}

inline void TReferenceStroker::Arc(const TFloatPoint& P, float Scale, const TFloatPoint& A, const TFloatPoint& B,
                       TPathCommandAcceptor& To) {
  TFloatPoint q[4];
  RefStrokeArcPoints(A, B, q);
  To.CurveTo(P + Scale * q[1], P + Scale * q[2], P + Scale * q[3]);
}

// Takes both sides from the offsets along N1 to those along N2. Example with w = 1: at (10, 0),
// turning from (1, 0) to (0, 1), N1 = (0, 1), N2 = (-1, 0) and cross = -1. FRevPath is the inner
// side and goes through (10, 0) to (9, 0); the destination is the outer one and ends at (11, 0).
inline void TReferenceStroker::Join(const TFloatPoint& P, const TFloatPoint& N1, const TFloatPoint& N2) {
  const float w = HalfLineWidth;
  const float cross = N2.X * N1.Y - N1.X * N2.Y;
  const float dot = RefStrokeDot(N1, N2);
  // A straight continuation needs no join. The dot test keeps full reversals out, whose cross
  // product is zero as well.
  if (std::fabs(cross) < 1e-6f && dot > 0) {
    FDestination->LineTo(P - w * N2);
    FRevPath->LineTo(P + w * N2);
    return;
  }
  // The inner side passes through the corner itself; the outer side gets the join.
  TPathCommandAcceptor* outer;
  float s;
  if (cross > 0) {
    FDestination->LineTo(P);
    FDestination->LineTo(P - w * N2);
    outer = FRevPath.get();
    s = 1;
  } else {
    FRevPath->LineTo(P);
    FRevPath->LineTo(P + w * N2);
    outer = FDestination;
    s = -1;
  }
  const float sw = s * w;
  // Bisector on the outer side; for a full reversal it points along the
  // incoming direction, so the join bulges past the corner.
  TFloatPoint bisector;
  const TFloatPoint sum = N1 + N2;
  const float sumLen = std::sqrt(RefStrokeDot(sum, sum));
  if (sumLen > 1e-6f) {
    bisector = sum / sumLen;
  } else {
    bisector = s * TFloatPoint(N1.Y, -N1.X);
  }
  switch (LineJoin) {
    case ljMiter:
      // The squared ratio of miter length to line width is 2 / (1 + dot), so this is the limit
      // test without a root or a division. In the right-angled example the tip is (10, 0) - (-1,
      // 1) = (11, -1). A full reversal gives 0 and never reaches the division.
      if (std::fabs(1 + dot) * MiterLimitSquared >= 2) outer->LineTo(P + sw * (sum / (1 + dot)));
      outer->LineTo(P + sw * N2);
      break;
    case ljRound:
      // Beyond a quarter turn the arc is split at the bisector, which also settles the side for a
      // reversal.
      if (dot >= 0) {
        Arc(P, sw, N1, N2, *outer);
      } else {
        Arc(P, sw, N1, bisector, *outer);
        Arc(P, sw, bisector, N2, *outer);
      }
      break;
    case ljTriangle:
      outer->LineTo(P + sw * bisector);
      outer->LineTo(P + sw * N2);
      break;
    default: outer->LineTo(P + sw * N2); break;
  }
}

// Expects the destination at P - w * N and leaves it at P + w * N, the point where the other side
// takes over.
inline void TReferenceStroker::Cap(TLineCap Kind, const TFloatPoint& P, const TFloatPoint& N) {
  const float w = HalfLineWidth;
  // Points back along the stroke, so P - w * t lies ahead of the end.
  const TFloatPoint t(-N.Y, N.X);
  TPathCommandAcceptor& d = *FDestination;
  switch (Kind) {
    case lcSquare:
      d.LineTo(P - w * (t + N));
      d.LineTo(P - w * (t - N));
      break;
    case lcRound:
      Arc(P, -w, N, t, d);
      Arc(P, -w, t, TFloatPoint(-N.X, -N.Y), d);
      break;
    case lcTriangle: d.LineTo(P - w * t); break;
    case lcArrow1:
      d.LineTo(P - 3 * w * N);
      d.LineTo(P - 4 * w * t);
      d.LineTo(P + 3 * w * N);
      break;
    default: break;
  }
  d.LineTo(P + w * N);
}

// Appends the offsets of one curve piece to both sides, halving it until a single cubic fits or
// Depth runs out. Both sides get the same kinds of command in the same order.
inline void TReferenceStroker::OffsetCurve(const TFloatPoint& P0, const TFloatPoint& C1, const TFloatPoint& C2,
                               const TFloatPoint& P3, int32_t Depth) {
  const float w = HalfLineWidth;
  TFloatPoint t0 = C1 - P0;
  if (RefStrokeTiny(t0)) t0 = C2 - P0;
  if (RefStrokeTiny(t0)) t0 = P3 - P0;
  TFloatPoint t3 = P3 - C2;
  if (RefStrokeTiny(t3)) t3 = P3 - C1;
  if (RefStrokeTiny(t3)) t3 = P3 - P0;
  TFloatPoint n0, n3;
  if (!RefStrokeNormal(t0, n0) || !RefStrokeNormal(t3, n3)) return;
  const TFloatPoint p[4] = {P0, C1, C2, P3};
  TFloatPoint q[7];
  BezierSplit(p, q);
  const TFloatPoint pm = q[3];
  TFloatPoint nm;
  if (!RefStrokeNormal(q[4] - q[2], nm)) {
    const TFloatPoint sum = n0 + n3;
    // The argument is the sum turned back a quarter, so nm becomes the normalised sum of the end
    // normals.
    if (!RefStrokeNormal(TFloatPoint(sum.Y, -sum.X), nm)) nm = n0;
  }
  if (Depth > 0) {
    const TFloatPoint k = P0 - w * n0, m = P3 - w * n3;
    TFloatPoint c1 = k + t0, c2 = m - t3;
    const TFloatPoint target = pm - w * nm;
    // Moving c1 and c2 shifts the curve's midpoint by 3/8 of the combined move, hence 8/3: e is
    // the total move that puts the midpoint on target.
    const TFloatPoint e = (target - (k + 3 * c1 + 3 * c2 + m) * 0.125f) * (8.0f / 3.0f);
    const float cr = RefStrokeCross(t0, t3);
    const float sine = std::fabs(cr) <= 1e-6f ? 0.0f : cr / (std::sqrt(RefStrokeDot(t0, t0)) * std::sqrt(RefStrokeDot(t3, t3)));
    float a = 0, b = 0;
    if (std::fabs(sine) > 0.1f) {
      // Solves a * t0 + b * t3 = e by cross products. Nearly parallel tangents are left
      // uncorrected, as dividing by a tiny cr would throw the handles far off.
      a = RefStrokeCross(e, t3) / cr;
      b = RefStrokeCross(t0, e) / cr;
      c1 = c1 + a * t0;
      c2 = c2 + b * t3;
    }
    const float tol = 0.05f * w;
    bool accepted = true;
    for (const float t : {0.5f, 0.25f, 0.75f}) {
      TFloatPoint n = nm;
      if (t != 0.5f && !RefStrokeNormal(RefStrokeDerivative(P0, C1, C2, P3, t), n)) {
        accepted = false;
        break;
      }
      const TFloatPoint err = BezierPoint(k, c1, c2, m, t) - (BezierPoint(P0, C1, C2, P3, t) - w * n);
      // The error may be 5% of the half width along the normal, and twice that as |X| + |Y|. The
      // negation makes NaN count as a miss.
      if (!(std::fabs(RefStrokeDot(err, n)) < tol && std::fabs(err.X) + std::fabs(err.Y) < 2 * tol)) {
        accepted = false;
        break;
      }
    }
    if (accepted) {
      FDestination->CurveTo(c1, c2, m);
      const TFloatPoint k2 = P0 + w * n0, m2 = P3 + w * n3;
      // The opposite side takes the same correction with its sign turned; only the destination's
      // side was measured.
      FRevPath->CurveTo(k2 + t0 - a * t0, m2 - t3 - b * t3, m2);
    } else {
      OffsetCurve(q[0], q[1], q[2], q[3], Depth - 1);
      OffsetCurve(q[3], q[4], q[5], q[6], Depth - 1);
    }
    return;
  }
  // Out of halvings, a line will do while both end normals are within about 26 degrees of the
  // middle one.
  if (RefStrokeDot(n0, nm) > 0.9f && RefStrokeDot(n3, nm) > 0.9f) {
    FDestination->LineTo(P3 - w * n3);
    FRevPath->LineTo(P3 + w * n3);
    return;
  }
  // A sharp turn inside the piece: the normal sweeps round an arc.
  if (RefStrokeDot(nm, n0) < 0 || RefStrokeDot(nm, n3) < 0) {
    const TFloatPoint sum = n0 + n3;
    const float len = std::sqrt(RefStrokeDot(sum, sum));
    nm = len > 1e-6f ? sum / len : TFloatPoint(-n0.Y, n0.X);
  }
  for (int half = 0; half < 2; ++half) {
    const TFloatPoint* h = q + 3 * half;
    TFloatPoint arc[4];
    RefStrokeArcPoints(half == 0 ? n0 : nm, half == 0 ? nm : n3, arc);
    // Adds an arc of normals to the piece's own control points, so the offset still turns where
    // the piece has almost shrunk to a point.
    FDestination->CurveTo(h[1] - w * arc[1], h[2] - w * arc[2], h[3] - w * arc[3]);
    FRevPath->CurveTo(h[1] + w * arc[1], h[2] + w * arc[2], h[3] + w * arc[3]);
  }
}

// Needs the destination to stand on FRevPath's last point already, since each step writes only the
// point before. A curve fills three entries: for move a, line b, curve c d e it writes curve d c
// b, then line a.
inline void TReferenceStroker::ReplayReversed() {
  const TPath& r = *FRevPath;
  int32_t i = r.Count() - 1;
  while (i > 0) {
    const TPathEntry& e = r.Entry(i);
    if (e.Code == pcLineTo) {
      FDestination->LineTo(r.Entry(i - 1).Pt);
      i -= 1;
    } else if (e.Code == pcCurveTo && i >= 3) {
      FDestination->CurveTo(r.Entry(i - 1).Pt, r.Entry(i - 2).Pt, r.Entry(i - 3).Pt);
      i -= 3;
    } else {
      break;
    }
  }
}

inline void TReferenceStroker::FinishOpen() {
  G32_ASSERT(Status != 0);
  // A lone point is capped as if it ran to the right; FRevPath is empty then and the replay writes
  // nothing.
  if (Status == 1) {
    CurrentNormal = SubpathStartNormal = TFloatPoint(0, 1);
    FDestination->MoveTo(CurrentPoint - HalfLineWidth * CurrentNormal);
  }
  Cap(EndLineCap, CurrentPoint, CurrentNormal);
  ReplayReversed();
  // The replay ended on the other side of the start, so the normal is negated to meet Cap's
  // precondition.
  Cap(StartLineCap, SubpathStartPoint, TFloatPoint(-SubpathStartNormal.X, -SubpathStartNormal.Y));
  FDestination->Close();
  FRevPath->Clear();
}

inline void TReferenceStroker::Done() { FinishOpen(); }

inline void TReferenceStroker::Close() {
  const float w = HalfLineWidth;
  if (Status == 1) {
    const float x = CurrentPoint.X, y = CurrentPoint.Y, k = 0.55f * w;
    TPathCommandAcceptor& d = *FDestination;
    if (LineJoin == ljRound) {
      d.MoveTo({x, y - w});
      d.CurveTo({x + k, y - w}, {x + w, y - k}, {x + w, y});
      d.CurveTo({x + w, y + k}, {x + k, y + w}, {x, y + w});
      d.CurveTo({x - k, y + w}, {x - w, y + k}, {x - w, y});
      d.CurveTo({x - w, y - k}, {x - k, y - w}, {x, y - w});
      d.Close();
    } else if (LineJoin == ljTriangle) {
      d.MoveTo({x, y - w});
      d.LineTo({x + w, y});
      d.LineTo({x, y + w});
      d.LineTo({x - w, y});
      d.Close();
    }
  } else if (Status == 2) {
    // May add the closing segment, which updates CurrentNormal for the join below.
    if (!(CurrentPoint == SubpathStartPoint)) LineTo(SubpathStartPoint);
    Join(SubpathStartPoint, CurrentNormal, SubpathStartNormal);
    FDestination->Close();
    if (FRevPath->Count() > 0) {
      // The join has just brought FRevPath back to its first point, so starting there equals
      // starting at its end. Running this ring backwards lets a non-zero fill leave the middle
      // empty.
      FDestination->MoveTo(FRevPath->Entry(0).Pt);
      ReplayReversed();
      FDestination->Close();
    }
    FRevPath->Clear();
  }
  Status = 0;
}

}  // namespace g32test
