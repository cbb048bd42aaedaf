// The form bases on real widgets (offscreen) with a settings file in a temporary folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <map>
#include <memory>

#include "forms/date_field.h"
#include "forms/directory_form.h"
#include "forms/edit_dialog.h"
#include "forms/form_settings.h"
#include "forms/guarded_slot.h"
#include "forms/reference_list_form.h"
#include "forms/screen_form.h"
#include "messages/messages.h"

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Every test form sets this geometry in its constructor. startKeys stores it as the Start keys,
// which tell a form whether stored values belong to its current design.
constexpr QRect kDesign(30, 40, 400, 300);

// Design values as the "Start" keys hold them.
std::map<QString, QVariant> startKeys(const QRect& design = kDesign) {
  // Scale counts hundredths of a percent, so 10000 is 100 % and 12000 is 120 %. The restore test
  // sees 120 % as a font 1.2 times the design and a checked mnp120 menu item.
  return {{"LeftStart", design.x()},
          {"TopStart", design.y()},
          {"HeightStart", design.height()},
          {"WidthStart", design.width()},
          {"ScaleStart", 10000}};
}

// A list form with a field, a table and a control that records the keys it gets.
class KeyProbe : public QWidget {
 public:
  using QWidget::QWidget;
  // Each key press is kept with its modifiers in arrival order, so the navigation test can see
  // when a posted key arrives.
  std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;

 protected:
  void keyPressEvent(QKeyEvent* event) override { keys.emplace_back(event->key(), event->modifiers()); }
};

// Controls go into the base's clientArea(). The object name fmList is the key prefix the list base
// stores its values under, inside the user's section.
class ListForm : public qz::Tfraspr0 {
 public:
  ListForm() {
    setObjectName("fmList");
    auto* layout = new QVBoxLayout(clientArea());
    field = new QLineEdit(clientArea());
    field->setObjectName("edName");
    probe = new KeyProbe(clientArea());
    probe->setObjectName("probe");
    probe->setFocusPolicy(Qt::StrongFocus);
    probe->setMinimumSize(40, 20);
    layout->addWidget(field);
    layout->addWidget(probe);
    setGeometry(kDesign);
  }
  QLineEdit* field;
  KeyProbe* probe;
};

// Its values sit in the fmDirZEB section with no prefix, as bases() records. The splitter panel
// pnLeft, marked as aligned left, is stored as pnLeftWidth, and the grid columns as grid.N.Width.
class DirectForm : public qz::TfmDirect {
 public:
  DirectForm() {
    setObjectName("fmDir");
    auto* layout = new QVBoxLayout(clientArea());
    field = new QLineEdit(clientArea());
    field->setObjectName("edFind");
    date = new qz::DateField(clientArea());
    date->setObjectName("edDate");
    auto* splitter = new QSplitter(Qt::Horizontal, clientArea());
    panel = new QWidget(splitter);
    panel->setObjectName("pnLeft");
    panel->setProperty("align", "left");
    grid = new QTableView(splitter);
    grid->setObjectName("grid");
    model.setColumnCount(3);
    model.setRowCount(5);
    grid->setModel(&model);
    // Design widths are 80, 90 and 100. A column with no stored key keeps its design width, which
    // is why the column test expects 100 for column 2.
    for (int column = 0; column < 3; ++column) grid->horizontalHeader()->resizeSection(column, 80 + 10 * column);
    splitter->setSizes({100, 300});
    layout->addWidget(field);
    layout->addWidget(date);
    layout->addWidget(splitter, 1);
    setGeometry(kDesign);
  }
  QStandardItemModel model;
  QLineEdit* field;
  qz::DateField* date;
  QWidget* panel;
  QTableView* grid;
};

// Three line edits in layout order give Enter a path to walk. The bbOk button that the Enter test
// presses comes from the base, not from this constructor.
class EditForm : public qz::TfmEdit {
 public:
  EditForm() {
    setObjectName("fmEdit");
    auto* layout = new QVBoxLayout(clientArea());
    for (const char* name : {"ed1", "ed2", "ed3"}) {
      auto* edit = new QLineEdit(clientArea());
      edit->setObjectName(name);
      layout->addWidget(edit);
    }
    date = new qz::DateField(clientArea());
    date->setObjectName("edDate");
    layout->addWidget(date);
    setGeometry(kDesign);
  }
  qz::DateField* date;
};

// A dialog that lays out its own controls, as a screen's form description does.
class ScreenDialog : public qz::ScreenForm {
 public:
  // hostScale is the zoom a screen opens at while the settings file holds none of its own, and the
  // other tests leave it at 0. The screen lays its controls out on the dialog itself rather than
  // in clientArea().
  explicit ScreenDialog(int hostScale = 0) : ScreenForm(nullptr, hostScale) {
    setObjectName("fmScreen");
    auto* layout = new QVBoxLayout(this);
    field = new QLineEdit(this);
    field->setObjectName("edName");
    layout->addWidget(field);
    button = new QPushButton("Записать", this);
    button->setObjectName("btSave");
    layout->addWidget(button);
    setGeometry(kDesign);
  }
  QLineEdit* field;
  QPushButton* button;
};

// Where each base keeps its values: section and key prefix.
struct Base {
  // Names the base in failure traces.
  const char* label;
  // Builds a fresh form on each call, so a form made after another closed reads what that one
  // wrote.
  std::function<std::unique_ptr<qz::ZoomForm>()> make;
  // The settings group. For the list base it is the OS user name, a section shared with other
  // forms' keys.
  QString section;
  QString prefix;
  // Records whether the form was closed maximized. It holds "0" when not and maximizedValue when
  // it was, and that value differs between the list base and the others.
  QString stateKey;
  QString maximizedValue;
};

std::vector<Base> bases() {
  return {
      {"list", [] { return std::make_unique<ListForm>(); }, qz::forms::osUserName(), "fmList", "InitMax", "1"},
      {"directory", [] { return std::make_unique<DirectForm>(); }, "fmDirZEB", "", "WinState", "2"},
      {"edit", [] { return std::make_unique<EditForm>(); }, "fmEdit", "", "WinState", "2"},
      {"screen", [] { return std::make_unique<ScreenDialog>(); }, "fmScreen", "", "WinState", "2"},
  };
}

// Each test points the settings file at its own temporary folder, so no test sees another's
// values.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    qz::forms::setSettingsDir(dir_.path());
  }
  // An empty folder sends the file back to the user folder, as the file-name test shows.
  void TearDown() override { qz::forms::setSettingsDir({}); }

  QString file() const { return qz::forms::settingsFileName(); }

  // Keys are written as prefix plus key inside the section, the way the forms store them. sync
  // flushes them before a form is made.
  void write(const QString& section, const QString& prefix, const std::map<QString, QVariant>& values) {
    QSettings settings(file(), QSettings::IniFormat);
    settings.beginGroup(section);
    for (const auto& [key, value] : values) settings.setValue(prefix + key, value);
    settings.endGroup();
    settings.sync();
  }
  // A fresh QSettings reads the file as the form left it on close. A missing key comes back as an
  // invalid QVariant.
  QVariant read(const QString& section, const QString& key) {
    QSettings settings(file(), QSettings::IniFormat);
    return settings.value(section + "/" + key);
  }

  // Shown and made active so that focus and keyboard events reach the form.
  static void showActive(QWidget& form) {
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  QTemporaryDir dir_;
};

// The file name is the host name plus _Setting.dsk in the set folder. A folder that does not
// exist, or no folder, gives the same name in the application's config location.
TEST_F(FormsTest, SettingsFileIsNamedAfterTheComputerAndFallsBackToTheUserFolder) {
  const QString name = QSysInfo::machineHostName() + "_Setting.dsk";
  EXPECT_EQ(file(), QDir(dir_.path()).filePath(name));
  EXPECT_EQ(qz::forms::settingsFileIn(dir_.path()), QDir(dir_.path()).filePath(name));
  const QString userFile = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(name);
  EXPECT_EQ(qz::forms::settingsFileIn(dir_.path() + "/missing"), userFile);
  EXPECT_EQ(qz::forms::settingsFileIn(QString()), userFile);
}

// For each base, the stored values open the form at 100,120 500x350 and 120 %. Closing at 80 %
// with a new geometry writes both back, with the state key "0" for not maximized. A new form of
// the same base then opens as the first one closed.
TEST_F(FormsTest, EachBaseRestoresGeometryAndZoomAndSavesThemOnClose) {
  for (const Base& base : bases()) {
    SCOPED_TRACE(base.label);
    auto values = startKeys();
    values.insert({{"Scale", 12000}, {"Left", 100}, {"Top", 120}, {"Width", 500}, {"Height", 350}});
    write(base.section, base.prefix, values);
    {
      auto form = base.make();
      const double designFont = form->font().pointSizeF();
      form->show();
      EXPECT_EQ(form->geometry(), QRect(100, 120, 500, 350));
      EXPECT_EQ(form->scale(), 12000);
      EXPECT_DOUBLE_EQ(form->font().pointSizeF(), designFont * 1.2);
      EXPECT_TRUE(form->zoomMenu()->findChild<QAction*>("mnp120")->isChecked());
      EXPECT_FALSE(form->isMaximized());

      form->setScale(8000);
      form->setGeometry(60, 70, 420, 310);
      // Closing is what saves. The block then destroys the form before the file is read.
      form->close();
    }
    EXPECT_EQ(read(base.section, base.prefix + "Scale").toInt(), 8000);
    EXPECT_EQ(read(base.section, base.prefix + "Left").toInt(), 60);
    EXPECT_EQ(read(base.section, base.prefix + "Height").toInt(), 310);
    EXPECT_EQ(read(base.section, base.prefix + base.stateKey).toString(), "0");
    auto again = base.make();
    again->show();
    EXPECT_EQ(again->geometry(), QRect(60, 70, 420, 310));
    EXPECT_EQ(again->scale(), 8000);
  }
}

// Without stored values a screen opens at the host's zoom; its own controls stay uncovered.
TEST_F(FormsTest, AScreenStartsAtTheHostsZoomUntilItHasOneOfItsOwn) {
  {
    // With no stored values the host's 12000 gives 120 %. clientArea stays hidden because the
    // screen's own layout holds the controls.
    ScreenDialog form(12000);
    showActive(form);
    EXPECT_EQ(form.scale(), 12000);
    EXPECT_FALSE(form.clientArea()->isVisible());
    form.setScale(9000);
    form.close();
  }
  ScreenDialog again(12000);
  again.show();
  // Once the screen has a stored zoom, 9000 wins over the host's 12000.
  EXPECT_EQ(again.scale(), 9000);
}

// A handler that fails shows the failure and the screen goes on; nothing reaches the event loop.
TEST_F(FormsTest, AFailingHandlerIsShownAndTheScreenStaysOpen) {
  qz::messages::ScriptedScope scripted;
  ScreenDialog form;
  int calls = 0;
  qz::connectGuarded(form.button, &QPushButton::clicked, &form, [&] {
    ++calls;
    throw std::logic_error("index out of range");
  });
  showActive(form);
  QTest::mouseClick(form.button, Qt::LeftButton);
  QTest::mouseClick(form.button, Qt::LeftButton);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(qz::messages::log().size(), 2u);
  EXPECT_EQ(qz::messages::log()[0].text, "Внутренняя ошибка модуля.\nindex out of range");
}

// Start keys of 380 wide do not match the 400-wide design. The form opens at the design and 100 %
// instead of the stored values and writes the current Start keys. It removes its own stored Left
// and Scale and leaves fmOther's key in the same user section alone.
TEST_F(FormsTest, ChangedDesignStartsFromTheDesignAndKeepsOtherFormsKeys) {
  const QString user = qz::forms::osUserName();
  auto values = startKeys(QRect(30, 40, 380, 300));  // an older, narrower design
  values.insert({{"Scale", 12000}, {"Left", 100}, {"Top", 120}, {"Width", 500}, {"Height", 350}});
  write(user, "fmList", values);
  write(user, "fmOther", {{"Width", 777}});

  ListForm form;
  form.show();
  EXPECT_EQ(form.geometry(), kDesign);
  EXPECT_EQ(form.scale(), 10000);
  for (const auto& [key, value] : startKeys())
    EXPECT_EQ(read(user, "fmList" + key), value.toString()) << key.toStdString();
  EXPECT_FALSE(read(user, "fmListLeft").isValid());
  EXPECT_FALSE(read(user, "fmListScale").isValid());
  EXPECT_EQ(read(user, "fmOtherWidth").toInt(), 777);
}

// A form closed while maximized writes only the state key. The 13000 zoom and the maximized
// geometry never reach the file, which keeps 10000, 100 and 500, and the next form opens
// maximized.
TEST_F(FormsTest, ClosingMaximizedStoresOnlyTheStateAndReopensMaximized) {
  for (const Base& base : bases()) {
    SCOPED_TRACE(base.label);
    auto values = startKeys();
    values.insert({{"Scale", 10000}, {"Left", 100}, {"Top", 120}, {"Width", 500}, {"Height", 350}});
    write(base.section, base.prefix, values);
    {
      auto form = base.make();
      form->show();
      form->setScale(13000);
      form->showMaximized();
      ASSERT_TRUE(form->isMaximized());
      form->close();
    }
    EXPECT_EQ(read(base.section, base.prefix + base.stateKey).toString(), base.maximizedValue);
    EXPECT_EQ(read(base.section, base.prefix + "Scale").toInt(), 10000);
    EXPECT_EQ(read(base.section, base.prefix + "Left").toInt(), 100);
    EXPECT_EQ(read(base.section, base.prefix + "Width").toInt(), 500);
    auto again = base.make();
    again->show();
    EXPECT_TRUE(again->isMaximized());
  }
}

// A form with fonts of their own, fixed sizes, a hand-placed control and grid columns.
class ZoomProbe : public qz::Tfraspr0 {
 public:
  // An own 12 pt font, a fixed width of 120, a label placed by hand at 10,7 55x21 inside a panel
  // without layout, and grid columns of 81 and 47. The zoom must scale each of these kinds on its
  // own.
  ZoomProbe() {
    setObjectName("fmZoom");
    auto* layout = new QVBoxLayout(clientArea());
    auto* title = new QLabel("Заголовок", clientArea());
    title->setObjectName("title");
    QFont big = title->font();
    big.setPointSize(12);
    title->setFont(big);
    auto* edit = new QLineEdit(clientArea());
    edit->setObjectName("edit");
    edit->setFixedWidth(120);
    auto* panel = new QWidget(clientArea());
    panel->setObjectName("panel");
    panel->setMinimumHeight(50);
    auto* placed = new QLabel("Метка", panel);
    placed->setObjectName("placed");
    placed->setGeometry(10, 7, 55, 21);
    auto* grid = new QTableView(clientArea());
    grid->setObjectName("grid");
    model.setColumnCount(3);
    model.setRowCount(4);
    grid->setModel(&model);
    grid->horizontalHeader()->resizeSection(0, 81);
    grid->horizontalHeader()->resizeSection(1, 47);
    layout->addWidget(title);
    layout->addWidget(edit);
    layout->addWidget(panel);
    layout->addWidget(grid, 1);
    setGeometry(kDesign);
  }
  QStandardItemModel model;
};

// Everything the zoom touches, by control name (Qt's own inner parts aside).
std::map<QString, QString> layoutOf(QWidget& form) {
  // One entry per named control with its geometry and font, plus each grid column width. Names
  // starting with qt_ and widgets whose window is not the form are left out, so only the form's
  // own controls are compared.
  std::map<QString, QString> out;
  out["form"] = QString("%1x%2 %3pt").arg(form.width()).arg(form.height()).arg(form.font().pointSizeF());
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || w->window() != &form) continue;
    const QRect g = w->geometry();
    out[w->objectName()] =
        QString("%1,%2 %3x%4 %5pt").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).arg(w->font().pointSizeF());
  }
  auto* header = form.findChild<QTableView*>("grid")->horizontalHeader();
  for (int column = 0; column < header->count(); ++column)
    out["column" + QString::number(column)] = QString::number(header->sectionSize(column));
  return out;
}

// Zoom is taken from the design values, not from the current sizes, so a step through 50 % leaves
// no rounding behind. At 150 %, 12 pt gives 18, width 120 gives 180 and 400x300 gives 600x450.
// Column 81 gives 121.5, rounded to 122. The label's 10,7 55x21 gives 15,10.5 82.5x31.5, rounded
// to 15,11 83x32.
TEST_F(FormsTest, ZoomFiftyThenHundredFiftyEqualsHundredFiftyFromTheDesign) {
  ZoomProbe stepwise, direct;
  stepwise.show();
  direct.show();
  const double designFont = direct.font().pointSizeF();

  stepwise.setScale(5000);
  // Lets the pending layout run between the two steps.
  QApplication::processEvents();
  stepwise.setScale(15000);
  direct.setScale(15000);
  QApplication::processEvents();

  EXPECT_EQ(layoutOf(stepwise), layoutOf(direct));
  // And it is a real 150 %.
  EXPECT_DOUBLE_EQ(direct.font().pointSizeF(), designFont * 1.5);
  EXPECT_DOUBLE_EQ(direct.findChild<QLabel*>("title")->font().pointSizeF(), 18.0);
  EXPECT_EQ(direct.findChild<QLineEdit*>("edit")->width(), 180);
  EXPECT_EQ(direct.findChild<QLabel*>("placed")->geometry(), QRect(15, 11, 83, 32));
  EXPECT_EQ(direct.findChild<QTableView*>("grid")->horizontalHeader()->sectionSize(0), 122);
  EXPECT_EQ(direct.size(), QSize(600, 450));
}

// A screen whose layout needs more than half its designed size: a picture that keeps its pixels,
// and buttons in a row of their own that follows the spacing of the style.
class CrowdedScreen : public qz::ScreenForm {
 public:
  // The 300x200 picture alone exceeds the 200x150 that half of the 400x300 design allows. At 50 %
  // the layout's minimum therefore sets the size.
  CrowdedScreen() {
    setObjectName("fmCrowded");
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName("picture");
    QPixmap pixels(300, 200);
    pixels.fill(Qt::gray);
    picture->setPixmap(pixels);
    auto* field = new QLineEdit(this);
    field->setObjectName("edName");
    auto* buttons = new QHBoxLayout;
    for (const char* name : {"btSave", "btExit"}) {
      auto* button = new QPushButton(name, this);
      button->setObjectName(name);
      buttons->addWidget(button);
    }
    layout->addWidget(picture);
    layout->addWidget(field);
    layout->addLayout(buttons);
    setGeometry(kDesign);
  }
};

std::map<QString, QString> screenLayout(QWidget& form) {
  // Pending layout events run first so the geometry read is settled. Child fonts are left out, and
  // only the form's point size is kept.
  QApplication::processEvents();
  std::map<QString, QString> out;
  out["form"] = QString("%1x%2 %3pt").arg(form.width()).arg(form.height()).arg(form.font().pointSizeF());
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || w->window() != &form) continue;
    const QRect g = w->geometry();
    out[w->objectName()] = QString("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
  }
  return out;
}

// The size a layout's minimum forced at 50 % is no resize by the user: back at 100 % the screen is
// as designed, in the window and in the settings file, and 50 → 150 is 100 → 150.
TEST_F(FormsTest, ZoomBelowTheLayoutsMinimumComesBackToTheDesign) {
  std::map<QString, QString> designed, direct;
  {
    CrowdedScreen form;
    form.show();
    designed = screenLayout(form);
    ASSERT_EQ(form.size(), kDesign.size());
    form.setScale(5000);
    // Called only for its processEvents, which applies the 50 % layout.
    screenLayout(form);
    ASSERT_GT(form.width(), kDesign.width() / 2) << "the minimum must exceed the half size";
    form.setScale(10000);
    // Back at 100 % the forced 50 % size must not stand as a user resize, so the layout equals the
    // design.
    EXPECT_EQ(screenLayout(form), designed);
    form.setScale(15000);
    direct = screenLayout(form);
    form.setScale(5000);
    screenLayout(form);
    form.setScale(15000);
    EXPECT_EQ(screenLayout(form), direct);
    form.setScale(10000);
    form.close();
  }
  EXPECT_EQ(read("fmCrowded", "Width").toInt(), kDesign.width());
  EXPECT_EQ(read("fmCrowded", "Height").toInt(), kDesign.height());
  {
    CrowdedScreen again;
    again.show();
    EXPECT_EQ(screenLayout(again), designed);
    // Closed at 50 % so that the next form opens at 50 % from the file.
    again.setScale(5000);
    again.close();
  }
  // Opened at 50 %, as the file says, and brought back to 100 %.
  CrowdedScreen halved;
  halved.show();
  ASSERT_EQ(halved.scale(), 5000);
  screenLayout(halved);
  halved.setScale(10000);
  EXPECT_EQ(screenLayout(halved), designed);
}

// No button of a screen is the dialog's default: Enter typed in a field presses none.
TEST_F(FormsTest, EnterInAFieldOfAScreenPressesNoButton) {
  CrowdedScreen form;
  showActive(form);
  QSignalSpy saves(form.findChild<QPushButton*>("btSave"), &QPushButton::clicked);
  auto* field = form.findChild<QLineEdit*>("edName");
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
  QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(saves.count(), 0);
  EXPECT_TRUE(form.isVisible());
  for (QPushButton* button : form.findChildren<QPushButton*>())
    EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->objectName().toStdString();
}

TEST_F(FormsTest, DeleteEmptiesADateFieldAndStillDeletesInOtherFields) {
  // The key goes to whichever widget holds focus after setFocus, so the test assumes nothing about
  // which part of the date field takes keys. Delete empties the date field's date and text. In a
  // plain field with the cursor at 0 it still deletes the next character, turning "abc" into "bc".
  auto check = [](qz::ZoomForm& form, qz::DateField* date, QLineEdit* text) {
    showActive(form);
    date->setDate(QDate(2024, 3, 15));
    date->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_TRUE(date->isEmpty());
    EXPECT_FALSE(date->date().isValid());
    EXPECT_EQ(date->text().trimmed(), "");

    text->setText("abc");
    text->setFocus();
    text->setCursorPosition(0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(text->text(), "bc");
  };
  {
    SCOPED_TRACE("edit");
    EditForm form;
    check(form, form.date, form.findChild<QLineEdit*>("ed1"));
  }
  {
    SCOPED_TRACE("directory");
    DirectForm form;
    check(form, form.date, form.field);
  }
}

// Return walks from ed1 to ed2 to ed3 in layout order without closing the form. On the focused
// bbOk it accepts and hides the form.
TEST_F(FormsTest, EnterWalksTheFieldsOfTheEditFormAndPressesAButton) {
  EditForm form;
  showActive(form);
  form.findChild<QLineEdit*>("ed1")->setFocus();
  for (const char* next : {"ed2", "ed3"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), next);
  }
  EXPECT_TRUE(form.isVisible());
  form.findChild<QPushButton*>("bbOk")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

// The screens' buttons are no default buttons of the dialog (autoDefault off, as their forms say), yet
// Enter on a focused one presses it, in every base, also on a button made once the form is open; the
// form's own Enter (Ok, Select) does not run.
TEST_F(FormsTest, EnterPressesTheFocusedButtonOfEveryBase) {
  // For each base, with a button made before and after show, Return, Enter and keypad Enter each
  // click the focused button once, three clicks in all. The form stays open with result 0.
  for (const Base& base : bases()) {
    for (const bool madeLater : {false, true}) {
      SCOPED_TRACE(std::string(base.label) + (madeLater ? ", button made later" : ""));
      auto form = base.make();
      QPushButton* button = nullptr;
      const auto makeButton = [&] {
        button = new QPushButton("Записать", form.get());
        button->setAutoDefault(false);
        // The button is in no layout, so it is placed by hand to be visible and able to take
        // focus.
        button->move(5, 5);
        button->show();
      };
      if (!madeLater) makeButton();
      showActive(*form);
      if (madeLater) makeButton();
      button->setFocus();
      ASSERT_EQ(QApplication::focusWidget(), button);
      QSignalSpy clicks(button, &QPushButton::clicked);
      QTest::keyClick(button, Qt::Key_Return);
      QTest::keyClick(button, Qt::Key_Enter);
      QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
      EXPECT_EQ(clicks.count(), 3);
      EXPECT_TRUE(form->isVisible());
      EXPECT_EQ(form->result(), 0);
    }
  }
}

// Pasted text keeps no tabs or line breaks in a one-line field: the field holds the blanks it shows,
// and the cursor stays after the pasted text.
TEST_F(FormsTest, PastedControlCharactersBecomeBlanksInEveryBase) {
  // Each control character becomes one blank: the tab gives one, CR LF two, and DEL with 0x01 two.
  // Inserted between < and >, the eight characters give "<А Б  В  >" and leave the cursor at 1 + 8
  // = 9. Both Ctrl+V and paste() count as a user edit, so isModified is set.
  for (const Base& base : bases()) {
    for (const bool byKey : {true, false}) {
      SCOPED_TRACE(std::string(base.label) + (byKey ? ", Ctrl+V" : ", paste()"));
      auto form = base.make();
      showActive(*form);
      // The first QLineEdit among the form's children.
      auto* edit = form->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      edit->setText("<>");
      edit->setFocus();
      edit->setCursorPosition(1);
      QGuiApplication::clipboard()->setText("А\tБ\r\nВ\x7f\x01");
      if (byKey)
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
      else
        edit->paste();
      EXPECT_EQ(edit->text(), "<А Б  В  >");
      EXPECT_EQ(edit->cursorPosition(), 9);
      EXPECT_TRUE(edit->isModified());
    }
  }
}

// Text set from code before the form opens, or into a field made once it is open, is held the same way.
TEST_F(FormsTest, ControlCharactersSetFromCodeBecomeBlanks) {
  // The tab becomes a blank by the time the form is shown. In a field added later, a line break
  // becomes one blank.
  ScreenDialog form;
  form.field->setText("Отдел\tкадров");
  showActive(form);
  EXPECT_EQ(form.field->text(), "Отдел кадров");
  auto* later = new QLineEdit(&form);
  later->show();
  later->setText("1\n2");
  EXPECT_EQ(later->text(), "1 2");
}

// Column widths and the docked panel's width come from the file: grid.0 is 150, grid.1 is 95 and
// pnLeft is 140. Column 2 has no key and keeps its design 100. On close every width is written
// back, and the changed column 2 is written as 75.
TEST_F(FormsTest, GridColumnsAndDockedPanelComeFromTheFileAndNewColumnsKeepDesignWidths) {
  auto values = startKeys();
  values.insert({{"grid.0.Width", 150}, {"grid.1.Width", 95}, {"pnLeftWidth", 140}});
  write("fmDirZEB", "", values);
  {
    DirectForm form;
    form.show();
    QApplication::processEvents();
    QHeaderView* header = form.grid->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 150);
    EXPECT_EQ(header->sectionSize(1), 95);
    EXPECT_EQ(header->sectionSize(2), 100);  // no key: the design width
    EXPECT_EQ(form.panel->width(), 140);

    header->resizeSection(2, 75);
    form.close();
  }
  EXPECT_EQ(read("fmDirZEB", "grid.0.Width").toInt(), 150);
  EXPECT_EQ(read("fmDirZEB", "grid.2.Width").toInt(), 75);
  EXPECT_EQ(read("fmDirZEB", "pnLeftWidth").toInt(), 140);
}

// A Width that is not a number makes the section unreadable. One message is logged with the Stop
// icon. The section is then written anew with the form's current width and the design's Start
// keys.
TEST_F(FormsTest, UnreadableDirectorySectionIsReportedAndWrittenAnew) {
  qz::messages::ScriptedScope scripted;
  auto values = startKeys();
  values.insert({{"Width", "широкий"}, {"Scale", 10000}});
  write("fmDirZEB", "", values);

  DirectForm form;
  form.show();
  EXPECT_EQ(qz::messages::loggedTexts(),
            std::vector<std::string>{"Ошибка при работе с *.ini файлов в абстрактной форме не найдена секция"});
  EXPECT_EQ(qz::messages::log().front().icon, qz::MessageIcon::Stop);
  EXPECT_EQ(read("fmDirZEB", "Width").toInt(), form.width());
  EXPECT_EQ(read("fmDirZEB", "WidthStart").toInt(), kDesign.width());
}

// In the list form, Return in a field closes the form with result 1 and Escape closes it with 0.
TEST_F(FormsTest, OkClosesTheListFormWithResultOneAndExitWithZero) {
  for (const auto& [key, result] : {std::pair{Qt::Key_Return, 1}, std::pair{Qt::Key_Escape, 0}}) {
    ListForm form;
    showActive(form);
    form.field->setFocus();
    QTest::keyClick(form.field, key);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), result);
  }
}

// With focus in a field, each key combination triggers the action of that object name exactly
// once. aFilter is reached by two keys, Ctrl+F3 and Alt+F.
TEST_F(FormsTest, ShortcutsReachTheirActions) {
  struct Case {
    std::function<std::unique_ptr<qz::ZoomForm>()> make;
    const char* action;
    QKeyCombination key;
  };
  const auto list = [] { return std::make_unique<ListForm>(); };
  const auto directory = [] { return std::make_unique<DirectForm>(); };
  const Case cases[] = {
      {list, "aNew", Qt::Key_F7},
      {list, "aNewCopy", Qt::ALT | Qt::Key_F7},
      {list, "aKor", Qt::SHIFT | Qt::Key_Return},
      {list, "aDel", Qt::Key_F8},
      {list, "aFiltrFinish", Qt::ALT | Qt::Key_F3},
      {list, "aSave", Qt::CTRL | Qt::Key_S},
      {directory, "aAdd", Qt::Key_F7},
      {directory, "aEdit", Qt::Key_F4},
      {directory, "aFilter", Qt::CTRL | Qt::Key_F3},
      {directory, "aFilter", Qt::ALT | Qt::Key_F},
      {directory, "aSearchAgain", Qt::CTRL | Qt::Key_F},
      {directory, "aSelect", Qt::Key_Return},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    auto form = c.make();
    showActive(*form);
    auto* field = form->findChild<QLineEdit*>();
    field->setFocus();
    QSignalSpy spy(form->findChild<QAction*>(c.action), &QAction::triggered);
    QTest::keyClick(field, c.key.key(), c.key.keyboardModifiers());
    EXPECT_EQ(spy.count(), 1);
  }
}

// Each navigation action posts its key, with modifiers, to the focused control. Nothing arrives
// during trigger(), and exactly one key arrives once the event loop runs.
TEST_F(FormsTest, NavigationActionsPostTheirKeysToTheFocusedControl) {
  const std::pair<const char*, std::pair<int, Qt::KeyboardModifiers>> cases[] = {
      {"aUp", {Qt::Key_Up, Qt::NoModifier}},
      {"aPgUp", {Qt::Key_PageUp, Qt::NoModifier}},
      {"aDown", {Qt::Key_Down, Qt::NoModifier}},
      {"aPgDown", {Qt::Key_PageDown, Qt::NoModifier}},
      {"aCtrlPgUp", {Qt::Key_PageUp, Qt::ControlModifier}},
      {"aCtrlPgDown", {Qt::Key_PageDown, Qt::ControlModifier}},
      {"aRefresh", {Qt::Key_F6, Qt::NoModifier}},
  };
  ListForm form;
  showActive(form);
  form.probe->setFocus();
  for (const auto& [action, key] : cases) {
    SCOPED_TRACE(action);
    form.probe->keys.clear();
    form.findChild<QAction*>(action)->trigger();
    EXPECT_TRUE(form.probe->keys.empty());  // posted, not sent
    QApplication::processEvents();
    ASSERT_EQ(form.probe->keys.size(), 1u);
    EXPECT_EQ(form.probe->keys[0], key);
  }
}

// Hovering puts the button's long hint in the status bar, while its tooltip keeps the short one.
TEST_F(FormsTest, LongHintOfAToolButtonGoesToTheStatusBar) {
  DirectForm form;
  showActive(form);
  auto* button = form.findChild<QToolButton*>("ToolButton1");
  QTest::mouseMove(button);
  QApplication::processEvents();
  EXPECT_EQ(form.statusBar()->currentMessage(), "Добавить запись");
  EXPECT_EQ(button->toolTip(), "Добавить");
}

}  // namespace
