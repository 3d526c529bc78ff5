// SPDX-License-Identifier: MIT
// The window driven through its real controls, offscreen and in-process.
#include "main_window.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <clocale>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>

#include "engine/click.h"
#include "maker_config.h"
#include "results_view.h"
#include "tests/engine/scripted_host.h"
#include "tests/ui/notice_closer.h"
#include "translation.h"

using ravelind::TForm1;

namespace {

const QString kInitialLine = QStringLiteral("Hier stehen nach der Berechnung die Ergebnisse ...");
const QString kLine50 =
    QStringLiteral("6 Münzen (Gesamtwert 1100 Cent / 11 Euro) 5 * 2 Euro + 1 * 1 Euro  = 50 Gramm");
const QString kStopCaption = QStringLiteral("Berechnung stoppen");

// What the results area shows after the lines `host` was given: its first line, then those.
QStringList BehindInitialLine(const ravelind::ScriptedHost& host) {
  QStringList lines{kInitialLine};
  for (const std::string& line : host.Lines()) lines << QString::fromStdString(line);
  return lines;
}

// Exactly what the engine writes for `weight`, all solutions, when the stop click comes
// after `solutions` lines.
QStringList EngineLinesStoppedAfter(std::string_view weight, ravelind::SearchOrder order,
                                    qsizetype solutions) {
  ravelind::ScriptedHost host;
  host.TypeEntry(weight);
  host.SelectOrder(order);
  host.SelectMode(ravelind::SolutionMode::AllSolutions);
  ravelind::CoinSearchEngine engine(host);
  host.AfterLines(static_cast<std::size_t>(solutions), [&] { engine.btnBottomCalcClick(); });
  engine.btnBottomCalcClick();
  return BehindInitialLine(host);
}

// Receives the addresses QDesktopServices would hand to the browser.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls.append(url); }
};

// What of `widget` its ancestors leave visible, in its own coordinates: each cuts it to the
// area inside its frame (a panel's bevel, a group's title and border).
QRect VisibleRect(const QWidget* widget) {
  QRect visible = widget->rect();
  for (const QWidget* child = widget; !child->isWindow(); child = child->parentWidget())
    visible = visible.translated(child->pos()) & child->parentWidget()->contentsRect();
  return visible.translated(-widget->mapTo(widget->window(), QPoint(0, 0)));
}

// Where the control draws its text, in its own coordinates, and the text; empty for controls
// without one.
std::pair<QRect, QString> TextPlace(const QWidget* widget) {
  const QStyle* style = widget->style();
  if (const auto* box = qobject_cast<const QCheckBox*>(widget);
      box || qobject_cast<const QRadioButton*>(widget)) {
    const auto* button = static_cast<const QAbstractButton*>(widget);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.iconSize = button->iconSize();
    return {
        style->subElementRect(box ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                              &option, widget),
        button->text()};
  }
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget);
    return {button->rect().adjusted(margin / 2, 0, -margin / 2, 0), button->text()};
  }
  if (const auto* label = qobject_cast<const QLabel*>(widget))
    return {label->contentsRect(), label->text()};
  if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return {style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group),
            group->title()};
  }
  return {};
}

// What screen readers were told as news: a control's new description, which control, and
// whether a notice was open then.
struct Told {
  QString text;
  QString control;
  bool duringNotice;
};
QList<Told>* toldNews = nullptr;

void RecordNews(QAccessibleEvent* event) {
  if (event->type() != QAccessible::DescriptionChanged || toldNews == nullptr) return;
  QAccessibleInterface* accessible = event->accessibleInterface();
  if (accessible == nullptr || accessible->text(QAccessible::Description).isEmpty()) return;
  toldNews->append({accessible->text(QAccessible::Description), event->object()->objectName(),
                    QApplication::activeModalWidget() != nullptr});
}

struct NoticeSeen {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  qsizetype buttonCount;
  QMessageBox::StandardButtons standardButtons;
  Qt::TextFormat textFormat;
};

// Reads and closes every message box that comes up while it lives, as a user would.
struct NoticeReader {
  QList<NoticeSeen> seen;
  ravelind::NoticeCloser closer{
      [this](QMessageBox& box) {
        seen.append({box.windowTitle(), box.text(), box.icon(), box.buttons().size(),
                     box.standardButtons(), box.textFormat()});
        QAbstractButton* ok = box.button(QMessageBox::Ok);
        if (ok != nullptr)
          QTest::mouseClick(ok, Qt::LeftButton);
        else
          box.reject();
      },
      5};
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void StartUpState();
  void TextsWhole_data();
  void TextsWhole();
  void TextsWholeAfterFontChange();
  void Geometry_data();
  void Geometry();
  void TabOrderAndFocus();
  void TabIntoResultsReadsTheNewOutput();
  void Introduction();
  void AccessibleNames();
  void LinkForScreenReadersAndKeyboard();
  void StartValueIsSelected();
  void NeverSmallerThanDesigned();
  void QtTextsAreGerman();

  void Calculation50Grams();
  void LongWrittenBackWeightIsKept();
  void WindowShowsTheEnginesLines_data();
  void WindowShowsTheEnginesLines();
  void StopClickDuringLongCalculation_data();
  void StopClickDuringLongCalculation();
  void DoubleClick();
  void Notices_data();
  void Notices();
  void EnterClicksDefaultButton_data();
  void EnterClicksDefaultButton();
  void EnterInResultsAreaInsertsLineBreak();
  void InputDuringCalculation_data();
  void InputDuringCalculation();
  void FullResultsAreaStopsCalculation_data();
  void FullResultsAreaStopsCalculation();
  void EndOfCalculationTold_data();
  void EndOfCalculationTold();
  void ProgressBarShowsReportedProgress();
  void HoverUnderlinesLink();
  void LinkClickOpensMakerAddress();
  // Last: it runs the application's event loop to its end.
  void ClosingDuringCalculationEndsProgram();

 private:
  template <typename T>
  T* Find(const char* name) const {
    T* widget = window_->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no control %s", name);
    return widget;
  }
  QStringList MemoLines() const {
    return Find<ravelind::ResultsView>("memClientClient")->ToPlainText().split(QLatin1Char('\n'));
  }
  QPushButton* Button() const { return Find<QPushButton>("btnBottomCalc"); }
  void Click() { QTest::mouseClick(Button(), Qt::LeftButton); }
  void SetUp(const QString& weight, int order, int mode) {
    Find<QLineEdit>("edtClientRightWeight")->setText(weight);
    Find<QRadioButton>(order == 0 ? "rgrClientRightOrder0" : "rgrClientRightOrder1")
        ->setChecked(true);
    Find<QRadioButton>(mode == 0 ? "rgrClientRightAllSol0" : "rgrClientRightAllSol1")
        ->setChecked(true);
  }
  bool Running() const { return Button()->text() == kStopCaption; }
  // Every label, check box, radio button, button and group title of `window` is whole: its
  // control is not cut by its parents, and its text has room inside the control.
  static void VerifyTextsWhole(const QWidget* window);
  // Checks the lines of a stopped calculation: its solution lines,
  // the stop click's empty line, the interrupted pass's summary and the click's empty line.
  void VerifyStoppedLines(const QStringList& lines, const QString& weight);

  std::unique_ptr<TForm1> window_;
};

void MainWindowTest::init() {
  // The pointer starts outside the window, so that showing it sends no enter events.
  QCursor::setPos(QPoint(0, 0));
  window_ = std::make_unique<TForm1>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void MainWindowTest::cleanup() {
  window_.reset();
}

void MainWindowTest::StartUpState() {
  QCOMPARE(window_->objectName(), QStringLiteral("Form1"));
  QCOMPARE(window_->metaObject()->className(), "ravelind::TForm1");
  QCOMPARE(window_->windowTitle(), QStringLiteral("Ravelind"));

  auto* entry = Find<QLineEdit>("edtClientRightWeight");
  QCOMPARE(entry->text(), QStringLiteral("50"));
  QCOMPARE(entry->maxLength(), 10);
  QCOMPARE(Find<QLabel>("lblClientRightWeight")->text(), QStringLiteral("Gewicht in Gramm"));

  QCOMPARE(Find<QGroupBox>("ckgClientRightCoins")->title(), QStringLiteral("Verwendete Münzen"));
  for (const ravelind::CoinKind& coin : ravelind::CoinTable) {
    auto* box = Find<QCheckBox>(
        QStringLiteral("ckgClientRightCoins%1").arg(coin.index).toLatin1().constData());
    QCOMPARE(box->text(), QString::fromUtf8(coin.caption.data(), coin.caption.size()));
    QVERIFY(box->isChecked());
  }

  QCOMPARE(Find<QGroupBox>("rgrClientRightOrder")->title(), QStringLiteral("Anordnung"));
  QCOMPARE(Find<QRadioButton>("rgrClientRightOrder0")->text(),
           QStringLiteral("Große Münzen zuerst"));
  QCOMPARE(Find<QRadioButton>("rgrClientRightOrder1")->text(),
           QStringLiteral("Kleine Münzen zuerst"));
  QVERIFY(Find<QRadioButton>("rgrClientRightOrder0")->isChecked());
  QCOMPARE(Find<QGroupBox>("rgrClientRightAllSol")->title(), QStringLiteral("Berechnung"));
  QCOMPARE(Find<QRadioButton>("rgrClientRightAllSol0")->text(), QStringLiteral("Eine Lösung"));
  QCOMPARE(Find<QRadioButton>("rgrClientRightAllSol1")->text(), QStringLiteral("Alle Lösungen"));
  QVERIFY(Find<QRadioButton>("rgrClientRightAllSol0")->isChecked());
  QCOMPARE(window_->GetOrderIndex(), ravelind::SearchOrder::LargeFirst);
  QCOMPARE(window_->GetCalculationIndex(), ravelind::SolutionMode::OneSolution);

  auto* progress = Find<QProgressBar>("prbClientClientTop1");
  QCOMPARE(progress->minimum(), 0);
  QCOMPARE(progress->maximum(), 1000);
  QCOMPARE(progress->value(), 0);

  auto* memo = Find<ravelind::ResultsView>("memClientClient");
  QCOMPARE(memo->ToPlainText(), kInitialLine);
  QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  auto* intro = Find<QTextEdit>("rmeTopClient");
  QVERIFY(intro->isReadOnly());
  QCOMPARE(intro->palette().color(QPalette::Inactive, QPalette::Highlight),
           intro->palette().color(QPalette::Active, QPalette::Highlight));

  QCOMPARE(Button()->text(), QStringLiteral("Berechnen"));
  QVERIFY(Button()->isDefault());
  QVERIFY(!window_->GetRunning());

  auto* link = Find<QLabel>("lblTolvane");
  QCOMPARE(link->text(), QString::fromUtf8(ravelind::kMakerCaption));
  QVERIFY(link->font().bold());
  QVERIFY(!link->font().underline());
  QCOMPARE(link->font().pixelSize(), 24);
  QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(link->palette().color(QPalette::WindowText), link->palette().color(QPalette::Link));
}

namespace {

// The design's numbers suit a font of about this size; the platform's is larger.
constexpr qreal kDesignPoints = 7;

// Sets the application font for as long as it lives (0 points: the platform's font).
struct ApplicationFont {
  explicit ApplicationFont(qreal points) {
    if (points <= 0) return;
    QFont font = saved;
    font.setPointSizeF(points);
    QApplication::setFont(font);
  }
  ~ApplicationFont() { QApplication::setFont(saved); }
  const QFont saved = QApplication::font();
};

}  // namespace

void MainWindowTest::VerifyTextsWhole(const QWidget* window) {
  int checked = 0;
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    const auto [place, text] = TextPlace(widget);
    if (text.isEmpty() || !widget->isVisibleTo(window)) continue;
    const QByteArray what = (widget->objectName() + u' ' + text).toUtf8();
    QCOMPARE_GE(widget->width(), 1);
    QVERIFY2(VisibleRect(widget) == widget->rect(), what.constData());
    QVERIFY2(widget->rect().contains(place), what.constData());
    ++checked;
    // A group's title place is the style's measure of the title itself; it has to be inside.
    if (qobject_cast<const QGroupBox*>(widget)) continue;
    const QFontMetrics metrics(widget->font());
    // The width Qt lays the text out with (and the styles measure controls by).
    QVERIFY2(place.width() >= metrics.size(Qt::TextShowMnemonic, text).width(), what.constData());
    QVERIFY2(place.height() >= metrics.height(), what.constData());
  }
  // The weight's label, 8 coins, 4 radio buttons, 3 groups, the button and the link.
  QCOMPARE(checked, 1 + 8 + 4 + 3 + 2);
}

void MainWindowTest::TextsWhole_data() {
  QTest::addColumn<qreal>("points");
  QTest::newRow("platform font") << qreal(0);
  QTest::newRow("14 pt") << qreal(14);
  QTest::newRow("20 pt") << qreal(20);
}

// At any font (and, run under QT_SCALE_FACTOR=2, at any scale) the window opens large enough
// for its texts, cannot be made smaller than that, and keeps them whole when enlarged.
void MainWindowTest::TextsWhole() {
  QFETCH(qreal, points);
  window_.reset();
  const ApplicationFont font(points);
  TForm1 window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  VerifyTextsWhole(&window);
  const QSize opened = window.centralWidget()->size();
  QCOMPARE(window.centralWidget()->minimumSize(), opened);
  QCOMPARE_GE(opened.width(), 954);
  QCOMPARE_GE(opened.height(), 715);
  // The results area keeps its designed width beside the grown panel.
  QCOMPARE(window.findChild<QWidget*>(QStringLiteral("pnlClientClient"))->width(), 782);

  window.resize(200, 200);
  QTRY_COMPARE(window.centralWidget()->size(), opened);
  VerifyTextsWhole(&window);
  window.resize(opened + QSize(600, 300));
  QTRY_COMPARE(window.centralWidget()->size(), opened + QSize(600, 300));
  VerifyTextsWhole(&window);
}

// A font set while the window is open (the desktop's settings changed) is fitted as well.
void MainWindowTest::TextsWholeAfterFontChange() {
  const QSize before = window_->centralWidget()->minimumSize();
  const ApplicationFont font(18);
  QTRY_VERIFY(window_->centralWidget()->minimumSize().width() > before.width());
  QTRY_COMPARE_GE(window_->centralWidget()->width(), window_->centralWidget()->minimumWidth());
  QTRY_COMPARE_GE(window_->centralWidget()->height(), window_->centralWidget()->minimumHeight());
  VerifyTextsWhole(window_.get());
}

void MainWindowTest::Geometry_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("geometry");
  // Aligned panels fill the area inside their parent's one-pixel bevel. At a font as small as
  // the design's the designed places hold; only the right-hand panel is wider than designed
  // (170), so that the groups' frames are whole, and the window with it.
  const struct {
    const char* name;
    const char* parent;
    QRect geometry;
  } rows[] = {
      {"pnlTop", "Form1Client", {0, 0, 1001, 162}},
      {"pnlClient", "Form1Client", {0, 162, 1001, 470}},
      {"pnlBottom", "Form1Client", {0, 632, 1001, 83}},
      {"rmeTopClient", "pnlTop", {1, 1, 999, 160}},
      {"btnBottomCalc", "pnlBottom", {16, 16, 767, 54}},
      {"lblTolvane", "pnlBottom", {800, 22, 133, 32}},
      {"pnlClientClient", "pnlClient", {1, 1, 782, 468}},
      {"pnlClientRight", "pnlClient", {783, 1, 217, 468}},
      {"lblClientRightWeight", "pnlClientRight", {16, 14, 136, 15}},
      {"edtClientRightWeight", "pnlClientRight", {16, 32, 136, 23}},
      {"ckgClientRightCoins", "pnlClientRight", {16, 72, 185, 248}},
      {"rgrClientRightOrder", "pnlClientRight", {16, 328, 185, 56}},
      {"rgrClientRightAllSol", "pnlClientRight", {16, 400, 185, 56}},
      {"pnlClientClientTop", "pnlClientClient", {1, 1, 780, 50}},
      {"prbClientClientTop1", "pnlClientClientTop", {8, 8, 764, 32}},
      {"memClientClient", "pnlClientClient", {1, 51, 780, 416}},
  };
  for (const auto& row : rows)
    QTest::newRow(row.name) << QString::fromLatin1(row.name) << QString::fromLatin1(row.parent)
                            << row.geometry;
}

void MainWindowTest::Geometry() {
  QFETCH(QString, name);
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  window_.reset();
  const ApplicationFont font(kDesignPoints);
  TForm1 window;
  window.show();
  QCOMPARE(window.centralWidget()->size(), QSize(1001, 715));
  auto* widget = window.findChild<QWidget*>(name);
  QVERIFY(widget != nullptr);
  QCOMPARE(widget->parentWidget()->objectName(), parent);
  QCOMPARE(widget->geometry(), geometry);
  if (auto* panel = qobject_cast<QFrame*>(widget); panel && name.startsWith(QLatin1String("pnl"))) {
    QCOMPARE(panel->frameShape(), QFrame::Panel);
    QCOMPARE(panel->frameShadow(), QFrame::Sunken);
  }
}

void MainWindowTest::TabOrderAndFocus() {
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  auto* entry = Find<QLineEdit>("edtClientRightWeight");
  QCOMPARE(QApplication::focusWidget(), entry);

  // The tab stops in order: a radio group is one stop, its selected button. The results
  // come after the calculation group, before the button.
  const QStringList chain{
      QStringLiteral("edtClientRightWeight"),  QStringLiteral("ckgClientRightCoins0"),
      QStringLiteral("ckgClientRightCoins1"),  QStringLiteral("ckgClientRightCoins2"),
      QStringLiteral("ckgClientRightCoins3"),  QStringLiteral("ckgClientRightCoins4"),
      QStringLiteral("ckgClientRightCoins5"),  QStringLiteral("ckgClientRightCoins6"),
      QStringLiteral("ckgClientRightCoins7"),  QStringLiteral("rgrClientRightOrder0"),
      QStringLiteral("rgrClientRightAllSol0"), QStringLiteral("memClientClient"),
      QStringLiteral("btnBottomCalc"),         QStringLiteral("lblTolvane"),
  };
  const QString results = MemoLines().join(u'\n');
  for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    QStringList visited;
    for (qsizetype i = 0; i < chain.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), key,
                      key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      visited << QApplication::focusWidget()->objectName();
    }
    QStringList expected = chain.mid(1) << chain.first();
    if (key == Qt::Key_Backtab) {
      expected = chain;
      std::reverse(expected.begin(), expected.end());
    }
    QCOMPARE(visited, expected);
  }
  // Tab passes through the results and leaves them as they were.
  QCOMPARE(MemoLines().join(u'\n'), results);
  QVERIFY(!(Find<QWidget>("rmeTopClient")->focusPolicy() & Qt::TabFocus));
}

// A keyboard user tabs into the results after a calculation and is at its first line.
void MainWindowTest::TabIntoResultsReadsTheNewOutput() {
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  Click();
  Click();
  auto* memo = Find<ravelind::ResultsView>("memClientClient");
  auto* lastGroup = Find<QRadioButton>("rgrClientRightAllSol0");
  lastGroup->setFocus();
  QTest::keyClick(lastGroup, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), memo);
  QCOMPARE(memo->CursorPosition(), (ravelind::ResultsView::Position{4, 0}));
  QCOMPARE(memo->Line(4), kLine50);
  // Where the user reads while a calculation ends, the caret stays.
  memo->SetCursorPosition({1, 3});
  Button()->click();
  QCOMPARE(memo->CursorPosition(), (ravelind::ResultsView::Position{1, 3}));
  QCOMPARE(MemoLines().size(), 10);
}

void MainWindowTest::Introduction() {
  const QTextDocument* document = Find<QTextEdit>("rmeTopClient")->document();
  QCOMPARE(document->blockCount(), 5);
  const struct {
    QString text;
    QStringList bold;
  } paragraphs[] = {
      {QStringLiteral("Sie brauchen ein genaues Gewicht, haben aber kein passendes zur Hand? Zum "
                      "Glück helfen da die praktischen Euro-Münzen, mit denen nahezu jedes "
                      "Gewicht zusammengestellt werden kann."),
       {QStringLiteral("genaues"), QStringLiteral("praktischen"), QStringLiteral("jedes")}},
      {QStringLiteral("Geben Sie das gewünschte Gewicht - bis zu einer Tonne - ein und legen "
                      "fest, welche Münzen verwendet werden sollen. Danach betätigen Sie die "
                      "Schaltfläche mit der Aufschrift „Berechnen“ und das Programm berechnet "
                      "entweder genau eine Lösung oder gibt alle möglichen Lösungen aus."),
       {QStringLiteral("Berechnen")}},
      {QStringLiteral("Genau berechnet werden alle ganzzahligen Gewichte ab 16 Gramm (16, 342, "
                      "899), alle ab 19 Gramm, die genau eine Nachkommastelle haben (19.1, "
                      "342.3, 899.7) oder ab 23 Gramm, wenn die zweite Nachkommastellen eine "
                      "gerade Ziffer ist (23.14, 342.36, 899.78). Werte größer als 23 Gramm "
                      "werden ggf. gerundet."),
       {QStringLiteral("Genau"), QStringLiteral("alle"), QStringLiteral("16"), QStringLiteral("19"),
        QStringLiteral("genau"), QStringLiteral("23"), QStringLiteral("gerade"),
        QStringLiteral("größer")}},
  };
  QTextBlock block = document->begin();
  for (const auto& paragraph : paragraphs) {
    QCOMPARE(block.text(), paragraph.text);
    QCOMPARE(block.blockFormat().lineHeight(), 105.0);
    QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    QVERIFY(qAbs(block.blockFormat().bottomMargin() -
                 8.0 * Find<QWidget>("rmeTopClient")->logicalDpiY() / 72.0) < 0.01);
    QStringList bold;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      QCOMPARE(format.fontFamilies().toStringList(), QStringList{QStringLiteral("Calibri")});
      QCOMPARE(format.fontPointSize(), 11.0);
      if (format.fontWeight() == QFont::Bold)
        bold << it.fragment().text();
      else
        QCOMPARE(format.fontWeight(), int(QFont::Normal));
    }
    QCOMPARE(bold, paragraph.bold);
    block = block.next();
  }
  for (int i = 0; i < 2; ++i) {
    QVERIFY(block.isValid());
    QVERIFY(block.text().isEmpty());
    QCOMPARE(block.charFormat().fontFamilies().toStringList(),
             QStringList{QStringLiteral("Segoe UI")});
    QCOMPARE(block.charFormat().fontPointSize(), 9.0);
    block = block.next();
  }
}

void MainWindowTest::AccessibleNames() {
  for (const char* name : {"edtClientRightWeight", "ckgClientRightCoins", "ckgClientRightCoins0",
                           "rgrClientRightOrder", "rgrClientRightOrder1", "rgrClientRightAllSol",
                           "rgrClientRightAllSol1", "btnBottomCalc", "lblTolvane",
                           "prbClientClientTop1", "memClientClient"}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Find<QWidget>(name));
    QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(), name);
  }
  QCOMPARE(QAccessible::queryAccessibleInterface(Find<QWidget>("edtClientRightWeight"))
               ->text(QAccessible::Name),
           QStringLiteral("Gewicht in Gramm"));
}

void MainWindowTest::LinkForScreenReadersAndKeyboard() {
  const QUrl address(QString::fromUtf8(ravelind::kMakerUrl));
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler(address.scheme(), &recorder, "Open");
  auto* link = Find<QLabel>("lblTolvane");
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
  QCOMPARE(accessible->role(), QAccessible::Link);
  QVERIFY(accessible->state().focusable);
  QAccessibleActionInterface* actions = accessible->actionInterface();
  QVERIFY(actions != nullptr);
  QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  actions->doAction(QAccessibleActionInterface::pressAction());
  QCOMPARE(recorder.urls, QList<QUrl>{address});

  // Reached by Tab after the button; Enter and Space open it and start no calculation.
  Button()->setFocus();
  QTest::keyClick(Button(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), link);
  QTest::keyClick(link, Qt::Key_Return);
  QTest::keyClick(link, Qt::Key_Space);
  QCOMPARE(recorder.urls.size(), 3);
  QCOMPARE(MemoLines(), QStringList{kInitialLine});
  QDesktopServices::unsetUrlHandler(address.scheme());

  QCOMPARE(QAccessible::queryAccessibleInterface(Find<QWidget>("memClientClient"))->role(),
           QAccessible::EditableText);
}

void MainWindowTest::StartValueIsSelected() {
  auto* entry = Find<QLineEdit>("edtClientRightWeight");
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  QCOMPARE(entry->selectedText(), QStringLiteral("50"));
  QTest::keyClicks(entry, QStringLiteral("16"));
  QCOMPARE(entry->text(), QStringLiteral("16"));
  // A click places the caret as usual.
  entry->selectAll();
  QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier,
                    QPoint(entry->width() - 4, entry->height() / 2));
  QVERIFY(!entry->hasSelectedText());
  QCOMPARE(entry->cursorPosition(), 2);
}

// Enlarged, the aligned panels keep their places: the top and bottom panels their heights,
// the right panel its width, and the results area takes the rest.
void MainWindowTest::NeverSmallerThanDesigned() {
  QWidget* client = window_->centralWidget();
  const QSize smallest = client->size();
  const int right = Find<QWidget>("pnlClientRight")->width();
  window_->resize(300, 200);
  QCOMPARE(client->size(), smallest);
  window_->resize(1200, 900);
  QCOMPARE(client->size(), QSize(1200, 900));
  QCOMPARE(Find<QWidget>("pnlTop")->geometry(), QRect(0, 0, 1200, 162));
  QCOMPARE(Find<QWidget>("pnlBottom")->geometry(), QRect(0, 900 - 83, 1200, 83));
  QCOMPARE(Find<QWidget>("pnlClientRight")->geometry(),
           QRect(1200 - 1 - right, 1, right, 900 - 245 - 2));
  QCOMPARE(Find<QWidget>("memClientClient")->geometry(),
           QRect(1, 51, 1200 - 2 - right - 2, 900 - 245 - 2 - 52));
  window_->resize(100, 100);
  QCOMPARE(client->size(), smallest);
}

// Qt's own texts in the standard menus and buttons, in the program's German.
void MainWindowTest::QtTextsAreGerman() {
  std::unique_ptr<QMenu> menu(Find<QLineEdit>("edtClientRightWeight")->createStandardContextMenu());
  QStringList texts;
  for (const QAction* action : menu->actions()) texts << action->text().section(u'\t', 0, 0);
  QVERIFY2(texts.contains(QStringLiteral("&Rückgängig")), qPrintable(texts.join(u'|')));
  QVERIFY2(texts.contains(QStringLiteral("Einf&ügen")), qPrintable(texts.join(u'|')));
  QDialogButtonBox buttons(QDialogButtonBox::Cancel);
  QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
}

void MainWindowTest::Calculation50Grams() {
  // The first pump of the click is a real one: what the window looks like while it runs.
  QString captionWhileRunning;
  bool defaultWhileRunning = true;
  QTimer::singleShot(0, window_.get(), [&] {
    captionWhileRunning = Button()->text();
    defaultWhileRunning = Button()->isDefault();
  });
  Click();
  QCOMPARE(captionWhileRunning, kStopCaption);
  QVERIFY(!defaultWhileRunning);

  QCOMPARE(MemoLines(), (QStringList{kInitialLine, kLine50,
                                     QStringLiteral("1 genaue Lösungen gefunden"), QString()}));
  QCOMPARE(Button()->text(), QStringLiteral("Berechnen"));
  QVERIFY(Button()->isDefault());
  QVERIFY(!window_->GetRunning());
  QCOMPARE(Find<QProgressBar>("prbClientClientTop1")->value(), 0);

  // Nothing clears the results: a second calculation goes below the first.
  Click();
  QCOMPARE(MemoLines().size(), 7);
  QCOMPARE(MemoLines().mid(4), MemoLines().mid(1, 3));
}

void MainWindowTest::LongWrittenBackWeightIsKept() {
  // -1e10 comes back as "-10000000000", longer than the field's typing limit of 10.
  auto* entry = Find<QLineEdit>("edtClientRightWeight");
  entry->setText(QStringLiteral("-1e10"));
  Click();
  QCOMPARE(entry->text(), QStringLiteral("-10000000000"));
  QCOMPARE(MemoLines().at(1), QStringLiteral("0 genaue Lösungen gefunden"));

  // Typing is still limited: deleting one character lets no second one in.
  entry->setFocus();
  entry->end(false);
  QTest::keyClick(entry, Qt::Key_Backspace);
  QTest::keyClicks(entry, QStringLiteral("12"));
  QCOMPARE(entry->text(), QStringLiteral("-1000000000"));
}

void MainWindowTest::WindowShowsTheEnginesLines_data() {
  QTest::addColumn<QString>("weight");
  QTest::addColumn<int>("order");
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("onlyCoin");  // -1: all coins ticked
  QTest::newRow("100 g large first, all") << QStringLiteral("100") << 0 << 1 << -1;
  QTest::newRow("100 g small first, all") << QStringLiteral("100") << 1 << 1 << -1;
  QTest::newRow("22,99 g widened") << QStringLiteral("22,99") << 0 << 0 << -1;
  QTest::newRow("5 g in 2 Euro, four passes") << QStringLiteral("5") << 0 << 1 << 7;
}

// Batching must not change what the results area shows: the window's lines are exactly the
// lines the engine appends, in order, empty ones included.
void MainWindowTest::WindowShowsTheEnginesLines() {
  QFETCH(QString, weight);
  QFETCH(int, order);
  QFETCH(int, mode);
  QFETCH(int, onlyCoin);

  ravelind::ScriptedHost host;
  host.TypeEntry(weight.toStdString());
  host.SelectOrder(static_cast<ravelind::SearchOrder>(order));
  host.SelectMode(static_cast<ravelind::SolutionMode>(mode));
  if (onlyCoin >= 0) host.TickOnly({onlyCoin});
  ravelind::CoinSearchEngine(host).btnBottomCalcClick();
  const QStringList expected = BehindInitialLine(host);

  SetUp(weight, order, mode);
  if (onlyCoin >= 0)
    for (int coin = 0; coin < 8; ++coin)
      Find<QCheckBox>(QStringLiteral("ckgClientRightCoins%1").arg(coin).toLatin1().constData())
          ->setChecked(coin == onlyCoin);
  Click();
  QCOMPARE(MemoLines(), expected);
}

void MainWindowTest::StopClickDuringLongCalculation_data() {
  QTest::addColumn<int>("order");
  QTest::newRow("large first") << 0;
  QTest::newRow("small first") << 1;
}

void MainWindowTest::VerifyStoppedLines(const QStringList& lines, const QString& weight) {
  QVERIFY(lines.size() >= 3);
  const qsizetype solutions = lines.size() - 3;
  const QRegularExpression solution(
      QStringLiteral(
          "^\\d+ Münzen \\(Gesamtwert \\d+ Cent / [\\d,]+ Euro\\)( \\d+ \\* \\d+ (Cent|Euro) \\+)* "
          "\\d+ \\* \\d+ (Cent|Euro)  = %1 Gramm$")
          .arg(weight));
  for (qsizetype i = 0; i < solutions; ++i)
    QVERIFY2(solution.match(lines[i]).hasMatch(), qPrintable(lines[i]));
  QCOMPARE(lines.mid(solutions),
           (QStringList{QString(), QStringLiteral("%1 genaue Lösungen gefunden").arg(solutions),
                        QString()}));
}

void MainWindowTest::StopClickDuringLongCalculation() {
  QFETCH(int, order);
  // 1000 g, all solutions, does not end in practice; the stop click comes as soon as the
  // first lines are shown.
  SetUp(QStringLiteral("1000"), order, 1);
  bool stopSent = false;
  auto* memo = Find<ravelind::ResultsView>("memClientClient");
  connect(memo, &ravelind::ResultsView::LineCountChanged, window_.get(), [&](qsizetype count) {
    if (stopSent || count < 2) return;
    stopSent = true;
    QTimer::singleShot(0, window_.get(), [&] { Click(); });
  });
  Click();
  QVERIFY(stopSent);
  const QStringList lines = MemoLines();
  QCOMPARE(lines.first(), kInitialLine);
  VerifyStoppedLines(lines.mid(1), QStringLiteral("1000"));
  const qsizetype solutions = lines.size() - 4;
  QVERIFY(solutions >= 1);

  QCOMPARE(lines,
           EngineLinesStoppedAfter("1000", static_cast<ravelind::SearchOrder>(order), solutions));

  QVERIFY(!window_->GetRunning());
  QCOMPARE(Button()->text(), QStringLiteral("Berechnen"));
  QVERIFY(Button()->isDefault());
}

void MainWindowTest::DoubleClick() {
  // Both clicks are queued before the first is handled; the second reaches the window in
  // the first click's first pump, before its first pass.
  QPushButton* button = Button();
  const QPointF at = QPointF(button->rect().center());
  const QPointF global = QPointF(button->mapToGlobal(at.toPoint()));
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QCoreApplication::postEvent(
        button, new QMouseEvent(type, at, global, Qt::LeftButton, held, Qt::NoModifier));
  }
  QCoreApplication::processEvents();
  QCOMPARE(MemoLines(), (QStringList{kInitialLine, QString(),
                                     QStringLiteral("0 genaue Lösungen gefunden"), QString()}));
  QVERIFY(!window_->GetRunning());
  QVERIFY(Button()->isDefault());
}

void MainWindowTest::Notices_data() {
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QString>("notice");
  QTest::addColumn<QString>("entryAfter");
  QTest::newRow("invalid") << QStringLiteral("abc") << QStringLiteral("Das Gewicht ist ungültig!")
                           << QStringLiteral("abc");
  // Read with the German separators, normalized and written back before the search.
  QTest::newRow("odd hundredths")
      << QStringLiteral("23,15")
      << QStringLiteral("Das eingegebene Gewicht wurde um ein hundertstel Gramm verringert.")
      << QStringLiteral("23,14");
}

void MainWindowTest::Notices() {
  QFETCH(QString, entry);
  QFETCH(QString, notice);
  QFETCH(QString, entryAfter);
  const bool invalid = entryAfter == entry;
  Find<QLineEdit>("edtClientRightWeight")->setText(entry);
  {
    NoticeReader closer;
    Click();
    QCOMPARE(closer.seen.size(), 1);
    const NoticeSeen& seen = closer.seen.first();
    QCOMPARE(seen.text, notice);
    QCOMPARE(seen.title, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttonCount, 1);
    QCOMPARE(seen.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.textFormat, Qt::PlainText);
  }
  QCOMPARE(Find<QLineEdit>("edtClientRightWeight")->text(), entryAfter);
  QCOMPARE(Button()->text(), QStringLiteral("Berechnen"));
  QVERIFY(Button()->isDefault());
  QVERIFY(!window_->GetRunning());
  if (invalid) {
    QCOMPARE(MemoLines(), QStringList{kInitialLine});
    // The next click starts a calculation as usual.
    Find<QLineEdit>("edtClientRightWeight")->setText(QStringLiteral("50"));
    Click();
    QCOMPARE(MemoLines().mid(1, 1), QStringList{kLine50});
  } else {
    QVERIFY(MemoLines().size() > 2);
    QVERIFY(MemoLines()[1].endsWith(QStringLiteral(" = 23,14 Gramm")));
  }
}

void MainWindowTest::EnterClicksDefaultButton_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<int>("key");
  QTest::newRow("entry field, Return")
      << QStringLiteral("edtClientRightWeight") << int(Qt::Key_Return);
  QTest::newRow("entry field, keypad Enter")
      << QStringLiteral("edtClientRightWeight") << int(Qt::Key_Enter);
  QTest::newRow("coin box") << QStringLiteral("ckgClientRightCoins3") << int(Qt::Key_Return);
  QTest::newRow("order radio") << QStringLiteral("rgrClientRightOrder0") << int(Qt::Key_Return);
  QTest::newRow("calculation radio")
      << QStringLiteral("rgrClientRightAllSol0") << int(Qt::Key_Return);
  QTest::newRow("the button") << QStringLiteral("btnBottomCalc") << int(Qt::Key_Return);
}

void MainWindowTest::EnterClicksDefaultButton() {
  QFETCH(QString, control);
  QFETCH(int, key);
  QWidget* widget = window_->findChild<QWidget*>(control);
  QVERIFY(widget != nullptr);
  widget->setFocus();
  const Qt::KeyboardModifiers modifiers =
      key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
  QTest::keyClick(widget, Qt::Key(key), modifiers);
  QCOMPARE(MemoLines(), (QStringList{kInitialLine, kLine50,
                                     QStringLiteral("1 genaue Lösungen gefunden"), QString()}));

  // While a calculation runs the button is not the default button: Enter does nothing, and
  // the calculation goes on until it is stopped.
  SetUp(QStringLiteral("1000"), 0, 1);
  bool runningAfterEnter = false;
  QTimer::singleShot(0, window_.get(), [&] {
    QTest::keyClick(widget, Qt::Key(key), modifiers);
    QTimer::singleShot(0, window_.get(), [&] {
      runningAfterEnter = Running() && window_->GetRunning();
      Click();
    });
  });
  Click();
  QVERIFY(runningAfterEnter);
  VerifyStoppedLines(MemoLines().mid(4), QStringLiteral("1000"));
}

void MainWindowTest::EnterInResultsAreaInsertsLineBreak() {
  auto* memo = Find<ravelind::ResultsView>("memClientClient");
  memo->setFocus();
  QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, QStringLiteral("x"));
  QCOMPARE(MemoLines(), (QStringList{kInitialLine, QStringLiteral("x")}));
  QCOMPARE(Button()->text(), QStringLiteral("Berechnen"));
}

void MainWindowTest::InputDuringCalculation_data() {
  QTest::addColumn<int>("order");
  QTest::newRow("large first") << 0;
  QTest::newRow("small first") << 1;
}

// Each step runs in a later pump of one long calculation, as the user's input would.
void MainWindowTest::InputDuringCalculation() {
  QFETCH(int, order);
  SetUp(QStringLiteral("1000"), order, 1);
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler(QUrl(QString::fromUtf8(ravelind::kMakerUrl)).scheme(), &recorder,
                                  "Open");
  auto* entry = Find<QLineEdit>("edtClientRightWeight");
  auto* coin = Find<QCheckBox>("ckgClientRightCoins0");
  auto* link = Find<QLabel>("lblTolvane");
  auto* memo = Find<ravelind::ResultsView>("memClientClient");

  QStringList runningAt;  // the steps that ran while the calculation was running
  std::vector<std::function<void()>> steps{
      [&] {
        entry->setFocus();
        entry->end(false);
        QTest::keyClicks(entry, QStringLiteral("7"));
      },
      [&] {
        QTest::mouseClick(coin, Qt::LeftButton, Qt::NoModifier, QPoint(8, coin->height() / 2));
      },
      [&] { QTest::mouseMove(link, link->rect().center()); },
      [&] { QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center()); },
      [&] { memo->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum); },
      [&] { Click(); },
  };
  std::size_t next = 0;
  std::function<void()> runStep = [&] {
    if (Running()) runningAt << QString::number(next);
    steps[next++]();
    if (next < steps.size()) QTimer::singleShot(1, window_.get(), runStep);
  };
  // The entry is read again by the first pass, so the steps begin once lines are shown.
  bool started = false;
  connect(memo, &ravelind::ResultsView::LineCountChanged, window_.get(), [&](qsizetype count) {
    if (started || count < 2) return;
    started = true;
    QTimer::singleShot(0, window_.get(), runStep);
  });
  Click();

  QCOMPARE(next, steps.size());
  QCOMPARE(runningAt, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                   QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
  QCOMPARE(entry->text(), QStringLiteral("10007"));
  QVERIFY(!coin->isChecked());
  QVERIFY(link->font().underline());
  QCOMPARE(recorder.urls, QList<QUrl>{QUrl(QString::fromUtf8(ravelind::kMakerUrl))});
  // Ticks and the entry count from the next pass on; this one was stopped.
  QCOMPARE(MemoLines().first(), kInitialLine);
  VerifyStoppedLines(MemoLines().mid(1), QStringLiteral("1000"));
  QDesktopServices::unsetUrlHandler(QUrl(QString::fromUtf8(ravelind::kMakerUrl)).scheme());
}

void MainWindowTest::FullResultsAreaStopsCalculation_data() {
  QTest::addColumn<bool>("failing");
  QTest::newRow("limit reached") << false;
  QTest::newRow("allocation fails") << true;
}

// When the results area runs short of memory, the calculation ends as a stop click ends it,
// one notice says so, and the window stays usable.
void MainWindowTest::FullResultsAreaStopsCalculation() {
  QFETCH(bool, failing);
  const QString fullNotice =
      QStringLiteral("Der Ergebnisbereich ist voll; die Berechnung wurde gestoppt.");
  auto* memo = Find<ravelind::ResultsView>("memClientClient");
  const auto shortOfMemory = [&](bool isShort) {
    if (failing)
      memo->SetFailingAllocations(isShort);
    else
      memo->SetMemoryLimit(isShort ? 24u << 20 : std::numeric_limits<std::uint64_t>::max());
  };
  shortOfMemory(true);
  SetUp(QStringLiteral("1000"), 0, 1);
  {
    NoticeReader closer;
    Click();
    QCOMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.first().text, fullNotice);
  }
  const QStringList lines = MemoLines();
  QCOMPARE(lines.first(), kInitialLine);
  VerifyStoppedLines(lines.mid(1), QStringLiteral("1000"));
  const qsizetype solutions = lines.size() - 4;
  // Some chunks of lines (with failing allocations: those mapped ahead and the reserve), then
  // nothing more.
  QVERIFY2(solutions > (failing ? 10'000 : 50'000), qPrintable(QString::number(solutions)));
  // A solution line takes its address and a record of at least 11 bytes.
  if (!failing) QVERIFY2(solutions < (24 << 20) / 19, qPrintable(QString::number(solutions)));

  QCOMPARE(lines, EngineLinesStoppedAfter("1000", ravelind::SearchOrder::LargeFirst, solutions));
  QCOMPARE(Button()->text(), QStringLiteral("Berechnen"));
  QVERIFY(Button()->isDefault());
  QVERIFY(!window_->GetRunning());

  // Still short: the next calculation stops the same way after its first line.
  SetUp(QStringLiteral("50"), 0, 0);
  {
    NoticeReader closer;
    Click();
    QCOMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.first().text, fullNotice);
  }
  QCOMPARE(
      MemoLines().mid(lines.size()),
      (QStringList{kLine50, QString(), QStringLiteral("1 genaue Lösungen gefunden"), QString()}));

  // With memory again, a calculation runs as usual; everything before is still there.
  shortOfMemory(false);
  {
    NoticeReader closer;
    Click();
    QCOMPARE(closer.seen.size(), 0);
  }
  const QStringList after = MemoLines();
  QCOMPARE(after.mid(0, lines.size()), lines);
  QCOMPARE(after.mid(lines.size() + 4),
           (QStringList{kLine50, QStringLiteral("1 genaue Lösungen gefunden"), QString()}));
}

// The bar shows the value and text reported last, the text exactly as given.
void MainWindowTest::EndOfCalculationTold_data() {
  QTest::addColumn<QString>("weight");
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("end");
  QTest::addColumn<bool>("reader");
  QTest::newRow("by itself") << QStringLiteral("16") << 1 << QString() << true;
  QTest::newRow("after widening") << QStringLiteral("0,5") << 0 << QString() << true;
  QTest::newRow("stop click") << QStringLiteral("1000") << 1 << QStringLiteral("click") << true;
  QTest::newRow("memory limit") << QStringLiteral("1000") << 1 << QStringLiteral("memory") << true;
  QTest::newRow("invalid weight") << QStringLiteral("x") << 0 << QString() << true;
  QTest::newRow("no reader") << QStringLiteral("16") << 1 << QString() << false;
}

// Screen readers hear once that a calculation ended, with its last summary, however it ended;
// nothing when no reader listens, and nothing for an entry that is no weight (its notice
// says so).
void MainWindowTest::EndOfCalculationTold() {
  QFETCH(QString, weight);
  QFETCH(int, mode);
  QFETCH(QString, end);
  QFETCH(bool, reader);
  QList<Told> told;
  toldNews = &told;
  const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(&RecordNews);
  QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
  QVERIFY(platform != nullptr);
  platform->setActive(reader);
  const auto finish = qScopeGuard([&] {
    platform->setActive(false);
    QAccessible::installUpdateHandler(previous);
    toldNews = nullptr;
  });

  auto* memo = Find<ravelind::ResultsView>("memClientClient");
  if (end == QLatin1String("memory")) memo->SetMemoryLimit(24u << 20);
  if (end == QLatin1String("click"))
    connect(memo, &ravelind::ResultsView::LineCountChanged, window_.get(), [&](qsizetype count) {
      if (count >= 2 && Running()) QTimer::singleShot(0, window_.get(), [&] { Click(); });
    });
  SetUp(weight, 0, mode);
  {
    NoticeReader closer;
    Click();
  }
  QStringList lines = MemoLines();
  lines.removeAll(QString());
  const QString summary = lines.last();
  if (!reader || weight == QLatin1String("x")) {
    QCOMPARE(told.size(), 0);
    return;
  }
  QVERIFY2(summary.contains(QStringLiteral(" Lösungen ")) &&
               summary.endsWith(QStringLiteral(" gefunden")),
           qPrintable(summary));
  QCOMPARE(told.size(), 1);
  QCOMPARE(told.first().text, summary);
  // Told by the control with the focus (the button the click came from).
  QCOMPARE(told.first().control, QStringLiteral("btnBottomCalc"));
  QVERIFY(!told.first().duringNotice);
  // The next calculation is told anew.
  memo->SetMemoryLimit(std::numeric_limits<std::uint64_t>::max());
  SetUp(QStringLiteral("16"), 0, 0);
  Click();
  QCOMPARE(told.size(), 2);
  QCOMPARE(told.last().text, QStringLiteral("1 genaue Lösungen gefunden"));
  // The button gets its own description back, so that the same news is a change again.
  if (end.isEmpty() && mode == 1)
    QTRY_COMPARE_WITH_TIMEOUT(Button()->accessibleDescription(), QString(), 8000);
}

void MainWindowTest::ProgressBarShowsReportedProgress() {
  auto* bar = Find<QProgressBar>("prbClientClientTop1");
  QVERIFY(!bar->isTextVisible());
  const QString text = QStringLiteral("37 %p – etwa 6,3 Mrd. Lösungen");
  window_->SetProgressText(text.toStdString());
  window_->SetProgress(370);
  QCOMPARE(bar->value(), 370);
  QVERIFY(bar->isTextVisible());
  QCOMPARE(bar->text(), text);
  window_->SetProgressText("");
  window_->SetProgress(0);
  QCOMPARE(bar->value(), 0);
  QVERIFY(!bar->isTextVisible());
}

void MainWindowTest::HoverUnderlinesLink() {
  auto* link = Find<QLabel>("lblTolvane");
  QTest::mouseMove(link, link->rect().center());
  QTRY_VERIFY(link->font().underline());
  QVERIFY(link->font().bold());
  QTest::mouseMove(Button(), Button()->rect().center());
  QTRY_VERIFY(!link->font().underline());
  QVERIFY(link->font().bold());
}

void MainWindowTest::LinkClickOpensMakerAddress() {
  const QUrl address(QString::fromUtf8(ravelind::kMakerUrl));
  QVERIFY(address.isValid());
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler(address.scheme(), &recorder, "Open");
  auto* link = Find<QLabel>("lblTolvane");
  QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
  QCOMPARE(recorder.urls, QList<QUrl>{address});
  // Pressed on the label but released elsewhere: no click.
  QTest::mousePress(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
  QTest::mouseRelease(link, Qt::LeftButton, Qt::NoModifier, QPoint(-5, -5));
  QCOMPARE(recorder.urls.size(), 1);
  QCOMPARE(MemoLines(), QStringList{kInitialLine});
  QDesktopServices::unsetUrlHandler(address.scheme());
}

void MainWindowTest::ClosingDuringCalculationEndsProgram() {
  // 1000 g, all solutions, does not end in practice: only closing the window ends it.
  SetUp(QStringLiteral("1000"), 0, 1);
  QApplication::setQuitOnLastWindowClosed(true);
  bool closed = false;
  bool timedOut = false;
  QTimer::singleShot(0, window_.get(), [&] { Click(); });
  QTimer::singleShot(200, window_.get(), [&] {
    QVERIFY(Running());
    closed = window_->close();
  });
  QTimer safety;
  safety.setSingleShot(true);
  connect(&safety, &QTimer::timeout, window_.get(), [&] {
    timedOut = true;
    if (Running()) Click();
    QCoreApplication::exit(1);
  });
  safety.start(60'000);
  const int status = QApplication::exec();
  QVERIFY(!timedOut);
  QCOMPARE(status, 0);
  QVERIFY(closed);
  QVERIFY(!window_->isVisible());
  QVERIFY(!window_->GetRunning());
  // The interrupted pass's summary and the click's empty line; no stop click was made.
  const QStringList lines = MemoLines();
  QVERIFY(lines.size() >= 3);
  QCOMPARE(lines.last(), QString());
  QVERIFY(lines[lines.size() - 2].endsWith(QStringLiteral(" genaue Lösungen gefunden")));
  QVERIFY(lines[lines.size() - 3].endsWith(QStringLiteral(" = 1000 Gramm")));
}

int main(int argc, char* argv[]) {
  // The engine reads the regional separators from QLocale::system(), which Qt takes from
  // LC_ALL: German separators, whether or not the C library has that locale. Should it not,
  // the C library stays in C.UTF-8 (setlocale leaves the locale alone when it fails).
  qputenv("LC_ALL", "de_DE.UTF-8");
  std::setlocale(LC_ALL, "C.UTF-8");
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!ravelind::InstallQtGermanTranslation()) {
    qCritical("Qt's German translation is missing (qt6-translations-l10n)");
    return 1;
  }
  if (QLocale::system().decimalPoint() != QStringLiteral(",")) {
    qCritical("the system locale has no decimal comma");
    return 1;
  }
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
