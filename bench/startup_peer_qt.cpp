// The peer of the start-up benchmark: the smallest Qt widgets program with
// one window of the main window's default size. With
// VELMORA_EXIT_AT_FIRST_FRAME set it ends after its first paint, as the
// program's window layer does.
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class TWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    {
      QPainter p(this);
      p.fillRect(rect(), Qt::white);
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
  w.setWindowTitle("Velmora");
  w.resize(899, 727);
  w.show();
  return app.exec();
}
