// SPDX-License-Identifier: MIT
// Qt's own multi-line text field with a few lines: what a screen reader does in it is the
// measure for the results area (scripts/screen-reader-check.sh).
#include <QApplication>
#include <QPlainTextEdit>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QPlainTextEdit field;
  field.setWindowTitle(QStringLiteral("Textfeld"));
  field.setAccessibleName(QStringLiteral("Textfeld"));
  field.setPlainText(QStringLiteral("Erste Zeile\nZweite Zeile\nDritte Zeile"));
  field.resize(400, 200);
  field.show();
  return app.exec();
}
