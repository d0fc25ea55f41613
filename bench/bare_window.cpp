// The reference for start-up figures: a bare Qt Widgets program showing one frameless
// 800 x 1080 window, built with the same flags as the program.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowFlags(Qt::FramelessWindowHint);
  window.resize(800, 1080);
  window.show();
  return QApplication::exec();
}
