// SPDX-License-Identifier: MIT
// Ravelind: which Euro coins make up a given weight.
#include <QApplication>
#include <QIcon>

#include "main_window.h"
#include "program_options.h"
#include "translation.h"

int main(int argc, char* argv[]) {
  if (const auto status = ravelind::AnswerProgramOptions(argc, argv)) return *status;
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(
      QString::fromLatin1(ravelind::kDesktopFileName.data(), ravelind::kDesktopFileName.size()));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ravelind.png")));
  ravelind::InstallQtGermanTranslation();

  ravelind::TForm1 Form1;
  Form1.show();
  // Closing the window ends a running calculation; the event loop ends once its click has
  // returned.
  return app.exec();
}
