/*
 * Reads the part of SVG that icons use into a TGlyph, shapes and gradients in viewBox units, and
 * places such a glyph in a vector image. The XML becomes a node tree, gradients are gathered by
 * id, and a depth-first walk carries style and matrix down to the shapes. There the outline is
 * built in the element's own units, its paints are resolved and its vertices are mapped by the
 * matrix. Elements outside the supported set raise EArtworkError. PlaceGlyph then scales the
 * result and renumbers its gradients, so that several glyphs can share one image.
 */
#include "tools/artwork/svg_glyph.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <typeinfo>

#include "libs/common/xml_dom.h"
#include "libs/common/xml_reader.h"
#include "platform/rtl/rtl_files.h"

namespace artwork {

using g32::TARGBColor;
using g32::TFloatPoint;
using g32::TVectorShape;
using platform::rtl::Str;
using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;

namespace {

// SVG's affine matrix: x' = A x + C y + E, y' = B x + D y + F.
struct TMatrix {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
  TMatrix operator*(const TMatrix& M) const {  // this after M
    return {A * M.A + C * M.B, B * M.A + D * M.B, A * M.C + C * M.D, B * M.C + D * M.D, A * M.E + C * M.F + E,
            B * M.E + D * M.F + F};
  }
  TFloatPoint Apply(TFloatPoint P) const {
    return {static_cast<float>(A * P.X + C * P.Y + E), static_cast<float>(B * P.X + D * P.Y + F)};
  }
  // The factor by which areas grow. Shape takes the stroke scale from it, and Paint divides by it
  // to invert the matrix, so Paint must first rule out a value near 0.
  double Det() const { return A * D - B * C; }
};

std::string Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

double Number(std::string_view Text) {
  const std::vector<double> v = ParseNumberList(Text);
  if (v.size() != 1) throw EArtworkError(Str("Bad number \"" + std::string(Text) + "\""));
  return v[0];
}

// A length or coordinate: a number with an optional "px"; "%" of Percent.
double Length(std::string Text, double Percent = 0) {
  // "50%" with Percent 255 gives 127.5. With Percent left at 0 a percentage comes out as 0, so a
  // root sized "100%" without a viewBox is refused in Read as having no size.
  Text = Trimmed(Text);
  if (Text.ends_with("px")) Text.resize(Text.size() - 2);
  if (Text.ends_with("%")) {
    Text.resize(Text.size() - 1);
    return Number(Text) / 100 * Percent;
  }
  return Number(Text);
}

// Multiplies the listed transforms from left to right, so the rightmost acts on a point first:
// "translate(10) scale(2)" takes x = 3 to 2 * 3 + 10 = 16. Text without any transform gives the
// identity; an unknown name or a wrong number of arguments raises.
TMatrix ParseTransform(std::string_view Text) {
  TMatrix m;
  size_t pos = 0;
  while (true) {
    while (pos < Text.size() && (std::isspace(static_cast<unsigned char>(Text[pos])) || Text[pos] == ',')) ++pos;
    if (pos >= Text.size()) break;
    const size_t open = Text.find('(', pos);
    // A missing "(" leaves close at npos too, so the one check below covers both brackets.
    const size_t close = open == std::string_view::npos ? open : Text.find(')', open);
    if (close == std::string_view::npos) throw EArtworkError(Str("Bad transform \"" + std::string(Text) + "\""));
    const std::string name = Trimmed(Text.substr(pos, open - pos));
    const std::vector<double> a = ParseNumberList(Text.substr(open + 1, close - open - 1));
    const size_t n = a.size();
    TMatrix t;
    const double pi = 3.14159265358979323846;
    if (name == "matrix" && n == 6) {
      t = {a[0], a[1], a[2], a[3], a[4], a[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      t.E = a[0];
      t.F = n == 2 ? a[1] : 0;
    } else if (name == "scale" && (n == 1 || n == 2)) {
      t.A = a[0];
      t.D = n == 2 ? a[1] : a[0];
    } else if (name == "rotate" && (n == 1 || n == 3)) {
      const double r = a[0] * pi / 180;
      TMatrix rot{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
      if (n == 3) {
        TMatrix to{1, 0, 0, 1, a[1], a[2]}, back{1, 0, 0, 1, -a[1], -a[2]};
        // Read from the right: the centre goes to the origin, the turn is made there, and the
        // centre goes back. "rotate(90, 5, 5)" takes (6, 5) to (1, 0), then (0, 1), then (5, 6).
        rot = to * rot * back;
      }
      t = rot;
    } else if (name == "skewX" && n == 1) {
      t.C = std::tan(a[0] * pi / 180);
    } else if (name == "skewY" && n == 1) {
      t.B = std::tan(a[0] * pi / 180);
    } else {
      throw EArtworkError(Str("Bad transform \"" + std::string(Text) + "\""));
    }
    m = m * t;
    pos = close + 1;
  }
  return m;
}

// A paint as written, not yet a colour value: Color counts for pkColor and Url, the bare id, for
// pkUrl. Both pkCurrent and pkUrl are resolved in TReader::Paint, where the options and the
// gradients are at hand.
struct TPaint {
  enum TKind { pkNone, pkColor, pkCurrent, pkUrl } Kind = pkNone;
  TARGBColor Color = 0;
  std::string Url;
};

TPaint ParsePaint(const std::string& Text) {
  const std::string t = Trimmed(Text);
  if (t == "none" || t == "transparent") return {};
  if (t == "currentColor") return {TPaint::pkCurrent, 0, {}};
  if (t.starts_with("url(")) {
    const size_t hash = t.find('#'), close = t.find(')');
    if (hash == std::string::npos || close == std::string::npos || close < hash)
      throw EArtworkError(Str("Bad paint \"" + t + "\""));
    return {TPaint::pkUrl, 0, t.substr(hash + 1, close - hash - 1)};
  }
  return {TPaint::pkColor, ParseColor(t), {}};
}

// The inherited properties, and the opacity of the enclosing groups.
struct TStyle {
  // These defaults are SVG's initial values: an element that names no paint is filled with opaque
  // black and has no stroke.
  TPaint Fill{TPaint::pkColor, 0xFF000000, {}};
  TPaint Stroke;
  bool EvenOdd = false;
  double FillOpacity = 1, StrokeOpacity = 1, GroupOpacity = 1;
  double StrokeWidth = 1, MiterLimit = 4;
  g32::TLineCap Cap = g32::lcButt;
  g32::TLineJoin Join = g32::ljMiter;
  bool Hidden = false;
};

// Holds the state of one reading: Read fills Gradients, points Out at its result and starts the
// walk, during which Paint and Shape append to Out. Neither member is reset afterwards, so each
// reading takes a new reader, as ReadSvgGlyph does.
class TReader {
 public:
  TReader(std::string ASource, const TPaintOptions& AOptions) : Source(std::move(ASource)), Options(AOptions) {}

  TGlyph Read(std::string_view Text) {
    std::unique_ptr<common::TXmlDocument> doc;
    try {
      doc = common::TXmlReader::LoadXmlFromBuffer(Utf8ToString(Text));
    } catch (const platform::rtl::Exception& e) {
      throw EArtworkError(Str(Source + ": ") + e.Message());
    }
    common::TXmlNode* root = doc->GetRootNode();
    if (!root || Name(root) != "svg") Fail(root, "the root element is not <svg>");
    // Must come before the walk, since a shape may name a gradient that is defined further down in
    // the text.
    CollectGradients(root);
    TGlyph g;
    const std::string vb = Attr(root, "viewBox");
    if (!vb.empty()) {
      const std::vector<double> v = Numbers(root, vb);
      // The sizes are tested as "not greater than 0" so that a NaN is refused along with zero and
      // negative values. PlaceGlyph divides by them.
      if (v.size() != 4 || !(v[2] > 0) || !(v[3] > 0)) Fail(root, "bad viewBox");
      // The rectangle holds edges, not sizes: "-2 -2 24 24" becomes left and top -2, right and
      // bottom 22.
      g.ViewBox = {float(v[0]), float(v[1]), float(v[0] + v[2]), float(v[1] + v[3])};
    } else {
      const double w = LengthOf(root, Attr(root, "width")), h = LengthOf(root, Attr(root, "height"));
      if (!(w > 0) || !(h > 0)) Fail(root, "no viewBox and no size");
      g.ViewBox = {0, 0, float(w), float(h)};
    }
    Out = &g;
    TStyle style;
    Element(root, style, TMatrix{});
    return g;
  }

 private:
  static std::string Name(const common::TXmlNode* N) {
    std::string n = StringToUtf8(N->GetName());
    if (n.starts_with("svg:")) n.erase(0, 4);
    return n;
  }
  // The exact class is asked for: a node whose class merely derives from TXmlNode does not count
  // as an element, and the loops over child nodes pass over it.
  static bool IsElement(const common::TXmlNode* N) { return typeid(*N) == typeid(common::TXmlNode); }
  static std::string Attr(const common::TXmlNode* N, const char* A) {
    return StringToUtf8(N->GetAttribute(Utf8ToString(A)));
  }

  // N may be null, when the document has no root; then the message names the source alone. Being
  // noreturn, it lets the wrappers below end in a catch block without a value to return.
  [[noreturn]] void Fail(const common::TXmlNode* N, const std::string& What) const {
    std::string where = Source;
    if (N) {
      where += ": <" + Name(N) + ">";
      const std::string id = Attr(N, "id");
      if (!id.empty()) where += " id \"" + id + "\"";
      where += " (line " + std::to_string(N->GetSourceInfo().LineNum + 1) + ")";
    }
    throw EArtworkError(Str(where + ": " + What));
  }
  // Like LengthOf and Opacity below, this repeats a parse error with the element and its line,
  // which the free parsing functions do not know.
  std::vector<double> Numbers(const common::TXmlNode* N, const std::string& Text) const {
    try {
      return ParseNumberList(Text);
    } catch (const EArtworkError& e) {
      Fail(N, StringToUtf8(e.Message()));
    }
  }
  double LengthOf(const common::TXmlNode* N, const std::string& Text, double Percent = 0) const {
    try {
      return Length(Text, Percent);
    } catch (const EArtworkError& e) {
      Fail(N, StringToUtf8(e.Message()));
    }
  }

  // The element's declarations: presentation attributes, then style.
  static std::map<std::string, std::string> Declarations(const common::TXmlNode* N) {
    std::map<std::string, std::string> d;
    for (int32_t i = 0; i < N->GetAttributeCount(); ++i) {
      const common::TXmlAttribute* a = N->GetAttributeItem(i);
      d[StringToUtf8(a->Name)] = Trimmed(StringToUtf8(a->Value));
    }
    const std::string style = d.count("style") ? d["style"] : "";
    size_t pos = 0;
    while (pos < style.size()) {
      size_t end = style.find(';', pos);
      if (end == std::string::npos) end = style.size();
      const std::string decl = style.substr(pos, end - pos);
      const size_t colon = decl.find(':');
      // Overwrites an attribute of the same name: fill="red" with style="fill: blue" ends up blue.
      // A piece without a colon, such as the empty one after a final ";", is dropped.
      if (colon != std::string::npos) d[Trimmed(decl.substr(0, colon))] = Trimmed(decl.substr(colon + 1));
      pos = end + 1;
    }
    return d;
  }

  void CollectGradients(common::TXmlNode* N) {
    for (common::TXmlNode* c : N->ChildNodes) {
      if (!IsElement(c)) continue;
      // A gradient without an id cannot be named by a paint. Of two with the same id the later one
      // in the document stays, as it overwrites the map entry.
      if (Name(c) == "linearGradient" && !Attr(c, "id").empty()) Gradients[Attr(c, "id")] = c;
      CollectGradients(c);
    }
  }

  double Opacity(const common::TXmlNode* N, const std::string& Text) const {
    try {
      return std::clamp(Length(Text, 1), 0.0, 1.0);
    } catch (const EArtworkError& e) {
      Fail(N, StringToUtf8(e.Message()));
    }
  }

  void ApplyStyle(const common::TXmlNode* N, TStyle& S) const {
    const auto d = Declarations(N);
    // S arrives holding the parent's values, so a property that is absent or says "inherit" just
    // leaves its field alone.
    auto has = [&](const char* k) { return d.count(k) && d.at(k) != "inherit"; };
    try {
      if (has("fill")) S.Fill = ParsePaint(d.at("fill"));
      if (has("stroke")) S.Stroke = ParsePaint(d.at("stroke"));
    } catch (const EArtworkError& e) {
      Fail(N, StringToUtf8(e.Message()));
    }
    if (has("fill-rule")) S.EvenOdd = d.at("fill-rule") == "evenodd";
    if (has("fill-opacity")) S.FillOpacity = Opacity(N, d.at("fill-opacity"));
    if (has("stroke-opacity")) S.StrokeOpacity = Opacity(N, d.at("stroke-opacity"));
    // Multiplied rather than replaced, because opacity is not inherited but adds up through the
    // groups: a shape at 0.5 in a group at 0.5 gets 0.25. The other two opacities replace the
    // inherited value.
    if (has("opacity")) S.GroupOpacity *= Opacity(N, d.at("opacity"));
    if (has("stroke-width")) S.StrokeWidth = LengthOf(N, d.at("stroke-width"));
    if (has("stroke-miterlimit")) S.MiterLimit = LengthOf(N, d.at("stroke-miterlimit"));
    if (has("stroke-linecap")) {
      const std::string v = d.at("stroke-linecap");
      S.Cap = v == "round" ? g32::lcRound : v == "square" ? g32::lcSquare : g32::lcButt;
    }
    if (has("stroke-linejoin")) {
      const std::string v = d.at("stroke-linejoin");
      S.Join = v == "round" ? g32::ljRound : v == "bevel" ? g32::ljBevel : g32::ljMiter;
    }
    if (has("stroke-dasharray") && d.at("stroke-dasharray") != "none") Fail(N, "dashed strokes are not supported");
    // These would change what is visible, so they raise instead of being dropped silently from the
    // picture.
    for (const char* k : {"clip-path", "mask", "filter"})
      if (has(k) && d.at(k) != "none") Fail(N, std::string(k) + " is not supported");
    if ((has("display") && d.at("display") == "none") || (has("visibility") && d.at("visibility") == "hidden"))
      S.Hidden = true;
  }

  // S and M are copies: what this element changes reaches its descendants but not its siblings or
  // its parent. An element name that is neither ignored, a container nor a shape raises.
  void Element(common::TXmlNode* N, TStyle S, TMatrix M) {
    const std::string name = Name(N);
    if (name == "style") Fail(N, "style sheets are not supported");
    // Gradients are read where a paint names them.
    static const char* const kIgnored[] = {"title", "desc", "metadata", "defs", "linearGradient", "stop"};
    for (const char* i : kIgnored)
      if (name == i) return;
    static const char* const kShapes[] = {"path", "circle", "ellipse", "rect", "line", "polyline", "polygon"};
    const bool shape = std::find_if(std::begin(kShapes), std::end(kShapes),
                                    [&](const char* k) { return name == k; }) != std::end(kShapes);
    if (name != "svg" && name != "g" && !shape) Fail(N, "this element is not supported");
    if (name == "svg" && N->GetParent()) Fail(N, "nested <svg> is not supported");
    ApplyStyle(N, S);
    if (S.Hidden) return;
    const std::string tf = Attr(N, "transform");
    if (!tf.empty()) {
      try {
        // The element's own transform goes on the right, so it acts on the points first and those
        // of the enclosing groups follow.
        M = M * ParseTransform(tf);
      } catch (const EArtworkError& e) {
        Fail(N, StringToUtf8(e.Message()));
      }
    }
    if (shape) {
      Shape(N, name, S, M);
      return;
    }
    for (common::TXmlNode* c : N->ChildNodes)
      if (IsElement(c)) Element(c, S, M);
  }

  // Gives the shape in the element's own coordinates, before any transform; Shape maps it
  // afterwards, and Paint needs it unmapped for the bounding box. A circle, ellipse or rectangle
  // without a positive size gives an empty outline, which Shape then skips.
  TOutline Outline(const common::TXmlNode* N, const std::string& Name) const {
    TOutline o;
    auto num = [&](const char* a) {
      const std::string v = Attr(N, a);
      return v.empty() ? 0.0 : LengthOf(N, v);
    };
    auto pt = [](double x, double y) { return TFloatPoint{float(x), float(y)}; };
    if (Name == "path") {
      try {
        o = ParsePathData(Attr(N, "d"));
      } catch (const EArtworkError& e) {
        Fail(N, StringToUtf8(e.Message()));
      }
    } else if (Name == "circle" || Name == "ellipse") {
      const double cx = num("cx"), cy = num("cy");
      const double rx = Name == "circle" ? num("r") : num("rx"), ry = Name == "circle" ? num("r") : num("ry");
      if (rx <= 0 || ry <= 0) return o;
      // Two half turns, because an arc that ends where it starts does not determine an ellipse.
      // With cx = 12 and r = 10 the first runs from x = 22 to x = 2 and the second back.
      o.MoveTo(pt(cx + rx, cy));
      AppendArc(o, pt(cx + rx, cy), rx, ry, 0, false, true, pt(cx - rx, cy));
      AppendArc(o, pt(cx - rx, cy), rx, ry, 0, false, true, pt(cx + rx, cy));
      o.Close();
    } else if (Name == "rect") {
      const double x = num("x"), y = num("y"), w = num("width"), h = num("height");
      if (w <= 0 || h <= 0) return o;
      const bool hasRx = !Attr(N, "rx").empty(), hasRy = !Attr(N, "ry").empty();
      // One radius given alone serves for both directions. The limits come only after that:
      // rx="10" on a rectangle of 12 x 40 gives rx = 6 but ry = 10.
      double rx = hasRx ? num("rx") : num("ry"), ry = hasRy ? num("ry") : rx;
      rx = std::clamp(rx, 0.0, w / 2);
      ry = std::clamp(ry, 0.0, h / 2);
      if (rx <= 0 || ry <= 0) {
        o.MoveTo(pt(x, y));
        o.LineTo(pt(x + w, y));
        o.LineTo(pt(x + w, y + h));
        o.LineTo(pt(x, y + h));
        o.Close();
      } else {
        // Runs round from the top edge to the right, bottom and left ones. Each arc is given the
        // point where the line before it ended, so the two have to be changed together.
        o.MoveTo(pt(x + rx, y));
        o.LineTo(pt(x + w - rx, y));
        AppendArc(o, pt(x + w - rx, y), rx, ry, 0, false, true, pt(x + w, y + ry));
        o.LineTo(pt(x + w, y + h - ry));
        AppendArc(o, pt(x + w, y + h - ry), rx, ry, 0, false, true, pt(x + w - rx, y + h));
        o.LineTo(pt(x + rx, y + h));
        AppendArc(o, pt(x + rx, y + h), rx, ry, 0, false, true, pt(x, y + h - ry));
        o.LineTo(pt(x, y + ry));
        AppendArc(o, pt(x, y + ry), rx, ry, 0, false, true, pt(x + rx, y));
        o.Close();
      }
    } else if (Name == "line") {
      o.MoveTo(pt(num("x1"), num("y1")));
      o.LineTo(pt(num("x2"), num("y2")));
    } else {  // polyline, polygon
      const std::vector<double> v = Numbers(N, Attr(N, "points"));
      if (v.size() % 2 != 0) Fail(N, "odd number of coordinates in points");
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        if (i == 0)
          o.MoveTo(pt(v[0], v[1]));
        else
          o.LineTo(pt(v[i], v[i + 1]));
      }
      if (Name == "polygon" && !o.Empty()) o.Close();
    }
    return o;
  }

  // A paint value for the shape: a colour with the opacity as alpha, or a
  // gradient appended to the glyph; 0 for no paint.
  uint32_t Paint(const common::TXmlNode* N, const TPaint& P, double Alpha, const TOutline& O, const TMatrix& M) {
    auto withAlpha = [&](TARGBColor c) -> uint32_t {
      // Recolor replaces red, green and blue but keeps the colour's own alpha, which is then
      // scaled: alpha 128 at an opacity of 0.5 gives 64.
      if (Options.Recolor) c = (c & 0xFF000000u) | (*Options.Recolor & 0xFFFFFFu);
      const auto a = static_cast<uint32_t>(std::lround(((c >> 24) & 0xFF) * Alpha));
      // An invisible colour has to become a plain 0. With its other bytes kept, a transparent blue
      // would be 0x000000FF, which PlaceGlyph would take for gradient number 255.
      return a == 0 ? 0 : (a << 24) | (c & 0xFFFFFFu);
    };
    switch (P.Kind) {
      case TPaint::pkNone:
        return 0;
      case TPaint::pkColor:
        return withAlpha(P.Color);
      case TPaint::pkCurrent:
        return withAlpha(Options.CurrentColor);
      case TPaint::pkUrl:
        break;
    }
    const auto it = Gradients.find(P.Url);
    if (it == Gradients.end()) Fail(N, "paint \"url(#" + P.Url + ")\" names no linear gradient");
    const common::TXmlNode* G = it->second;
    // Stops may come from the gradient that this one refers to.
    const common::TXmlNode* stopsFrom = G;
    // The limit ends a chain that runs in a circle: two gradients without stops that refer to each
    // other leave the loop after eight steps and fail below for want of stops.
    for (int depth = 0; depth < 8; ++depth) {
      bool any = false;
      for (const common::TXmlNode* c : stopsFrom->ChildNodes) any |= IsElement(c) && Name(c) == "stop";
      if (any) break;
      std::string href = Attr(stopsFrom, "xlink:href");
      if (href.empty()) href = Attr(stopsFrom, "href");
      const auto ref = href.starts_with("#") ? Gradients.find(href.substr(1)) : Gradients.end();
      if (ref == Gradients.end()) break;
      stopsFrom = ref->second;
    }
    g32::TVectorGradient grad;
    grad.Kind = g32::GradientKind_Linear;
    for (const common::TXmlNode* c : stopsFrom->ChildNodes) {
      if (!IsElement(c) || Name(c) != "stop") continue;
      const auto d = Declarations(c);
      const double offset = d.count("offset") ? std::clamp(LengthOf(c, d.at("offset"), 1), 0.0, 1.0) : 0;
      TARGBColor color = 0xFF000000;
      try {
        if (d.count("stop-color"))
          color = d.at("stop-color") == "currentColor" ? Options.CurrentColor : ParseColor(d.at("stop-color"));
      } catch (const EArtworkError& e) {
        Fail(c, StringToUtf8(e.Message()));
      }
      const double so = d.count("stop-opacity") ? Opacity(c, d.at("stop-opacity")) : 1;
      const uint32_t painted = withAlpha(color);
      // The stop's own opacity is applied after withAlpha, not through it, so a red stop with
      // stop-opacity 0 stays 0x00FF0000 and keeps its colour for blending with its neighbour,
      // where withAlpha would return 0.
      const auto a = static_cast<uint32_t>(std::lround(((painted >> 24) & 0xFF) * so));
      grad.Stops.push_back({float(offset), (a << 24) | (painted & 0xFFFFFFu)});
    }
    if (grad.Stops.empty()) Fail(G, "a gradient without stops");
    if (grad.Stops.size() > 256) Fail(G, "more than 256 stops");
    // The gradient vector in user space, then through the shape's transform.
    const bool bbox = Attr(G, "gradientUnits") != "userSpaceOnUse";
    // An absent coordinate takes the default of its call; together these make a vector from (0, 0)
    // to (1, 0), which runs from left to right across the bounding box.
    auto coord = [&](const char* a, double def) {
      const std::string v = Attr(G, a);
      return v.empty() ? def : LengthOf(G, v, 1);
    };
    // Percentages of user-space coordinates are taken as fractions; icon
    // sets give plain numbers there.
    const double x1 = coord("x1", 0), y1 = coord("y1", 0), x2 = coord("x2", 1), y2 = coord("y2", 0);
    TMatrix gm;
    if (bbox) {
      float l = 1e30f, t = 1e30f, r = -1e30f, b = -1e30f;
      for (const TFloatPoint& v : O.Vertices) l = std::min(l, v.X), t = std::min(t, v.Y), r = std::max(r, v.X),
                                              b = std::max(b, v.Y);
      if (O.Vertices.empty() || r <= l || b <= t) return 0;  // no area: nothing to paint
      // Takes the unit square to the shape's box: for a box from (4, 2) to (20, 10) the point
      // (0.5, 0.5) lands on (12, 6). The box is measured in the element's own units, as M is
      // applied only in the product below.
      gm = {r - l, 0, 0, double(b) - t, l, t};
    }
    const std::string gt = Attr(G, "gradientTransform");
    if (!gt.empty()) {
      try {
        gm = gm * ParseTransform(gt);
      } catch (const EArtworkError& e) {
        Fail(G, StringToUtf8(e.Message()));
      }
    }
    const TMatrix full = M * gm;
    // Lines of equal colour stay parallel under an affine map, but are no
    // longer perpendicular to the mapped vector: the mapped start point and
    // the gradient's normal mapped by the inverse transpose give the vector.
    const double det = full.Det();
    const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
    if (std::fabs(det) < 1e-12 || len2 <= 0) {
      // No usable direction is left, so the last stop alone paints the whole shape. V2 is set one
      // unit beside V1 to keep the vector from having zero length.
      grad.Stops = {grad.Stops.back()};
      grad.V1 = full.Apply({float(x1), float(y1)});
      grad.V2 = {grad.V1.X + 1, grad.V1.Y};
    } else {
      // (nx, ny) is scaled so that its product with p - V1 is 0 on the mapped start line and 1 on
      // the mapped end line; dividing by n2 gives the step straight across. For the vector (1, 0)
      // under a skew with C = 1, n is (1, -1) and n2 is 2, so V2 is V1 + (0.5, -0.5), which lies
      // on the end line x - y = 1.
      const double nx = (full.D * dx - full.B * dy) / det / len2, ny = (-full.C * dx + full.A * dy) / det / len2;
      const double n2 = nx * nx + ny * ny;
      grad.V1 = full.Apply({float(x1), float(y1)});
      grad.V2 = {static_cast<float>(grad.V1.X + nx / n2), static_cast<float>(grad.V1.Y + ny / n2)};
    }
    Out->Gradients.push_back(std::move(grad));
    // Gradients are numbered from 1, the size after appending, which leaves 0 for no paint. A
    // colour cannot be mistaken for such a number, since withAlpha returns either 0 or a value of
    // at least 0x01000000.
    return static_cast<uint32_t>(Out->Gradients.size());
  }

  void Shape(const common::TXmlNode* N, const std::string& Name, const TStyle& S, const TMatrix& M) {
    TOutline o = Outline(N, Name);
    if (o.Empty()) return;
    TPaint fill = S.Fill;
    // A shape that has only a stroke is filled as well, while one with neither fill nor stroke
    // stays unpainted.
    if (Options.ForceFill && (fill.Kind != TPaint::pkNone || S.Stroke.Kind != TPaint::pkNone))
      fill = {TPaint::pkColor, *Options.ForceFill, {}};
    // The stroke is laid along vertices that M has already mapped, so its width must be scaled
    // too. The square root of the area factor is the length factor: scale(3) has determinant 9, so
    // a width of 2 becomes 6.
    const double scale = std::sqrt(std::fabs(M.Det()));
    const double width = S.StrokeWidth * scale;
    const bool stroked = S.Stroke.Kind != TPaint::pkNone && width > 0;
    const bool both = fill.Kind != TPaint::pkNone && stroked;
    // With fill and stroke a translucent shape is drawn as one layer, so
    // that the stroke does not show the fill through it.
    const double layer = both ? S.GroupOpacity : 1, own = both ? 1 : S.GroupOpacity;
    TVectorShape shape;
    shape.Fill = Paint(N, fill, S.FillOpacity * own, o, M);
    shape.FillRule = S.EvenOdd ? g32::FillRule_EvenOdd : g32::FillRule_NonZero;
    shape.Stroke = stroked ? Paint(N, S.Stroke, S.StrokeOpacity * own, o, M) : 0;
    shape.StrokeWidth = shape.Stroke ? static_cast<float>(width) : 0;
    shape.StrokeLineCap = S.Cap;
    shape.StrokeLineJoin = S.Join;
    shape.StrokeMiterLimit = static_cast<float>(S.MiterLimit);
    // At a group opacity of 0.5, a shape with fill and stroke gets 128 here and its paints keep
    // their own alpha. A shape with one paint gets 255, the 0.5 being already in that paint.
    shape.Opacity = static_cast<uint8_t>(std::lround(layer * 255));
    if ((shape.Fill == 0 && shape.Stroke == 0) || shape.Opacity == 0) return;  // paints nothing
    // The commands can be moved as they are, since an affine map changes only the points. This
    // must follow the Paint calls, which still read the outline.
    shape.Commands = std::move(o.Commands);
    for (const TFloatPoint& v : o.Vertices) shape.Vertices.push_back(M.Apply(v));
    // Tested after the mapping, because a finite coordinate can leave the range of float once it
    // is scaled.
    for (const TFloatPoint& v : shape.Vertices)
      if (!std::isfinite(v.X) || !std::isfinite(v.Y)) Fail(N, "a coordinate out of range");
    Out->Shapes.push_back(std::move(shape));
  }

  std::string Source;
  TPaintOptions Options;
  // By id. The pointers lead into the document that Read owns, so they are valid only until Read
  // returns.
  std::map<std::string, const common::TXmlNode*> Gradients;
  TGlyph* Out = nullptr;
};

}  // namespace

// Gives alpha, red, green and blue from the top byte down, opaque except for the form with eight
// digits. The text is lowered first, so the digit test and the table of names need small letters
// only.
TARGBColor ParseColor(std::string_view Text) {
  const std::string t = Lower(Trimmed(Text));
  auto hex = [&](std::string_view h) {
    uint32_t v = 0;
    for (char c : h) {
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) throw EArtworkError(Str("Bad colour \"" + std::string(Text) + "\""));
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
  };
  if (t.starts_with("#")) {
    const std::string_view h = std::string_view(t).substr(1);
    if (h.size() == 3) {
      const uint32_t v = hex(h);
      const uint32_t r = (v >> 8) & 15, g = (v >> 4) & 15, b = v & 15;
      // Times 17 doubles a hex digit, 0x8 becoming 0x88, so "#f80" gives 0xFFFF8800.
      return 0xFF000000u | (r * 17) << 16 | (g * 17) << 8 | b * 17;
    }
    if (h.size() == 6) return 0xFF000000u | hex(h);
    // Eight digits are used as they stand, alpha first: "#80ff0000" gives 0x80FF0000.
    if (h.size() == 8) return hex(h);
    throw EArtworkError(Str("Bad colour \"" + std::string(Text) + "\""));
  }
  if (t.starts_with("rgb(") && t.ends_with(")")) {
    std::string inner = t.substr(4, t.size() - 5);
    uint32_t out = 0xFF000000u;
    int shift = 16;
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
      size_t end = inner.find(',', pos);
      if (end == std::string::npos) end = inner.size();
      const double v = Length(inner.substr(pos, end - pos), 255);
      // Red goes to bit 16, green to 8 and blue to 0. Percentages are of 255: "rgb(100%, 50%, 0)"
      // gives 255, 128 (from 127.5) and 0.
      out |= static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)) << shift;
      shift -= 8;
      pos = end + 1;
    }
    return out;
  }
  static const std::pair<const char*, TARGBColor> kNamed[] = {
      {"black", 0xFF000000}, {"white", 0xFFFFFFFF}, {"red", 0xFFFF0000},     {"green", 0xFF008000},
      {"blue", 0xFF0000FF},  {"gray", 0xFF808080},  {"grey", 0xFF808080},    {"orange", 0xFFFFA500},
      {"yellow", 0xFFFFFF00}, {"silver", 0xFFC0C0C0}, {"navy", 0xFF000080}, {"lime", 0xFF00FF00},
  };
  for (const auto& [name, c] : kNamed)
    if (t == name) return c;
  throw EArtworkError(Str("Bad colour \"" + std::string(Text) + "\""));
}

TGlyph ReadSvgGlyph(std::string_view Text, const std::string& SourceName, const TPaintOptions& Options) {
  return TReader(SourceName, Options).Read(Text);
}

TGlyph LoadSvgGlyph(const std::string& FileName, const TPaintOptions& Options) {
  std::string text;
  try {
    text = platform::rtl::ReadAllBytes(Utf8ToString(FileName));
  } catch (const platform::rtl::Exception& e) {
    throw EArtworkError(Str(FileName + ": ") + e.Message());
  }
  return ReadSvgGlyph(text, FileName, Options);
}

// Fits the viewBox into Box with one scale for both directions and centres it in the room left
// over. A viewBox of 24 x 12 in a box of 48 x 48 at the origin is scaled by 2 and moved down by
// 12. The viewBox must have a width and height above 0, which Read ensures. Shapes are appended,
// so a glyph placed later lies on top.
void PlaceGlyph(g32::TVectorImage& Image, const TGlyph& Glyph, const g32::TFloatRect& Box) {
  const float vw = Glyph.ViewBox.Width(), vh = Glyph.ViewBox.Height();
  const float s = std::min(Box.Width() / vw, Box.Height() / vh);
  const float ox = Box.Left + (Box.Width() - vw * s) / 2 - Glyph.ViewBox.Left * s;
  const float oy = Box.Top + (Box.Height() - vh * s) / 2 - Glyph.ViewBox.Top * s;
  auto map = [&](TFloatPoint p) { return TFloatPoint{ox + p.X * s, oy + p.Y * s}; };
  // Taken before this glyph's gradients are appended: in an image that already has 3, the glyph's
  // gradient 1 becomes number 4. The paint function below shifts gradient numbers only and passes
  // 0 and colours through.
  const auto gradientBase = static_cast<uint32_t>(Image.Gradients.size());
  for (g32::TVectorGradient g : Glyph.Gradients) {
    g.V1 = map(g.V1);
    g.V2 = map(g.V2);
    g.C = map(g.C);
    g.R *= s;
    Image.Gradients.push_back(std::move(g));
  }
  auto paint = [&](uint32_t p) { return (p >= 1 && p <= 65534) ? p + gradientBase : p; };
  for (TVectorShape shape : Glyph.Shapes) {
    for (TFloatPoint& v : shape.Vertices) v = map(v);
    shape.StrokeWidth *= s;
    shape.Fill = paint(shape.Fill);
    shape.Stroke = paint(shape.Stroke);
    Image.Shapes.push_back(std::move(shape));
  }
}

}  // namespace artwork
