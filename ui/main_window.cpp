// SPDX-License-Identifier: MIT
#include "main_window.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <new>
#include <span>

#include "announcer.h"
#include "engine/pass_progress.h"
#include "link_label.h"
#include "maker_config.h"
#include "results_view.h"

namespace ravelind {
namespace {

constexpr int kClientWidth = 954;
constexpr int kClientHeight = 715;

constexpr int kWeightMaxLength = 10;
constexpr int kMakerFontPixels = 24;

// The designed places, from the top of pnlClientRight down, and the link's in pnlBottom.
// Where the font in use needs more room, FitLayoutToFont lets them grow.
constexpr int kRightPanelWidth = 170;
constexpr int kRightPanelHeight = kClientHeight - 162 - 83 - 2;  // inside pnlClient's bevel
constexpr QRect kWeightLabelPlace{16, 14, 136, 15};
constexpr QRect kWeightPlace{16, 32, 136, 23};
constexpr QRect kCoinsPlace{16, 72, 185, 248};
constexpr QRect kOrderPlace{16, 328, 185, 56};
constexpr QRect kAllSolPlace{16, 400, 185, 56};
constexpr QRect kMakerPlace{800, 22, 133, 32};

// A real processEvents() at most this often keeps input latency far below what a person
// notices, while an idle pump (about 2.5 µs) stays a rounding error beside the search.
constexpr qint64 kRealPumpIntervalNs = 5'000'000;
// How far apart the clock should be read while the engine pumps.
constexpr qint64 kPumpCheckSpacingNs = 250'000;
constexpr int kMaxPumpStride = 1 << 16;

// New lines are shown at most this often during a calculation, and at its end. Showing them
// repaints the results area, which takes milliseconds (tens of lines laid out anew), so the
// interval grows to keep the repaints' share of the time at most 1 / kFlushShare, up to a
// few repaints a second.
constexpr qint64 kFlushIntervalNs = 40'000'000;
constexpr qint64 kMaxFlushIntervalNs = 200'000'000;
constexpr qint64 kFlushShare = 16;

const char kInitialResultsLine[] = "Hier stehen nach der Berechnung die Ergebnisse ...";
const char kResultsFullNotice[] = "Der Ergebnisbereich ist voll; die Berechnung wurde gestoppt.";

// Shows its text exactly as given: QProgressBar would put numbers in for %p, %v and %m.
class ProgressBar final : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;
  QString text() const override { return text_; }
  void SetText(const QString& text) {
    text_ = text;
    update();
  }
  // QProgressBar::setValue repaints the bar at once, which during a calculation costs a
  // repaint and flush of the window of its own, several times the cost of the bar; an update
  // is drawn with the new lines instead.
  void SetValueLater(int value) {
    if (value == this->value()) return;
    setUpdatesEnabled(false);
    setValue(value);
    setUpdatesEnabled(true);  // which updates the bar
  }

 private:
  QString text_;
};

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every panel of the window is a lowered one-pixel bevel; controls aligned inside it fill
// the area within the bevel, as the layouts use the frame's contents rectangle.
QFrame* MakePanel(const char* name, QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  return panel;
}

template <typename Layout>
Layout* MakeFillLayout(QWidget* owner) {
  auto* layout = new Layout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

struct Run {
  const char* text;
  bool bold;
};

// The introduction, paragraph by paragraph, split where the bold runs begin and end.
const Run kParagraph1[] = {
    {"Sie brauchen ein ", false},
    {"genaues", true},
    {" Gewicht, haben aber kein passendes zur Hand? Zum Glück helfen da die ", false},
    {"praktischen", true},
    {" Euro-Münzen, mit denen nahezu ", false},
    {"jedes", true},
    {" Gewicht zusammengestellt werden kann.", false},
};
const Run kParagraph2[] = {
    {"Geben Sie das gewünschte Gewicht - bis zu einer Tonne - ein und legen fest, welche Münzen "
     "verwendet werden sollen. Danach betätigen Sie die Schaltfläche mit der Aufschrift „",
     false},
    {"Berechnen", true},
    {"“ und das Programm berechnet entweder genau eine Lösung oder gibt alle möglichen "
     "Lösungen aus.",
     false},
};
const Run kParagraph3[] = {
    {"Genau", true},  {" berechnet werden ", false},
    {"alle", true},   {" ganzzahligen Gewichte ab ", false},
    {"16", true},     {" Gramm (16, 342, 899), alle ab ", false},
    {"19", true},     {" Gramm, die ", false},
    {"genau", true},  {" eine Nachkommastelle haben (19.1, 342.3, 899.7) oder ab ", false},
    {"23", true},     {" Gramm, wenn die zweite Nachkommastellen eine ", false},
    {"gerade", true}, {" Ziffer ist (23.14, 342.36, 899.78). Werte ", false},
    {"größer", true}, {" als 23 Gramm werden ggf. gerundet.", false},
};

QTextCharFormat CharFormat(const QString& family, qreal pointSize, bool bold) {
  QTextCharFormat format;
  format.setFontFamilies({family});
  format.setFontPointSize(pointSize);
  format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
  return format;
}

bool IsEnterKey(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
         (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), engine_(*this) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Ravelind"));
  BuildControls();
  announcer_ = new Announcer(this);
  BuildIntroduction();
  SetTabOrder();
  FitLayoutToFont();
  // Without menu or status bar the central widget is the client area: the designed size, or
  // what the texts need at the font in use.
  resize(centralWidget()->minimumSize());
  edtClientRightWeight->setFocus();
  // Typing replaces the start value, as when tabbing into the field.
  edtClientRightWeight->selectAll();
  pumpClock_.start();
  connect(memClientClient, &ResultsView::NoticeNeeded, this,
          [this](const QString& text) { ShowNotice(text.toStdString()); });
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Form1Client"));
  setCentralWidget(client);
  auto* clientLayout = MakeFillLayout<QVBoxLayout>(client);

  // Children in the order of their alignment: top, bottom, then the rest.
  BuildTopPanel(client);
  BuildBottomPanel(client);

  pnlClient = MakePanel("pnlClient", client);
  auto* pnlClientLayout = MakeFillLayout<QHBoxLayout>(pnlClient);
  BuildChoicePanel(pnlClient);
  BuildResultsPanel(pnlClient);
  pnlClientLayout->addWidget(pnlClientClient, 1);
  pnlClientLayout->addWidget(pnlClientRight);

  clientLayout->addWidget(pnlTop);
  clientLayout->addWidget(pnlClient, 1);
  clientLayout->addWidget(pnlBottom);

  ConnectControls();
}

void TForm1::BuildTopPanel(QWidget* client) {
  pnlTop = MakePanel("pnlTop", client);
  pnlTop->setFixedHeight(162);
  rmeTopClient = new QTextEdit(pnlTop);
  rmeTopClient->setObjectName(QStringLiteral("rmeTopClient"));
  rmeTopClient->setReadOnly(true);
  rmeTopClient->setFocusPolicy(Qt::ClickFocus);
  rmeTopClient->setUndoRedoEnabled(false);
  {
    // Keep the selection visible when the view loses focus.
    QPalette palette = rmeTopClient->palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight,
                     palette.brush(QPalette::Active, QPalette::Highlight));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                     palette.brush(QPalette::Active, QPalette::HighlightedText));
    rmeTopClient->setPalette(palette);
  }
  MakeFillLayout<QVBoxLayout>(pnlTop)->addWidget(rmeTopClient);
}

void TForm1::BuildBottomPanel(QWidget* client) {
  pnlBottom = MakePanel("pnlBottom", client);
  pnlBottom->setFixedHeight(83);
  btnBottomCalc = new QPushButton(FromUtf8(kCalcCaption), pnlBottom);
  btnBottomCalc->setObjectName(QStringLiteral("btnBottomCalc"));
  btnBottomCalc->setGeometry(16, 16, 767, 54);
  btnBottomCalc->setAutoDefault(false);
  btnBottomCalc->setDefault(true);
  btnBottomCalc->setAccessibleName(FromUtf8(kCalcCaption));

  lblTolvane = new LinkLabel(pnlBottom);
  lblTolvane->setObjectName(QStringLiteral("lblTolvane"));
  lblTolvane->setGeometry(kMakerPlace);
  lblTolvane->setText(QString::fromUtf8(kMakerCaption));
  lblTolvane->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  {
    QFont font = lblTolvane->font();
    font.setBold(true);
    font.setPixelSize(kMakerFontPixels);
    lblTolvane->setFont(font);
    QPalette palette = lblTolvane->palette();
    palette.setBrush(QPalette::WindowText, palette.brush(QPalette::Link));
    lblTolvane->setPalette(palette);
  }
  lblTolvane->setCursor(Qt::PointingHandCursor);
  lblTolvane->setAccessibleName(QString::fromUtf8(kMakerCaption));
  lblTolvane->setAccessibleDescription(QString::fromUtf8(kMakerUrl));
}

void TForm1::BuildChoicePanel(QWidget* parent) {
  pnlClientRight = MakePanel("pnlClientRight", parent);
  pnlClientRight->setFixedWidth(kRightPanelWidth);

  lblClientRightWeight = new QLabel(QStringLiteral("Gewicht in Gramm"), pnlClientRight);
  lblClientRightWeight->setObjectName(QStringLiteral("lblClientRightWeight"));
  lblClientRightWeight->setGeometry(kWeightLabelPlace);
  edtClientRightWeight = new QLineEdit(QStringLiteral("50"), pnlClientRight);
  edtClientRightWeight->setObjectName(QStringLiteral("edtClientRightWeight"));
  edtClientRightWeight->setGeometry(kWeightPlace);
  edtClientRightWeight->setMaxLength(kWeightMaxLength);
  edtClientRightWeight->setAccessibleName(lblClientRightWeight->text());
  lblClientRightWeight->setBuddy(edtClientRightWeight);

  ckgClientRightCoins = new QGroupBox(QStringLiteral("Verwendete Münzen"), pnlClientRight);
  ckgClientRightCoins->setObjectName(QStringLiteral("ckgClientRightCoins"));
  ckgClientRightCoins->setGeometry(kCoinsPlace);
  ckgClientRightCoins->setAccessibleName(ckgClientRightCoins->title());
  {
    auto* column = new QVBoxLayout(ckgClientRightCoins);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(0);
    for (const CoinKind& coin : CoinTable) {
      // Stored unticked: FormCreate ticks them.
      auto* box = new QCheckBox(FromUtf8(coin.caption), ckgClientRightCoins);
      box->setObjectName(QStringLiteral("ckgClientRightCoins%1").arg(coin.index));
      box->setAccessibleName(box->text());
      column->addWidget(box);
      coinBoxes_[coin.index] = box;
    }
  }

  // A radio group: a captioned box whose items are numbered from 0 in their order.
  // `selected` follows the selected item: the engine reads the order for every line, and
  // asking the group means a walk over its buttons each time.
  auto makeRadioGroup = [this](const char* name, const QString& caption,
                               std::initializer_list<const char*> items, const QRect& place,
                               QButtonGroup*& group, int& selected) {
    auto* box = new QGroupBox(caption, pnlClientRight);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    box->setAccessibleName(caption);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(0);
    group = new QButtonGroup(box);
    int index = 0;
    for (const char* item : items) {
      auto* radio = new QRadioButton(QString::fromUtf8(item), box);
      radio->setObjectName(QStringLiteral("%1%2").arg(QString::fromLatin1(name)).arg(index));
      radio->setAccessibleName(radio->text());
      group->addButton(radio, index);
      column->addWidget(radio);
      ++index;
    }
    connect(group, &QButtonGroup::idToggled, this, [&selected](int id, bool checked) {
      if (checked) selected = id;
    });
    group->button(0)->setChecked(true);
    return box;
  };
  rgrClientRightOrder = makeRadioGroup("rgrClientRightOrder", QStringLiteral("Anordnung"),
                                       {"Große Münzen zuerst", "Kleine Münzen zuerst"}, kOrderPlace,
                                       orderItems_, selectedOrder_);
  rgrClientRightAllSol = makeRadioGroup("rgrClientRightAllSol", QStringLiteral("Berechnung"),
                                        {"Eine Lösung", "Alle Lösungen"}, kAllSolPlace,
                                        allSolItems_, selectedCalculation_);
}

void TForm1::BuildResultsPanel(QWidget* parent) {
  pnlClientClient = MakePanel("pnlClientClient", parent);
  auto* pnlClientClientLayout = MakeFillLayout<QVBoxLayout>(pnlClientClient);
  pnlClientClientTop = MakePanel("pnlClientClientTop", pnlClientClient);
  pnlClientClientTop->setFixedHeight(50);
  prbClientClientTop1 = new ProgressBar(pnlClientClientTop);
  prbClientClientTop1->setObjectName(QStringLiteral("prbClientClientTop1"));
  prbClientClientTop1->setGeometry(8, 8, 764, 32);
  prbClientClientTop1->setRange(0, kProgressFull);
  prbClientClientTop1->setValue(0);
  prbClientClientTop1->setTextVisible(false);
  prbClientClientTop1->setAccessibleName(QStringLiteral("Fortschritt"));

  memClientClient = new ResultsView(pnlClientClient);
  memClientClient->setObjectName(QStringLiteral("memClientClient"));
  memClientClient->SetPlainText(QString::fromUtf8(kInitialResultsLine));
  memClientClient->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memClientClient->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A tab stop (unlike the design), so that the keyboard reaches the results.
  memClientClient->setFocusPolicy(Qt::StrongFocus);
  memClientClient->setAccessibleName(QStringLiteral("Ergebnisse"));

  pnlClientClientLayout->addWidget(pnlClientClientTop);
  pnlClientClientLayout->addWidget(memClientClient, 1);
}

void TForm1::ConnectControls() {
  // Enter in these controls clicks the default button; everywhere else it keeps its meaning
  // (a line break in the results area).
  edtClientRightWeight->installEventFilter(this);
  for (QCheckBox* box : coinBoxes_) box->installEventFilter(this);
  for (QAbstractButton* radio : orderItems_->buttons()) radio->installEventFilter(this);
  for (QAbstractButton* radio : allSolItems_->buttons()) radio->installEventFilter(this);
  btnBottomCalc->installEventFilter(this);

  connect(btnBottomCalc, &QPushButton::clicked, this, &TForm1::btnBottomCalcClick);
  // Once the user shortens a long written-back text, the typing limit closes in behind it.
  connect(edtClientRightWeight, &QLineEdit::textEdited, this, [this](const QString& text) {
    edtClientRightWeight->setMaxLength(std::max<int>(kWeightMaxLength, text.size()));
  });
  connect(lblTolvane, &LinkLabel::MouseEntered, this, &TForm1::lblTolvaneMouseEnter);
  connect(lblTolvane, &LinkLabel::MouseLeft, this, &TForm1::lblTolvaneMouseLeave);
  connect(lblTolvane, &LinkLabel::Clicked, this, &TForm1::lblTolvaneClick);
}

void TForm1::FitLayoutToFont() {
  // The label and its entry field share a width, the three groups theirs; whatever grows
  // taller moves the controls below it down.
  const int fieldWidth = std::max(kWeightPlace.width(), lblClientRightWeight->sizeHint().width());
  int groupWidth = kCoinsPlace.width();
  for (const QGroupBox* group : {ckgClientRightCoins, rgrClientRightOrder, rgrClientRightAllSol})
    groupWidth = std::max(groupWidth, group->minimumSizeHint().width());
  const struct {
    QWidget* widget;
    QRect designed;
    int width;
  } column[] = {
      {lblClientRightWeight, kWeightLabelPlace, fieldWidth},
      {edtClientRightWeight, kWeightPlace, fieldWidth},
      {ckgClientRightCoins, kCoinsPlace, groupWidth},
      {rgrClientRightOrder, kOrderPlace, groupWidth},
      {rgrClientRightAllSol, kAllSolPlace, groupWidth},
  };
  int moved = 0;
  QRect used;
  for (const auto& slot : column) {
    const int height = std::max(slot.designed.height(), slot.widget->minimumSizeHint().height());
    const QRect place(slot.designed.x(), slot.designed.y() + moved, slot.width, height);
    moved += height - slot.designed.height();
    slot.widget->setGeometry(place);
    used |= place;
  }
  // As much room right of the groups as left of them, and the designed room below.
  const int panelWidth = std::max(kRightPanelWidth, used.right() + 1 + kCoinsPlace.x());
  const int panelHeight = kRightPanelHeight + moved;
  pnlClientRight->setFixedWidth(panelWidth);
  pnlClientRight->setMinimumHeight(panelHeight);

  const QSize link = lblTolvane->sizeHint().expandedTo(kMakerPlace.size());
  lblTolvane->setGeometry(QRect(kMakerPlace.topLeft(), link));
  const int bottomWidth = kMakerPlace.x() + link.width() + (kClientWidth - kMakerPlace.right() - 1);

  // Smaller, the aligned panels would cut off the controls on the right and at the bottom.
  centralWidget()->setMinimumSize(
      std::max(kClientWidth + panelWidth - kRightPanelWidth, bottomWidth),
      kClientHeight + panelHeight - kRightPanelHeight);
  // An open window grows with it at once (a font set while it runs).
  if (layout() != nullptr) layout()->activate();
}

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) &&
      pnlClientRight != nullptr)
    FitLayoutToFont();
}

void TForm1::BuildIntroduction() {
  QTextDocument* document = rmeTopClient->document();
  document->clear();
  document->setUndoRedoEnabled(false);

  QTextBlockFormat paragraph;
  paragraph.setLineHeight(105, QTextBlockFormat::ProportionalHeight);
  // Block margins are in device pixels.
  paragraph.setBottomMargin(8.0 * rmeTopClient->logicalDpiY() / 72.0);
  const QTextCharFormat regular = CharFormat(QStringLiteral("Calibri"), 11, false);
  const QTextCharFormat bold = CharFormat(QStringLiteral("Calibri"), 11, true);

  QTextCursor cursor(document);
  cursor.setBlockFormat(paragraph);
  cursor.setBlockCharFormat(regular);
  const std::span<const Run> paragraphs[] = {kParagraph1, kParagraph2, kParagraph3};
  for (std::size_t i = 0; i < std::size(paragraphs); ++i) {
    if (i > 0) cursor.insertBlock(paragraph, regular);
    for (const Run& run : paragraphs[i])
      cursor.insertText(QString::fromUtf8(run.text), run.bold ? bold : regular);
  }
  const QTextCharFormat small = CharFormat(QStringLiteral("Segoe UI"), 9, false);
  for (int i = 0; i < 2; ++i) cursor.insertBlock(QTextBlockFormat(), small);
  rmeTopClient->moveCursor(QTextCursor::Start);
}

void TForm1::SetTabOrder() {
  // Within pnlClientRight the entry field, the coin group, the order group, the calculation
  // group; then the results, so that the keyboard reaches them, and pnlBottom's button and
  // link. The introduction is no tab stop.
  QList<QWidget*> chain{edtClientRightWeight};
  for (QCheckBox* box : coinBoxes_) chain.append(box);
  for (QAbstractButton* radio : orderItems_->buttons()) chain.append(radio);
  for (QAbstractButton* radio : allSolItems_->buttons()) chain.append(radio);
  chain.append(memClientClient);
  chain.append(btnBottomCalc);
  chain.append(lblTolvane);
  for (qsizetype i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);
}

void TForm1::FormCreate() {
  FRunning = false;
  for (QCheckBox* box : coinBoxes_) box->setChecked(true);
}

void TForm1::btnBottomCalcClick() {
  // Inside a running calculation's pump this click is its stop click, which the running
  // click itself ends.
  const bool starts = !FRunning;
  const qsizetype firstLine = NextOutputLine();
  try {
    engine_.btnBottomCalcClick();
  } catch (const std::bad_alloc&) {
    // Memory ran out inside the engine: this calculation is over, the window goes back to idle.
    stoppedForMemory_ = true;
    FRunning = false;
    SetProgress(0);
    SetProgressText({});
    SetButtonCaption(kCalcCaption);
    SetButtonDefault(true);
  }
  FlushPendingLines();
  if (stoppedForMemory_) {
    stoppedForMemory_ = false;
    ShowNotice(kResultsFullNotice);
  }
  if (starts) CalculationEnded(firstLine);
}

qsizetype TForm1::NextOutputLine() const {
  const qsizetype lines = memClientClient->LineCount();
  // The first appended line takes the place of a lone empty line.
  return lines == 1 && memClientClient->Line(0).isEmpty() ? 0 : lines;
}

void TForm1::CalculationEnded(qsizetype firstLine) {
  const qsizetype lines = memClientClient->LineCount();
  if (firstLine >= lines) return;  // an invalid weight: its notice said it all
  // Tab into the results then reads from this calculation's first line, unless the user is
  // reading there already.
  if (!memClientClient->hasFocus()) memClientClient->SetCursorPosition({firstLine, 0});
  // The last summary closes the output, before its empty lines.
  for (qsizetype line = lines - 1; line >= firstLine; --line) {
    if (const QString text = memClientClient->Line(line); !text.isEmpty()) {
      announcer_->Announce(focusWidget(), text);
      return;
    }
  }
}

void TForm1::lblTolvaneMouseEnter() {
  QFont font = lblTolvane->font();
  font.setBold(true);
  font.setUnderline(true);
  lblTolvane->setFont(font);
}

void TForm1::lblTolvaneMouseLeave() {
  QFont font = lblTolvane->font();
  font.setBold(true);
  font.setUnderline(false);
  lblTolvane->setFont(font);
}

void TForm1::lblTolvaneClick() {
  // Nothing is shown when no browser can be started.
  QDesktopServices::openUrl(QUrl(QString::fromUtf8(kMakerUrl)));
}

std::string TForm1::GetEntryText() {
  return edtClientRightWeight->text().toStdString();
}

void TForm1::SetEntryText(std::string_view text) {
  const QString value = FromUtf8(text);
  // The length limit is for typing. A written-back weight may be longer (-10000000000, -Inf
  // after a huge negative entry), and cutting it would make the passes search another weight.
  edtClientRightWeight->setMaxLength(std::max<int>(kWeightMaxLength, value.size()));
  edtClientRightWeight->setText(value);
}

bool TForm1::GetTick(int coin) {
  return coinBoxes_.at(coin)->isChecked();
}

SearchOrder TForm1::GetOrderIndex() {
  return static_cast<SearchOrder>(selectedOrder_);
}

SolutionMode TForm1::GetCalculationIndex() {
  return static_cast<SolutionMode>(selectedCalculation_);
}

template <typename Append>
void TForm1::Store(const Append& append) {
  bool stored = true;
  try {
    append();
  } catch (const std::bad_alloc&) {
    stored = false;  // even the memory held back is gone
  }
  // The line took memory held back for the end of a calculation: the window ends it as a
  // stop click would, so that the pass's summary and the empty lines still fit.
  if (FRunning && (!stored || memClientClient->Full())) {
    stoppedForMemory_ = true;
    engine_.btnBottomCalcClick();
  }
}

void TForm1::AppendLine(std::string_view line) {
  Store([&] { memClientClient->AppendLine(line); });
}

void TForm1::AppendSolution(const Solution& solution) {
  Store([&] { memClientClient->AppendSolution(solution); });
}

void TForm1::FlushPendingLines() {
  lastFlush_ = pumpClock_.nsecsElapsed();
  memClientClient->ShowAppended();
  ShowProgress();
}

void TForm1::ShowNotice(std::string_view text) {
  FlushPendingLines();
  const QString title = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  QMessageBox box(QMessageBox::NoIcon, title, FromUtf8(text), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TForm1::PumpEvents() {
  if (--pumpCountdown_ > 0) return;
  const qint64 now = pumpClock_.nsecsElapsed();
  const qint64 sinceCheck = now - lastPumpCheck_;
  lastPumpCheck_ = now;
  if (sinceCheck < kPumpCheckSpacingNs / 2) {
    pumpStride_ = std::min(pumpStride_ * 2, kMaxPumpStride);
  } else if (sinceCheck > kPumpCheckSpacingNs * 2) {
    pumpStride_ =
        static_cast<int>(std::max<qint64>(1, pumpStride_ * kPumpCheckSpacingNs / sinceCheck));
  }
  pumpCountdown_ = pumpStride_;
  if (!pumpDue_ && now - lastRealPump_ < kRealPumpIntervalNs) return;

  pumpDue_ = false;
  const bool flush = now - lastFlush_ >= flushInterval_;
  if (flush) FlushPendingLines();
  QCoreApplication::processEvents();
  lastRealPump_ = lastPumpCheck_ = pumpClock_.nsecsElapsed();
  if (flush)
    flushInterval_ =
        std::clamp((lastRealPump_ - now) * kFlushShare, kFlushIntervalNs, kMaxFlushIntervalNs);
}

void TForm1::SetProgress(int position) {
  progress_ = position;
  if (!FRunning) ShowProgress();
}

void TForm1::SetProgressText(std::string_view text) {
  if (text == progressText_) return;
  progressText_.assign(text);
  progressTextChanged_ = true;
  if (!FRunning) ShowProgress();
}

void TForm1::ShowProgress() {
  static_cast<ProgressBar*>(prbClientClientTop1)->SetValueLater(progress_);
  if (!progressTextChanged_) return;
  progressTextChanged_ = false;
  static_cast<ProgressBar*>(prbClientClientTop1)->SetText(FromUtf8(progressText_));
  prbClientClientTop1->setTextVisible(!progressText_.empty());
}

void TForm1::SetButtonCaption(std::string_view caption) {
  const QString text = FromUtf8(caption);
  btnBottomCalc->setText(text);
  btnBottomCalc->setAccessibleName(text);
}

void TForm1::SetButtonDefault(bool isDefault) {
  btnBottomCalc->setDefault(isDefault);
}

bool TForm1::GetRunning() {
  return FRunning;
}

void TForm1::SetRunning(bool running) {
  FRunning = running;
  // The pump right after idle always handles events: a second click already queued (a double
  // click) is then seen before the first pass.
  if (running) {
    pumpDue_ = true;
    pumpCountdown_ = 1;
    // Memory freed since the results area ran full lets the new calculation write lines.
    if (memClientClient->Full()) memClientClient->RefillAfterFull();
  }
}

RegionalSettings SystemRegionalSettings() {
  const QLocale locale = QLocale::system();
  return {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}

RegionalSettings TForm1::GetRegionalSettings() {
  return SystemRegionalSettings();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The engine does not watch the window: a closed window whose calculation searched on,
  // possibly for ever, would keep the program alive unseen. Clearing the flag ends the
  // running pass at its next check, the click unwinds, and the application quits after it.
  FRunning = false;
  QMainWindow::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && IsEnterKey(static_cast<QKeyEvent*>(event))) {
    if (btnBottomCalc->isDefault()) btnBottomCalc->click();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace ravelind
