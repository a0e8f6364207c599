/*
 * Checks the path stroker from several sides: filled coverage against shapely, exact extents and
 * corner points for small shapes, and pixels of a closed square. A randomised test then feeds the
 * same paths to two live strokers and the reference stroker and demands identical commands. The
 * last test draws a sheet of strokes and writes it as a PNG with the small encoder here, so that a
 * person can judge it. The helpers at the top build open polylines and compare bounds or single
 * points with a tolerance of 1e-4.
 */
#include "libs/g32/g32_stroker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "libs/g32/g32_path.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_rasterizer.h"
#include "libs/g32/tests/g32_shapely.h"
#include "libs/g32/tests/g32_stroker_reference.h"

using namespace g32;

namespace {

// The path stays open; a caller that wants a ring calls Close itself.
TPath Polyline(std::initializer_list<TFloatPoint> pts) {
  TPath p;
  bool first = true;
  for (const auto& q : pts) {
    if (first)
      p.MoveTo(q);
    else
      p.LineTo(q);
    first = false;
  }
  return p;
}

// P may be a temporary, as the stroked path is measured before the call returns. The result is
// dereferenced unchecked, so a stroke must come back.
TFloatRect Outline(const TPath& P, float Width, TLineCap Start, TLineCap End, TLineJoin Join, float Limit) {
  return CreateStrokedPath(&P, Width, Start, End, Join, Limit)->BoundingBox();
}

// Looks at every recorded entry, so a curve's control points count as well as its end points.
bool HasPoint(const TPath& P, TFloatPoint Q) {
  for (int32_t i = 0; i < P.Count(); ++i) {
    if (std::abs(P.Entry(i).Pt.X - Q.X) < 1e-4f && std::abs(P.Entry(i).Pt.Y - Q.Y) < 1e-4f) return true;
  }
  return false;
}

void ExpectRect(const TFloatRect& R, float L, float T, float Rt, float B) {
  EXPECT_NEAR(R.Left, L, 1e-4);
  EXPECT_NEAR(R.Top, T, 1e-4);
  EXPECT_NEAR(R.Right, Rt, 1e-4);
  EXPECT_NEAR(R.Bottom, B, 1e-4);
}

}  // namespace

// The filled outline against shapely's buffered line, for each cap and join
// shapely also knows, on a zigzag with sharp and shallow corners and on a
// curve (flattened finely for shapely; ours is offset as curves).
TEST(PathStroker, AreaMatchesBufferedLines) {
  // Pairs each cap with shapely's number for the same style: 1 round, 2 flat, 3 square.
  struct TCap {
    TLineCap Cap;
    int Shapely;
  } caps[] = {{lcButt, 2}, {lcSquare, 3}, {lcRound, 1}};
  // Shapely numbers its joins 1 round, 2 mitre, 3 bevel.
  struct TJoin {
    TLineJoin Join;
    int Shapely;
  } joins[] = {{ljBevel, 3}, {ljMiter, 2}, {ljRound, 1}};
  std::vector<std::vector<TFloatPoint>> lines;
  lines.push_back({{8, 40}, {22, 10}, {34, 52}, {44, 20}, {58, 24}});
  {
    std::vector<TFloatPoint> curve;
    // 201 points at steps of 1/200. The control points must stay the same as in the CurveTo below,
    // or the two sides would stroke different curves.
    for (int i = 0; i <= 200; ++i) curve.push_back(BezierPoint({8, 50}, {10, -8}, {60, 70}, {56, 12}, i / 200.0f));
    lines.push_back(curve);
  }
  const TRect clip{0, 0, 64, 64};
  for (size_t li = 0; li < lines.size(); ++li) {
    TPath path;
    path.MoveTo(lines[li][0]);
    if (li == 0) {
      for (size_t i = 1; i < lines[li].size(); ++i) path.LineTo(lines[li][i]);
    } else {
      path.CurveTo({10, -8}, {60, 70}, {56, 12});
    }
    nlohmann::json pts = nlohmann::json::array();
    for (const auto& p : lines[li]) pts.push_back({p.X, p.Y});
    for (const auto& cap : caps) {
      for (const auto& join : joins) {
        const float width = 5.5f;
        TPathRasterizer r(clip);
        // The limit of 8 is also handed to shapely as its mitre limit, so both cut off the same
        // corners.
        StrokePathTo(path, r, width, cap.Cap, cap.Cap, join.Join, 8.0f);
        const auto ours = g32test::Coverage(r, frNonZero);
        // Takes the same clip as the rasterizer, so that index i means the same pixel in both
        // results.
        const auto ref = g32test::RunShapely({{"mode", "buffer"},
                                              {"line", pts},
                                              {"width", width},
                                              {"cap", cap.Shapely},
                                              {"join", join.Shapely},
                                              {"mitre", 8.0},
                                              {"grid", g32test::Grid(clip)}});
        double total = 0, diff = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
          total += ours[i];
          diff += std::abs(ours[i] - ref.Pixels[i]);
        }
        const std::string name =
            "line " + std::to_string(li) + " cap " + std::to_string(cap.Cap) + " join " + std::to_string(join.Join);
        // Total area alone would miss an outline that is shifted but of the right size; the
        // per-pixel sum below catches that.
        EXPECT_NEAR(total, ref.Area, ref.Area * 0.01) << name;
        // Misplaced coverage shows as a difference beyond the edge spreading.
        EXPECT_LT(diff / ref.Area, 0.03) << name;
      }
    }
  }
}

TEST(PathStroker, CapsOfAStraightLine) {
  const TPath line = Polyline({{0, 0}, {10, 0}});
  {
    auto o = CreateStrokedPath(&line, 2, lcButt, lcButt, ljBevel, 2);
    // Half the width is 1, so butt ends give exactly the line's length by -1 to 1.
    ExpectRect(o->BoundingBox(), 0, -1, 10, 1);
    for (TFloatPoint q : {TFloatPoint{0, -1}, {10, -1}, {10, 1}, {0, 1}}) EXPECT_TRUE(HasPoint(*o, q));
  }
  ExpectRect(Outline(line, 2, lcSquare, lcSquare, ljBevel, 2), -1, -1, 11, 1);
  // The arrow reaches 4 half widths past the end and 3 to each side: 10 + 4 = 14 and -3 to 3.
  ExpectRect(Outline(line, 2, lcButt, lcArrow1, ljBevel, 2), 0, -3, 14, 3);
  // A triangle and a round cap both reach one half width beyond their end.
  ExpectRect(Outline(line, 2, lcTriangle, lcRound, ljBevel, 2), -1, -1, 11, 1);
  EXPECT_EQ(CreateStrokedPath(nullptr, 2, lcButt, lcButt, ljBevel, 2), nullptr);
}

TEST(PathStroker, JoinsAtCorners) {
  const TPath corner = Polyline({{0, 0}, {10, 0}, {10, 10}});
  // A right angle needs a miter ratio of about 1.414: a limit of 2 lets the tip at (11, -1)
  // through, 1.2 cuts it off.
  EXPECT_TRUE(HasPoint(*CreateStrokedPath(&corner, 2, lcButt, lcButt, ljMiter, 2), {11, -1}));
  EXPECT_FALSE(HasPoint(*CreateStrokedPath(&corner, 2, lcButt, lcButt, ljMiter, 1.2f), {11, -1}));
  // A limit below 1 counts as 1: every corner is bevelled.
  EXPECT_FALSE(HasPoint(*CreateStrokedPath(&corner, 2, lcButt, lcButt, ljMiter, 0.5f), {11, -1}));
  // A full reversal: the round join is a half circle beyond the corner.
  const TPath back = Polyline({{0, 0}, {10, 0}, {0, 0}});
  // The round join reaches one half width past the turning point, to 11, while the bevel stops at
  // 10.
  ExpectRect(Outline(back, 2, lcButt, lcButt, ljRound, 2), 0, -1, 11, 1);
  ExpectRect(Outline(back, 2, lcButt, lcButt, ljBevel, 2), 0, -1, 10, 1);
}

TEST(PathStroker, LonePoints) {
  TPath closed;
  closed.MoveTo(5, 5);
  closed.Close();
  // A closed lone point has no caps, so the join alone gives it a shape: a circle of radius 1
  // here, and nothing at all for a bevel.
  ExpectRect(Outline(closed, 2, lcButt, lcButt, ljRound, 2), 4, 4, 6, 6);
  EXPECT_EQ(CreateStrokedPath(&closed, 2, lcButt, lcButt, ljBevel, 2)->Count(), 0);
  TPath open;
  open.MoveTo(5, 5);
  // Left open, the same point is shaped by its two caps, and the join plays no part.
  ExpectRect(Outline(open, 2, lcRound, lcRound, ljBevel, 2), 4, 4, 6, 6);
  ExpectRect(Outline(open, 2, lcSquare, lcSquare, ljBevel, 2), 4, 4, 6, 6);
  // Width 0 still strokes, with a half width of 1e-6.
  const TFloatRect thin = Outline(Polyline({{0, 0}, {10, 0}}), 0, lcButt, lcButt, ljBevel, 2);
  EXPECT_GT(thin.Bottom, thin.Top);
  EXPECT_LT(thin.Bottom - thin.Top, 1e-5f);
}

TEST(PathStroker, ClosedSubpathMakesTwoRings) {
  TPath square = Polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  square.Close();
  TG32Pixmap pm(16, 16);
  pm.ClearARGB(0);
  pm.SetOrigin({-3, -3});
  // With half width 1 the band runs from -1 to 1 around each side, so (5, 0) is on the top side
  // and (5, 5) in the hole. The limit of 4 is ample for right angles, whose miter puts the outer
  // corner at (11, -1).
  StrokePath(pm.RC, square, 0xFF000000, 2, lcButt, lcButt, ljMiter, 4);
  TARGBColor c;
  ASSERT_TRUE(pm.GetPixel(5, 0, c));
  EXPECT_EQ(c >> 24, 0xFFu);
  ASSERT_TRUE(pm.GetPixel(5, 5, c));
  EXPECT_EQ(c, 0u);  // the hole stays empty
  ASSERT_TRUE(pm.GetPixel(11, -1, c));
  EXPECT_GT(c >> 24, 0u);  // mitred corner
}

// ---- the outline against the stroker it replaced ----

namespace {

// A path's commands as they were recorded, bit for bit (NaN equals itself).
bool StrokeOutlinesIdentical(const TPath& A, const TPath& B, std::string& Where) {
  // Comparing the counts first keeps the loop below within both paths. Where is written only when
  // the result is false.
  if (A.Count() != B.Count()) {
    Where = "counts " + std::to_string(A.Count()) + " and " + std::to_string(B.Count());
    return false;
  }
  for (int32_t i = 0; i < A.Count(); ++i) {
    const TPathEntry &a = A.Entry(i), &b = B.Entry(i);
    // Comparing bytes is stricter than ==: 0 and -0 count as different, while a NaN matches the
    // same NaN.
    if (a.Code != b.Code || std::memcmp(&a.Pt, &b.Pt, sizeof a.Pt) != 0) {
      Where = "entry " + std::to_string(i);
      return false;
    }
  }
  return true;
}

}  // namespace

// Random strokes of the kinds icons have (straight runs with corners, short
// and long curves) and the awkward ones (repeated points, straight
// continuations, full reversals, lone points, closed and open, widths from
// hairline to wide, every cap, join and a range of miter limits): the outline
// is the one the stroker that recorded its second side in a path of its own
// wrote, command for command and bit for bit, so the pixels filled from it
// are too. Two strokers alive at once on the thread each keep a buffer.
TEST(PathStroker, OutlineIsTheRecordingStrokersOnRandomStrokes) {
  // The seed is fixed, so a failing round number can be run again.
  std::mt19937 rng(4511);
  // Both ends are included: pick(0, 2) gives 0, 1 or 2, and pick(0, 2) == 0 holds about one time
  // in three.
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
  // Sixteenths from -25 to 100, which floats hold exactly, so that repeated points are equal to
  // the bit.
  auto coord = [&] { return static_cast<float>(pick(-400, 1600)) / 16.0f; };
  const TLineCap caps[] = {lcButt, lcSquare, lcRound, lcTriangle, lcArrow1};
  const TLineJoin joins[] = {ljBevel, ljMiter, ljRound, ljTriangle};
  for (int round = 0; round < 3000; ++round) {
    TPath path;
    TFloatPoint last;
    for (int sp = pick(1, 3); sp > 0; --sp) {
      last = {coord(), coord()};
      path.MoveTo(last);
      // Zero segments are allowed and give the lone points.
      for (int k = pick(0, 7); k > 0; --k) {
        TFloatPoint p{coord(), coord()};
        switch (pick(0, 9)) {
          case 0: p = last; break;                                               // nothing to stroke
          case 1: p = last + (last - path.Entry(path.Count() - 1).Pt); break;  // often straight on
          // After a line, the entry before the last is where that line began, so the stroke
          // doubles back on itself. The max keeps the index valid when only a MoveTo is recorded.
          case 2: p = path.Entry(std::max(0, path.Count() - 2)).Pt; break;     // often back
          default: break;
        }
        if (pick(0, 2) == 0) {
          const float r = pick(0, 1) ? 0.25f : 1.0f;  // short curves and long ones
          // About one handle in six collapses onto its end point, which makes the stroker look
          // further along the curve for a tangent.
          const TFloatPoint c1 = pick(0, 5) == 0 ? last : last + r * TFloatPoint(coord() - 50, coord() - 50);
          const TFloatPoint c2 = pick(0, 5) == 0 ? p : p + r * TFloatPoint(coord() - 50, coord() - 50);
          path.CurveTo(c1, c2, p);
        } else {
          path.LineTo(p);
        }
        last = p;
      }
      if (pick(0, 2) == 0) path.Close();
    }
    // One width in five is 0 to 1 in eighths, with 0 included; the others run from 0.5 to 20 in
    // sixteenths.
    const float width = pick(0, 4) == 0 ? static_cast<float>(pick(0, 8)) / 8.0f : static_cast<float>(pick(8, 320)) / 16.0f;
    const TLineCap start = caps[pick(0, 4)], end = caps[pick(0, 4)];
    const TLineJoin join = joins[pick(0, 3)];
    // From 0.25 to 5, so that limits below 1 are covered too.
    const float limit = static_cast<float>(pick(2, 40)) / 8.0f;
    TPath ours, reference, twin;
    {
      // The inner block ends the life of both strokers before their outlines are compared.
      TPathStroker a(&ours);
      TPathStroker b(&twin);  // alive beside the first
      for (TPathStroker* s : {&a, &b}) {
        s->SetLineWidth(width);
        s->StartLineCap = start;
        s->EndLineCap = end;
        s->LineJoin = join;
        s->SetMiterLimit(limit);
      }
      // Alternates which stroker writes first, so that neither order of use goes untested.
      if (round % 2) {
        path.Write(a);
        path.Write(b);
      } else {
        path.Write(b);
        path.Write(a);
      }
    }
    g32test::TReferenceStroker r(&reference);
    r.SetLineWidth(width);
    r.StartLineCap = start;
    r.EndLineCap = end;
    r.LineJoin = join;
    r.SetMiterLimit(limit);
    path.Write(r);
    std::string where;
    // A fatal assertion: later rounds are not run, and the message names the first entry that
    // differs.
    ASSERT_TRUE(StrokeOutlinesIdentical(ours, reference, where)) << "round " << round << ": " << where;
    ASSERT_TRUE(StrokeOutlinesIdentical(twin, reference, where)) << "round " << round << " (second stroker): " << where;
  }
}

// ---- the sheet for a person to look at ----

namespace {

// The CRC-32 that PNG chunks use, one bit at a time. Inverting on entry and exit lets a previous
// result be passed as crc to continue over more data.
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // 0 - (crc & 1) is all ones or all zeros, so the polynomial is applied only when the bit
    // shifted out was set.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A PNG with stored (uncompressed) deflate blocks: enough to look at.
void WritePng(const std::filesystem::path& File, const TG32Pixmap& Pm) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < Pm.Height(); ++y) {
    // Every PNG row starts with a filter byte; 0 means the row is stored unfiltered.
    raw.push_back(0);
    for (int x = 0; x < Pm.Width(); ++x) {
      const TARGBColor c = *Pm.PixelPtr(x, y);
      // Pixels hold ARGB with alpha on top, while PNG wants the bytes as R, G, B, A.
      raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
    }
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  // A stored block holds at most 65535 bytes. The 600 x 480 sheet has 480 * (1 + 2400) = 1152480
  // bytes and takes 18 blocks. An image without rows still gets one empty final block, and the
  // break below then ends the loop.
  for (size_t pos = 0; pos < raw.size() || pos == 0;) {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    z.push_back(pos + n == raw.size() ? 1 : 0);
    // The length and its complement go low byte first, unlike the rest of the file's numbers.
    z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
    if (n == 0) break;
  }
  uint32_t a = 1, b = 0;
  // Adler-32 over the uncompressed bytes; a has to be updated before b, which adds the new a.
  for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  for (int s = 24; s >= 0; s -= 8) z.push_back(uint8_t(((b << 16) | a) >> s));
  std::ofstream out(File, std::ios::binary);
  auto be32 = [&](uint32_t v) {
    const char q[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.write(q, 4);
  };
  // The length counts the data alone, but the checksum covers the four type letters as well.
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    be32(uint32_t(data.size()));
    std::vector<uint8_t> td(type, type + 4);
    td.insert(td.end(), data.begin(), data.end());
    out.write(reinterpret_cast<const char*>(td.data()), std::streamsize(td.size()));
    be32(Crc32(td.data(), td.size()));
  };
  out.write("\x89PNG\r\n\x1a\n", 8);
  const uint32_t w = uint32_t(Pm.Width()), h = uint32_t(Pm.Height());
  // After the size come 8 bits per channel, colour type 6 (RGB with alpha), then default
  // compression and filtering and no interlacing.
  chunk("IHDR", {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24), uint8_t(h >> 16),
                 uint8_t(h >> 8), uint8_t(h), 8, 6, 0, 0, 0});
  chunk("IDAT", z);
  chunk("IEND", {});
}

}  // namespace

TEST(PathStroker, WritesASheetOfCapsJoinsAndCurves) {
  const int cell = 120;
  TG32Pixmap pm(cell * 5, cell * 4);
  pm.SetColorSpace(csSRGB);
  pm.SetBlendMode(bmOVER_ARGB);
  pm.ClearARGB(0xFFFFFFFF);
  const TLineCap caps[] = {lcButt, lcSquare, lcRound, lcTriangle, lcArrow1};
  const TLineJoin joins[] = {ljBevel, ljMiter, ljRound, ljTriangle};
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 5; ++col) {
      const float x = float(col * cell), y = float(row * cell);
      TPath p;
      if (row < 2) {
        p.MoveTo(x + 20, y + 95);
        p.LineTo(x + 45, y + 25);
        p.LineTo(x + 70, y + 80);
        // Row 0 ends with a sharp corner, row 1 with a shallow one.
        p.LineTo(x + 100, y + (row == 0 ? 30 : 90));
      } else if (row == 2) {
        p.MoveTo(x + 15, y + 90);
        p.CurveTo({x + 20, y - 10}, {x + 110, y + 150}, {x + 105, y + 25});
      } else {
        p.MoveTo(x + 20, y + 60);
        p.CurveTo({x + 140, y + 5}, {x - 20, y + 5}, {x + 100, y + 60});  // a loop with a cusp-like turn
      }
      // This equals (row + col) % 4, so over the four rows each cap meets every join once.
      const TLineJoin join = joins[(row * 5 + col) % 4];
      StrokePath(pm.RC, p, 0xC0204080, 14, caps[col], caps[col], join, 4);
      // Drawn second, so the thin centre line stays visible on top of the translucent stroke.
      StrokePath(pm.RC, p, 0xFFFF6000, 1, lcButt, lcButt, ljBevel, 2);
    }
  }
  const auto file = std::filesystem::temp_directory_path() / "g32_stroker_sheet.png";
  WritePng(file, pm);
  std::printf("stroke sheet written to %s\n", file.string().c_str());
  // WritePng's stream was closed when it returned, so the whole file is on hand for reading.
  std::ifstream in(file, std::ios::binary);
  char sig[8];
  in.read(sig, 8);
  EXPECT_EQ(std::string(sig, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Where the tool is missing, only the signature above is checked. Its error output is captured
  // too, so a complaint about the file fails the comparison; so does a failed popen, which leaves
  // the text empty.
  if (std::filesystem::exists("/usr/bin/identify")) {
    const std::string cmd = "/usr/bin/identify -format %wx%h " + file.string() + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[256];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    EXPECT_EQ(out, "600x480");
  }
}
