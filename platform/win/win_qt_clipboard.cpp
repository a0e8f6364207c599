// The desktop clipboard through Qt: text as Unicode, pictures as images.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <cstring>

#include "platform/win/win_backend.h"
#include "platform/win/win_clipboard.h"
#include "platform/win/win_gdi_internal.h"

namespace platform::win {

namespace {

// Moves text and pictures between the program's own buffers and Qt's clipboard. Each operation
// fetches the clipboard afresh through Board, and a null result turns writes into no-ops and makes
// reads and queries return false. The getters first ask HasText or HasImage, so a false return
// leaves the caller's outputs untouched. No state is kept between calls.
class TQtClipboard : public IClipboardBackend {
 public:
  void Clear() override {
    if (QClipboard* c = Board()) c->clear();
  }
  void SetText(const platform::rtl::String& text) override {
    if (QClipboard* c = Board()) c->setText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  }
  bool GetText(platform::rtl::String& text) override {
    QClipboard* c = Board();
    if (!c || !HasText()) return false;
    QString s = c->text();
    // The length is passed explicitly, so text with embedded nulls arrives whole; empty text still
    // counts as success.
    text.assign(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
    return true;
  }
  bool GetTextPart(platform::rtl::String& text, size_t& length, size_t maxLength, bool firstLine) override {
    QClipboard* c = Board();
    if (!c || !HasText()) return false;
    // Qt's text is shared, not copied: only the part asked for is.
    const QString s = c->text();
    // The pointer leads into s, which must therefore live until this call returns.
    TakeClipboardTextPart(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()), text, length,
                          maxLength, firstLine);
    return true;
  }
  void SetImage(const std::vector<uint32_t>& argb, int width, int height) override {
    QClipboard* c = Board();
    if (!c) return;
    QImage img(width, height, QImage::Format_ARGB32);
    // Rows are packed in argb but located through scanLine in the image: at width 3, row 1 starts
    // at element 3 and takes 12 bytes.
    for (int y = 0; y < height; ++y) std::memcpy(img.scanLine(y), &argb[static_cast<size_t>(y) * width], width * 4);
    c->setImage(img);
  }
  bool GetImage(std::vector<uint32_t>& argb, int& width, int& height) override {
    QClipboard* c = Board();
    if (!c || !HasImage()) return false;
    // The clipboard may hold another pixel layout; converting guarantees the four bytes per pixel
    // that the row copies below rely on.
    QImage img = c->image().convertToFormat(QImage::Format_ARGB32);
    if (img.isNull()) return false;
    width = img.width();
    height = img.height();
    argb.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      std::memcpy(&argb[static_cast<size_t>(y) * width], img.constScanLine(y), width * 4);
    return true;
  }
  bool HasText() override {
    QClipboard* c = Board();
    const QMimeData* m = c ? c->mimeData() : nullptr;
    return m && m->hasText();
  }
  bool HasImage() override {
    QClipboard* c = Board();
    const QMimeData* m = c ? c->mimeData() : nullptr;
    return m && m->hasImage();
  }

 private:
  // Once the display is gone the desktop has no clipboard to reach.
  static QClipboard* Board() {
    // The instance test comes first, since QGuiApplication::clipboard needs a living application
    // object.
    return QGuiApplication::instance() && !DisplayLost() ? QGuiApplication::clipboard() : nullptr;
  }
};

}  // namespace

std::unique_ptr<IClipboardBackend> CreateQtClipboard() {
  detail::EnsureGuiApplication();
  return std::make_unique<TQtClipboard>();
}

}  // namespace platform::win
