// The peer of the start-up benchmark: the smallest Qt widgets program with
// one window of the main window's default size. With
// VELMORA_EXIT_AT_FIRST_FRAME set it ends after its first paint, as the
// program's window layer does. With --text its first frame also shows one
// line of text, as the program's does: what Qt's fonts (fontconfig's
// configuration, the font database) add to a start.
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class TWindow : public QWidget {
 public:
  bool ShowText = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    {
      QPainter p(this);
      p.fillRect(rect(), Qt::white);
      if (ShowText) p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Connecting to server..."));
    }
    const char* v = std::getenv("VELMORA_EXIT_AT_FIRST_FRAME");
    if (v && *v && std::string(v) != "0") {
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TWindow w;
  for (int i = 1; i < argc; ++i) w.ShowText |= std::string(argv[i]) == "--text";
  w.setWindowTitle("Velmora");
  w.resize(899, 727);
  w.show();
  return app.exec();
}
