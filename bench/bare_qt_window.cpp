// The baseline of the window comparison (bench/compare.sh): what any Qt 6
// Widgets program costs to show an empty top-level window of a given size,
// measured from outside exactly as the Quillmere window is. Given a text
// too, the window shows it in a label: the cost of drawing any text at all,
// which an empty window never pays. Given a font family and a pixel size as
// well, the label is drawn in that font, as the form draws its texts.
//
// Usage: bench_bare_qt_window [WIDTH HEIGHT [TEXT [FAMILY PIXELS]]]
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>
#include <string>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  int width = 376;
  int height = 270;
  if (argc >= 3) {
    width = std::stoi(argv[1]);
    height = std::stoi(argv[2]);
  }
  QWidget window;
  window.setWindowTitle("Bare Qt window");
  window.resize(width, height);
  if (argc >= 6) {
    QFont font;
    font.setFamilies({QString::fromLocal8Bit(argv[4])});
    font.setPixelSize(std::stoi(argv[5]));
    window.setFont(font);
  }
  if (argc >= 4) {
    auto* label = new QLabel(QString::fromLocal8Bit(argv[3]), &window);
    label->move(8, 8);
  }
  window.show();
  return application.exec();
}
