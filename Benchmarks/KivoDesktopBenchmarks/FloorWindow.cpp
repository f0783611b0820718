// The floor of the desktop benchmark: a minimal Qt 6 Widgets window (a label in a 1000 × 760
// window), whose first accessible element a screen reader finds, and whose memory is Qt's own.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("KivoFloor"));
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Floor"));
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel(QStringLiteral("Floor window ready"));
  label->setAccessibleName(QStringLiteral("Floor window ready"));
  layout->addWidget(label);
  window.resize(1000, 760);
  window.show();
  return QApplication::exec();
}
