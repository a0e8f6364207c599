// The standard icons drawn with Qt's anti-aliased painter: a yellow triangle
// with "!", a red disc with a cross, blue discs with "i" and "?", and a
// window for the application.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstring>

#include "platform/win/win_cursors.h"
#include "platform/win/win_gdi_internal.h"

namespace platform::win::detail {

// Fills argb with size * size pixels, top row first, as straight (not premultiplied) ARGB. An
// unknown id or a size outside 1 to 256 returns false and leaves argb as it was.
bool RenderStandardIcon(int id, int size, std::vector<uint32_t>& argb) {
  if (size <= 0 || size > 256) return false;
  // Drawing text needs Qt's application object, which the program may not have made yet.
  EnsureGuiApplication();
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  double s = size;
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setBold(true);
  // The pixel size must stay above zero: at size 1, 0.6 would truncate to 0.
  f.setPixelSize(std::max(1, static_cast<int>(s * 0.6)));
  p.setFont(f);
  auto glyph = [&](const QString& t, QColor c, QRectF r) {
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, t);
  };
  switch (id) {
    case IDI_WARNING: {
      QPainterPath tri;
      tri.moveTo(s / 2, s * 0.06);
      tri.lineTo(s * 0.97, s * 0.92);
      tri.lineTo(s * 0.03, s * 0.92);
      tri.closeSubpath();
      // The outline never gets thinner than a pixel: size 16 gives 1, size 64 gives 2.
      p.setPen(QPen(QColor(160, 120, 0), std::max(1.0, s / 32)));
      p.setBrush(QColor(255, 200, 30));
      p.drawPath(tri);
      // Centred between 0.2 and 0.92 of the height, so that the mark sits low, where the triangle
      // is wide.
      glyph(QStringLiteral("!"), Qt::black, QRectF(0, s * 0.2, s, s * 0.72));
      break;
    }
    case IDI_ERROR:
    case IDI_INFORMATION:
    case IDI_QUESTION: {
      QColor fill = id == IDI_ERROR ? QColor(210, 40, 40) : QColor(40, 100, 210);
      p.setPen(QPen(fill.darker(130), std::max(1.0, s / 32)));
      p.setBrush(fill);
      p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
      if (id == IDI_ERROR) {
        p.setPen(QPen(Qt::white, s / 9, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
        p.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
      } else {
        glyph(id == IDI_QUESTION ? QStringLiteral("?") : QStringLiteral("i"), Qt::white, QRectF(0, 0, s, s));
      }
      break;
    }
    case IDI_APPLICATION: {
      p.setPen(QPen(QColor(60, 60, 60), std::max(1.0, s / 32)));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(s * 0.08, s * 0.12, s * 0.84, s * 0.76));
      p.fillRect(QRectF(s * 0.08, s * 0.12, s * 0.84, s * 0.16), QColor(40, 100, 210));
      break;
    }
    default: return false;
  }
  // Painting has to be finished before the image's pixels are read.
  p.end();
  // Premultiplied edge pixels are darkened by their coverage; this gives them their full colour
  // back and leaves the coverage in the alpha.
  QImage straight = img.convertToFormat(QImage::Format_ARGB32);
  argb.resize(static_cast<size_t>(size) * size);
  for (int y = 0; y < size; ++y) std::memcpy(&argb[static_cast<size_t>(y) * size], straight.constScanLine(y), size * 4);
  return true;
}

}  // namespace platform::win::detail
