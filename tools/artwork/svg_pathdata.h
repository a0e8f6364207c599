// SVG path data ("M 10 10 h 5 a 2 2 0 0 1 ...") read into the move, line,
// cubic and close commands of a vector shape. Every command letter of the
// path grammar is read, absolute and relative: quadratics become the exact
// cubics of the same curve, elliptical arcs become cubics of at most 90
// degrees each. Coordinates come out absolute, in the path's own units.
#pragma once

#include <string_view>
#include <vector>

#include "libs/g32/g32_types.h"
#include "libs/g32/g32_vectorimages.h"
#include "platform/rtl/rtl_exception.h"

namespace artwork {

// Bad artwork: the message names what was refused and where.
class EArtworkError : public platform::rtl::Exception {
 public:
  using Exception::Exception;
};

// The commands and vertices of one shape (the vector-image encoding: a close
// is PathCommand_LineToC, which carries no vertex).
struct TOutline {
  std::vector<g32::TPathCommand> Commands;
  std::vector<g32::TFloatPoint> Vertices;

  void MoveTo(g32::TFloatPoint P);
  void LineTo(g32::TFloatPoint P);
  void CurveTo(g32::TFloatPoint C1, g32::TFloatPoint C2, g32::TFloatPoint P);
  void Close();
  bool Empty() const { return Commands.empty(); }
};

// Raises EArtworkError for a syntax error (with the offset of the fault), a
// number out of range, or a result that is not finite.
TOutline ParsePathData(std::string_view Data);

// Appends the arc from P0 to P1 as the path grammar's "A" command draws it
// (radii, x-axis rotation in degrees, flags), as cubics of at most 90
// degrees. Zero radii give a straight line; equal ends give nothing.
void AppendArc(TOutline& Out, g32::TFloatPoint P0, double Rx, double Ry, double AngleDeg, bool LargeArc, bool Sweep,
               g32::TFloatPoint P1);

// Reads the numbers of a list ("1,2 3-4.5.5e1"), as in points and viewBox.
std::vector<double> ParseNumberList(std::string_view Text);

}  // namespace artwork
