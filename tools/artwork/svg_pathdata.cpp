/*
 * Turns SVG path data and number lists into absolute geometry. A scanner walks the text by
 * position and raises an error carrying the offset of a fault; ParsePathData pulls commands and
 * numbers from it and writes moves, lines, cubics and closes into a TOutline. Quadratics are
 * raised to cubics on the spot, and arcs go through AppendArc, which emits a run of cubics. The
 * current point, the subpath's start and the last control point carry over from one segment to the
 * next, so the order of updates inside each case matters.
 */
#include "tools/artwork/svg_pathdata.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace artwork {

using g32::TFloatPoint;
using platform::rtl::Str;

// Commands and Vertices are parallel streams of different length: a move or line adds one vertex,
// a curve three, a close none. A reader must advance through Vertices by command, so each command
// has to be pushed together with exactly its own vertices.
void TOutline::MoveTo(TFloatPoint P) {
  Commands.push_back(g32::PathCommand_MoveTo);
  Vertices.push_back(P);
}

void TOutline::LineTo(TFloatPoint P) {
  Commands.push_back(g32::PathCommand_LineTo);
  Vertices.push_back(P);
}

void TOutline::CurveTo(TFloatPoint C1, TFloatPoint C2, TFloatPoint P) {
  Commands.push_back(g32::PathCommand_CurveTo);
  Vertices.push_back(C1);
  Vertices.push_back(C2);
  Vertices.push_back(P);
}

void TOutline::Close() { Commands.push_back(g32::PathCommand_LineToC); }

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// A cursor over path data or a number list: numbers are separated by white
// space, at most one comma, or nothing where the grammar allows ("1-2", ".5.5").
class TScanner {
 public:
  // Holds only a view: the caller's text must outlive the scanner.
  explicit TScanner(std::string_view AText) : Text(AText) {}

  void SkipSpace() {
    while (Pos < Text.size() && IsSpace(Text[Pos])) ++Pos;
  }
  void SkipSeparator() {
    SkipSpace();
    if (Pos < Text.size() && Text[Pos] == ',') {
      ++Pos;
      SkipSpace();
    }
  }
  // Skips white space as a side effect, so after a false result Peek and Take stand on a
  // significant character. Take has no bounds check and relies on this call first.
  bool AtEnd() {
    SkipSpace();
    return Pos >= Text.size();
  }
  bool AtNumber() {
    SkipSpace();
    if (Pos >= Text.size()) return false;
    const char c = Text[Pos];
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }
  char Peek() const { return Pos < Text.size() ? Text[Pos] : '\0'; }
  char Take() { return Text[Pos++]; }

  [[noreturn]] void Fail(const char* What) const {
    throw EArtworkError(Str(std::string(What) + " at offset " + std::to_string(Pos)));
  }

  // Finds the token's extent by hand, then converts it. A sign or second point ends the number, so
  // "1-2" gives 1 and -2, and ".5.5" gives 0.5 twice. On failure Pos returns to the start, so the
  // reported offset is that of the number.
  double Number() {
    SkipSpace();
    const size_t start = Pos;
    if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-')) ++Pos;
    size_t digits = 0;
    while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') ++Pos, ++digits;
    if (Pos < Text.size() && Text[Pos] == '.') {
      ++Pos;
      while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') ++Pos, ++digits;
    }
    if (digits == 0) {
      Pos = start;
      Fail("Number expected");
    }
    if (Pos < Text.size() && (Text[Pos] == 'e' || Text[Pos] == 'E')) {
      // The exponent is taken only if a digit follows; otherwise the "e" is left for the next
      // read, as in "1em", which yields 1.
      size_t p = Pos + 1;
      if (p < Text.size() && (Text[p] == '+' || Text[p] == '-')) ++p;
      if (p < Text.size() && Text[p] >= '0' && Text[p] <= '9') {
        while (p < Text.size() && Text[p] >= '0' && Text[p] <= '9') ++p;
        Pos = p;
      }
    }
    std::string_view token = Text.substr(start, Pos - start);
    // std::from_chars accepts a minus but no leading plus.
    if (!token.empty() && token[0] == '+') token.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value) ||
        std::fabs(value) > 1e9) {
      Pos = start;
      Fail("Number out of range");
    }
    return value;
  }

  // An arc flag: one character 0 or 1, which needs no separator after it.
  bool Flag() {
    // Reading a flag with Number would swallow what follows: in "01.5.5" the flags are 0 and 1,
    // and the coordinates .5 and .5.
    SkipSpace();
    const char c = Peek();
    if (c != '0' && c != '1') Fail("Arc flag expected");
    ++Pos;
    return c == '1';
  }

  size_t Pos = 0;

 private:
  std::string_view Text;
};

TFloatPoint Pt(double X, double Y) { return {static_cast<float>(X), static_cast<float>(Y)}; }

}  // namespace

void AppendArc(TOutline& Out, TFloatPoint P0, double Rx, double Ry, double AngleDeg, bool LargeArc, bool Sweep,
               TFloatPoint P1) {
  if (P0 == P1) return;
  Rx = std::fabs(Rx);
  Ry = std::fabs(Ry);
  if (Rx == 0 || Ry == 0) {
    Out.LineTo(P1);
    return;
  }
  // Endpoint to centre parameterisation, radii enlarged when they cannot
  // reach from one end to the other.
  const double phi = AngleDeg * std::numbers::pi / 180;
  const double cs = std::cos(phi), sn = std::sin(phi);
  // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin. The
  // end points become (x1, y1) and (-x1, -y1) there.
  const double dx = (double(P0.X) - P1.X) / 2, dy = (double(P0.Y) - P1.Y) / 2;
  const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
  // Above 1 the ellipse is too small to touch both ends. For ends 10 apart and radii of 2, lambda
  // is 25 / 4, so both radii grow by 2.5 to 5, just enough to reach.
  const double lambda = (x1 * x1) / (Rx * Rx) + (y1 * y1) / (Ry * Ry);
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    Rx *= s;
    Ry *= s;
  }
  const double num = Rx * Rx * Ry * Ry - Rx * Rx * y1 * y1 - Ry * Ry * x1 * x1;
  const double den = Rx * Rx * y1 * y1 + Ry * Ry * x1 * x1;
  // When the ellipse only just reaches, the numerator is zero but may round below it; the clamp
  // keeps the square root real.
  double co = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // Two centres fit the same ends and radii, one on each side of the chord; the flags choose
  // between them.
  if (LargeArc == Sweep) co = -co;
  const double cxp = co * Rx * y1 / Ry, cyp = -co * Ry * x1 / Rx;
  const double cx = cs * cxp - sn * cyp + (double(P0.X) + P1.X) / 2;
  const double cy = sn * cxp + cs * cyp + (double(P0.Y) + P1.Y) / 2;
  const double theta1 = std::atan2((y1 - cyp) / Ry, (x1 - cxp) / Rx);
  double dtheta = std::atan2((-y1 - cyp) / Ry, (-x1 - cxp) / Rx) - theta1;
  // The difference of two atan2 results may run the wrong way round; a full turn gives it the
  // direction Sweep asks for, rising angles when set.
  if (Sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
  if (!Sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
  // Radii so tiny that their squares underflow to zero end up here as NaN, and are drawn as a
  // line.
  if (!std::isfinite(dtheta) || !std::isfinite(cx) || !std::isfinite(cy)) {
    Out.LineTo(P1);
    return;
  }
  // Pieces end where the angle crosses a multiple of 90 degrees, so that
  // no piece is longer and the control points of an axis-aligned ellipse
  // stay inside its bounds.
  const double quarter = std::numbers::pi / 2;
  std::vector<double> cuts{theta1};
  const double endAngle = theta1 + dtheta;
  if (dtheta > 0) {
    // The 1e-9 margins prevent empty pieces when an end lies on a multiple of 90 degrees. From 0
    // to 180 the cuts are 0, 90, 180; from 30 to 200 they are 30, 90, 180, 200.
    for (double a = (std::floor(theta1 / quarter + 1e-9) + 1) * quarter; a < endAngle - 1e-9; a += quarter)
      cuts.push_back(a);
  } else {
    for (double a = (std::ceil(theta1 / quarter - 1e-9) - 1) * quarter; a > endAngle + 1e-9; a -= quarter)
      cuts.push_back(a);
  }
  cuts.push_back(endAngle);
  auto point = [&](double t) {
    const double ex = Rx * std::cos(t), ey = Ry * std::sin(t);
    return std::pair{cx + cs * ex - sn * ey, cy + sn * ex + cs * ey};
  };
  auto deriv = [&](double t) {
    const double ex = -Rx * std::sin(t), ey = Ry * std::cos(t);
    return std::pair{cs * ex - sn * ey, sn * ex + cs * ey};
  };
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double t = cuts[i], t2 = cuts[i + 1];
    // Handle length as a fraction of the derivative, about 0.5523 for a quarter turn. It is
    // negative when the angle falls, which turns the handles round to match.
    const double k = 4.0 / 3.0 * std::tan((t2 - t) / 4);
    const auto [ax, ay] = point(t);
    const auto [bx, by] = point(t2);
    const auto [dax, day] = deriv(t);
    const auto [dbx, dby] = deriv(t2);
    // The last end is the given end point exactly, so that closes meet.
    const TFloatPoint end = i + 2 == cuts.size() ? P1 : Pt(bx, by);
    Out.CurveTo(Pt(ax + k * dax, ay + k * day), Pt(bx - k * dbx, by - k * dby), end);
  }
}

TOutline ParsePathData(std::string_view Data) {
  TOutline out;
  TScanner s(Data);
  TFloatPoint cur, start, lastCtrl;
  char prev = 0;  // the previous command, upper case, for the smooth forms
  bool open = false;
  char cmd = 0;
  // A segment after a close continues from the closed subpath's start.
  auto ensureOpen = [&] {
    if (!open) {
      out.MoveTo(cur);
      start = cur;
      open = true;
    }
  };
  while (!s.AtEnd()) {
    if (!s.AtNumber()) {
      // A letter replaces cmd; a number leaves it alone, so "L1 1 2 2" draws two lines.
      cmd = s.Take();
      if (std::string_view("MmLlHhVvCcSsQqTtAaZz").find(cmd) == std::string_view::npos) {
        // Steps back so that the offset names the letter itself.
        --s.Pos;
        s.Fail("Unknown path command");
      }
    } else if (cmd == 0) {
      s.Fail("Path data must start with a move");
    } else if (cmd == 'Z' || cmd == 'z') {
      s.Fail("Number after a close");
    }
    if (out.Empty() && cmd != 'M' && cmd != 'm') s.Fail("Path data must start with a move");
    const bool rel = cmd >= 'a';
    const char up = static_cast<char>(rel ? cmd - 32 : cmd);
    // Fixed for the whole segment: relative control points and the end point are all measured from
    // where the segment began, not from each other.
    const TFloatPoint base = rel ? cur : TFloatPoint{};
    auto xy = [&] {
      const double x = s.Number();
      s.SkipSeparator();
      const double y = s.Number();
      s.SkipSeparator();
      return Pt(base.X + x, base.Y + y);
    };
    switch (up) {
      case 'M': {
        cur = xy();
        out.MoveTo(cur);
        start = cur;
        open = true;
        // Further pairs are lines.
        cmd = rel ? 'l' : 'L';
        prev = 'M';
        continue;
      }
      case 'L':
        ensureOpen();
        cur = xy();
        out.LineTo(cur);
        break;
      case 'H': {
        ensureOpen();
        const double x = s.Number();
        s.SkipSeparator();
        cur = Pt(base.X + x, cur.Y);
        out.LineTo(cur);
        break;
      }
      case 'V': {
        ensureOpen();
        const double y = s.Number();
        s.SkipSeparator();
        cur = Pt(cur.X, base.Y + y);
        out.LineTo(cur);
        break;
      }
      case 'C': {
        ensureOpen();
        // Separate declarators are evaluated left to right; as arguments of one call, the reads
        // would have no guaranteed order.
        const TFloatPoint c1 = xy(), c2 = xy(), p = xy();
        out.CurveTo(c1, c2, p);
        lastCtrl = c2;
        cur = p;
        break;
      }
      case 'S': {
        ensureOpen();
        // Mirrors the last control point through the current point: with cur (10, 0) and lastCtrl
        // (8, 3) it gives (12, -3). After any other command lastCtrl is stale, hence the test of
        // prev.
        const TFloatPoint c1 = (prev == 'C' || prev == 'S') ? cur * 2 - lastCtrl : cur;
        const TFloatPoint c2 = xy(), p = xy();
        out.CurveTo(c1, c2, p);
        lastCtrl = c2;
        cur = p;
        break;
      }
      case 'Q':
      case 'T': {
        ensureOpen();
        const TFloatPoint q =
            up == 'Q' ? xy() : ((prev == 'Q' || prev == 'T') ? cur * 2 - lastCtrl : cur);
        const TFloatPoint p = xy();
        // The cubic with control points two thirds of the way to the
        // quadratic's control point is the same curve.
        out.CurveTo(cur + (q - cur) * (2.0f / 3), p + (q - p) * (2.0f / 3), p);
        // Keeps the quadratic's own control point, not the cubic's, because a following T reflects
        // this one, even when it was itself a reflection.
        lastCtrl = q;
        cur = p;
        break;
      }
      case 'A': {
        ensureOpen();
        const double rx = s.Number();
        s.SkipSeparator();
        const double ry = s.Number();
        s.SkipSeparator();
        const double angle = s.Number();
        s.SkipSeparator();
        const bool large = s.Flag();
        s.SkipSeparator();
        const bool sweep = s.Flag();
        s.SkipSeparator();
        const TFloatPoint p = xy();
        AppendArc(out, cur, rx, ry, angle, large, sweep, p);
        cur = p;
        break;
      }
      case 'Z':
        // A repeated Z adds no second close. The pen returns to the start but no move is written
        // until a segment needs one: "M1 1h2v2zl5 5" then gets a move to (1, 1) and a line to (6,
        // 6).
        if (open) out.Close();
        open = false;
        cur = start;
        break;
    }
    prev = up;
  }
  // Number bounds each value, but relative steps add up: two of 1e9 reach 2e9, which only this
  // check catches.
  for (const TFloatPoint& v : out.Vertices)
    if (!std::isfinite(v.X) || !std::isfinite(v.Y) || std::fabs(v.X) > 1e9f || std::fabs(v.Y) > 1e9f)
      throw EArtworkError(u"Path data gives a coordinate out of range");
  return out;
}

// Empty or blank text gives an empty list, and anything that is not a number raises. "3-4.5.5e1"
// reads as 3, -4.5 and 5.
std::vector<double> ParseNumberList(std::string_view Text) {
  std::vector<double> out;
  TScanner s(Text);
  while (!s.AtEnd()) {
    out.push_back(s.Number());
    s.SkipSeparator();
  }
  return out;
}

}  // namespace artwork
