// Path stroker: a command sink that writes into a destination the closed
// outlines covering a line of a given width, with caps at open ends and joins
// at corners. The first side (P - w·N) goes straight to the destination; the
// second side (P + w·N) is recorded forward in a buffer the thread reuses
// from stroke to stroke (a stroke allocates nothing once the thread's buffer
// has grown) and replayed backward when the subpath ends, so that each subpath becomes one outline
// (open) or two rings of opposite orientation (closed), to be filled with the
// nonzero rule. Cubics are offset as cubics fitted within 0.05·w.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/g32/g32_gradients.h"
#include "libs/g32/g32_path.h"
#include "libs/g32/g32_types.h"

namespace g32 {

enum TLineCap : uint8_t { lcButt = 0, lcSquare = 1, lcRound = 2, lcTriangle = 3, lcArrow1 = 4 };
enum TLineJoin : uint8_t { ljBevel = 0, ljMiter = 1, ljRound = 2, ljTriangle = 3 };

class TPathStroker : public TPathCommandAcceptor {
 public:
  // ADestination is not owned and must outlive the stroker.
  explicit TPathStroker(TPathCommandAcceptor* ADestination);
  ~TPathStroker() override;
  TPathStroker(const TPathStroker&) = delete;
  TPathStroker& operator=(const TPathStroker&) = delete;

  void MoveTo(const TFloatPoint& Pt) override;
  void LineTo(const TFloatPoint& Pt) override;
  void CurveTo(const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& Pt) override;
  void Close() override;
  // Finishes the open subpath with its caps.
  void Done() override;

  float GetLineWidth() const { return FLineWidth; }
  void SetLineWidth(float Value);  // default 1; half width at least 1e-6
  float GetMiterLimit() const { return FMiterLimit; }
  void SetMiterLimit(float Value);  // default 2; values below 1 become 1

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

  // The second side as it is recorded: a move, then lines and curves (a
  // curve as three entries, as a path keeps it).
  class TReverseSide final : public TPathCommandAcceptor {
   public:
    void MoveTo(const TFloatPoint& Pt) override { Entries.push_back({pcMoveTo, Pt}); }
    void LineTo(const TFloatPoint& Pt) override { Entries.push_back({pcLineTo, Pt}); }
    void CurveTo(const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& Pt) override {
      Entries.push_back({pcCurveTo, C1});
      Entries.push_back({pcCurveTo, C2});
      Entries.push_back({pcCurveTo, Pt});
    }
    void Close() override {}
    std::vector<TPathEntry> Entries;
  };

  TPathCommandAcceptor* FDestination;
  float FLineWidth = 1.0f;
  float FMiterLimit = 2.0f;
  TReverseSide FRevPath;
  float HalfLineWidth = 0.5f;
  float MiterLimitSquared = 4.0f;
  TFloatPoint CurrentPoint, CurrentNormal, SubpathStartPoint, SubpathStartNormal;
  int32_t Status = 0;  // 0 no subpath, 1 a move without segment, 2 segments
};

// Strokes Path over RC's clip (nonzero fill of the outline); nothing for alpha 0.
void StrokePath(TRenderContext& RC, const TPath& Path, TARGBColor ARGB, float LineWidth, TLineCap StartCap,
                TLineCap EndCap, TLineJoin Join, float MiterLimit);
void StrokePathGradient(TRenderContext& RC, const TPath& Path, TPaintDescriptor& Descriptor, float LineWidth,
                        TLineCap StartCap, TLineCap EndCap, TLineJoin Join, float MiterLimit);
// A new path holding the stroke outline; null for a null path.
std::unique_ptr<TPath> CreateStrokedPath(const TPath* Path, float LineWidth, TLineCap StartCap, TLineCap EndCap,
                                         TLineJoin Join, float MiterLimit);
void StrokePathTo(const TPath& Path, TPathCommandAcceptor& Destination, float LineWidth, TLineCap StartCap,
                  TLineCap EndCap, TLineJoin Join, float MiterLimit);

}  // namespace g32
