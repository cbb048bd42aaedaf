// The sibling modules NORVA, TILMA and PAVEX, loaded as the host loads them, choosing codes
// from the demo enterprise on the offscreen platform.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/compark.h"
#include "common/handle_registry.h"
#include "common/module_protocol.h"
#include "data/tdm.h"
#include "messages/messages.h"
#include "support/test_databases.h"
#include "text/win1251.h"

using namespace qz::siblings;

namespace {

using MainDll = int (*)(qz::compark*, int32_t, intptr_t*);

// Acts on the chooser once it is up, while the module waits in its modal loop.
class ChooserDriver {
 public:
  using Action = std::function<void(QDialog&, QTreeWidget&)>;
  // Polls every 5 ms for a visible top-level QDialog named "fmChoice". The poll runs while the
  // module blocks in its modal loop, because that loop still processes timer events. The timer is
  // stopped before the action runs, so the action runs only once. A failed ASSERT inside the
  // lambda leaves only the lambda.
  explicit ChooserDriver(Action act) : act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog || dialog->objectName() != "fmChoice" || !dialog->isVisible()) continue;
        timer_.stop();
        seen_ = true;
        auto* tree = dialog->findChild<QTreeWidget*>("tvList");
        ASSERT_NE(tree, nullptr);
        act_(*dialog, *tree);
        if (dialog->isVisible()) dialog->reject();  // a failed check must not leave the call hanging
        return;
      }
    });
    // The timer starts when the driver is built, so each test builds its driver before the call
    // that opens the chooser.
    timer_.start(5);
  }
  // Tests check this to show the chooser actually opened; otherwise a call that returned early
  // would skip every check inside the action.
  bool seen() const { return seen_; }

 private:
  Action act_;
  QTimer timer_;
  bool seen_ = false;
};

// Each character is sent as a key click with Key_unknown and the character as its text, so the
// widget sees typed text rather than a particular key.
void type(QWidget& w, const QString& text) {
  for (const QChar ch : text) QTest::sendKeyEvent(QTest::Click, &w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// The modules write names in Windows-1251, so expected names are converted before their bytes are
// compared.
std::string cp1251(const std::string& utf8) {
  return text::utf8ToWin1251(utf8);
}

intptr_t arg(const void* p) {
  return reinterpret_cast<intptr_t>(p);
}

class SiblingsTest : public ::testing::Test {
 protected:
  // One demo database set and one data module attached to the payroll database are shared by every
  // test in the suite; teardown deletes the data module before the databases.
  static void SetUpTestSuite() {
    dbs_ = new qztest::TestDatabases(qztest::Content::Demo);
    dm_ = new qz::Tdm;
    dm_->ADOConnection.attach(db::Attachment::open(dbs_->params(schema::DatabaseKind::Payroll)));
  }
  static void TearDownTestSuite() {
    delete dm_;
    delete dbs_;
  }

  // Each test starts from a zeroed block and a fresh registry, with the shared data module
  // registered as the block's handle.
  void SetUp() override {
    std::memset(&block_, 0, sizeof block_);
    block_.registry = &registry_;
    block_.dm = registry_.addDataModule(dm_);
  }

  // Calls a module the way the host's sibling call does: loaded for the one call and unloaded
  // after it, twelve slots, the path in slot 0.
  int call(const std::string& module, const char* word, std::vector<intptr_t> args = {}) {
    const std::string path = std::string(QZ_SIBLINGS_DIR) + module + ".so";
    // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here with
    // dlerror() rather than partway through the call.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      ADD_FAILURE() << dlerror();
      return -100;
    }
    auto entry = reinterpret_cast<MainDll>(dlsym(lib, "_main_dll"));
    // Unused slots stay zero. The path goes in slot 0, the word in slot 1, and the caller's
    // arguments in slot 2 onward, so, for example, three arguments fill slots 2 to 4.
    std::array<intptr_t, 12> commandBlock{};
    commandBlock[0] = arg(path.c_str());
    commandBlock[1] = arg(word);
    std::copy(args.begin(), args.end(), commandBlock.begin() + 2);
    // The result is taken before dlclose, because the module's code is gone once it is unloaded.
    const int result = entry ? entry(&block_, 12, commandBlock.data()) : -100;
    EXPECT_NE(entry, nullptr) << path;
    // Each call loads and unloads the module, so nothing the module keeps in its own statics
    // carries over to the next call.
    dlclose(lib);
    return result;
  }

  // Returns the first row of the query, or an empty vector when there is none; callers that index
  // the result rely on the row existing.
  std::vector<db::Value> row(const std::string& sql) {
    db::Transaction tx(dbs_->payroll());
    auto r = dbs_->payroll().prepare(sql).fetchOne(tx);
    tx.commit();
    return r.value_or(std::vector<db::Value>{});
  }

  static inline qztest::TestDatabases* dbs_ = nullptr;
  static inline qz::Tdm* dm_ = nullptr;
  qz::messages::ScriptedScope scripted_;
  qz::HandleRegistry registry_;
  qz::compark block_;
};

// Word matching is case-sensitive and per module: a lowercase version word and another module's
// word are both refused.
TEST_F(SiblingsTest, EachModuleAnswersTheVersionAndRefusesWordsNotItsOwn) {
  for (const char* module : {"NORVA", "TILMA", "PAVEX"}) {
    EXPECT_EQ(call(module, "CTRLVERDLL"), qz::kModuleVersion) << module;
    qz::messages::clearLog();
    EXPECT_EQ(call(module, "QORLA010"), kBadArguments) << module;
    ASSERT_EQ(qz::messages::log().size(), 1u) << module;
    EXPECT_NE(qz::messages::log()[0].text.find("неизвестная команда"), std::string::npos);
  }
  CodeChoice c{};
  EXPECT_EQ(call("NORVA", "TRS", {arg(&c)}), kBadArguments);  // a TILMA word
  EXPECT_EQ(call("TILMA", "ctrlverdll"), kBadArguments);
}

// The organisation tree: the starting node is current; typing a name or a code jumps to the
// first node that starts with it, and Enter hands back the node.
TEST_F(SiblingsTest, KpnTypeAheadAndEnterWriteBackTheChosenNode) {
  // An employee whose name starts no other node's name, and the employee with the largest code.
  struct Node {
    int64_t kp, owner, tn;
    QString name;
  };
  std::vector<Node> nodes;
  {
    db::Transaction tx(dbs_->payroll());
    auto c = dbs_->payroll().prepare("select KP, OWNER, TN, SNAME from OTZKPN order by KP").open(tx);
    while (c.next()) {
      nodes.push_back({c[0].toInt(), c[1].toInt(), c[2].toInt(), QString::fromStdString(c[3].toText()).trimmed()});
    }
  }
  int64_t byName = 0;
  int32_t start = 0;  // the employee's department
  QString name;
  for (const Node& n : nodes) {
    if (n.tn == 0 || n.name.isEmpty()) continue;
    int starts = 0;
    // The node counts itself, so a total of 1 means no other node's name starts with this one.
    for (const Node& other : nodes) starts += other.name.startsWith(n.name, Qt::CaseInsensitive) ? 1 : 0;
    if (starts == 1) {
      byName = n.kp;
      start = static_cast<int32_t>(n.owner);
      name = n.name;
      break;
    }
  }
  ASSERT_NE(byName, 0);
  // Picks the employee node with the largest KP; the loop below requires that no other code starts
  // with its digits. For example, with byCode 12, a node 120 would make typing "12" ambiguous.
  const auto last = row("select KP, TN, SNAME from OTZKPN where KP = (select max(KP) from OTZKPN where TN > 0)");
  const int64_t byCode = last[0].toInt();
  for (const Node& n : nodes) {
    ASSERT_TRUE(n.kp == byCode || !QString::number(n.kp).startsWith(QString::number(byCode)));
  }
  // "KPN" by name.
  int32_t code = start;
  char kpnName[kKpnNameSize];
  // The 'x' fill shows whether the module zero-fills the rest of the buffer after the name.
  std::memset(kpnName, 'x', sizeof kpnName);
  bool nested = false;
  ChooserDriver byNameDriver([&](QDialog&, QTreeWidget& tree) {
    ASSERT_NE(tree.currentItem(), nullptr);
    EXPECT_EQ(tree.currentItem()->text(0), QString::number(start));
    // A top-level item with children shows the list is a tree, not a flat list.
    for (int i = 0; i < tree.topLevelItemCount(); ++i) nested = nested || tree.topLevelItem(i)->childCount() > 0;
    // Typing in lowercase shows that the match ignores case.
    type(tree, name.toLower());
    EXPECT_EQ(tree.currentItem()->text(0), QString::number(byName));
    QTest::keyClick(&tree, Qt::Key_Return);
  });
  EXPECT_EQ(call("NORVA", "KPN", {arg(&code), arg(kpnName)}), kChosen);
  EXPECT_TRUE(byNameDriver.seen());
  EXPECT_TRUE(nested);
  EXPECT_EQ(code, byName);
  // At most kKpnNameSize - 1 characters are kept, leaving room for the terminating zero, and the
  // result is converted to Windows-1251.
  const std::string expected = cp1251(text::utf8Left(name.toStdString(), kKpnNameSize - 1));
  EXPECT_EQ(std::string(kpnName), expected);
  for (std::size_t i = expected.size(); i < sizeof kpnName; ++i) EXPECT_EQ(kpnName[i], '\0') << i;

  // "KPN2" by code, with the personnel number; a letter that matches nothing is refused.
  code = start;
  KpnPerson person{};
  ChooserDriver byCodeDriver([&](QDialog& dialog, QTreeWidget& tree) {
    // The trailing letter matches no code; the search field keeps only the digits, and the current
    // node stays on byCode.
    type(tree, QString::number(byCode) + "Ж");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("edSearch")->text(), QString::number(byCode));
    EXPECT_EQ(tree.currentItem()->text(0), QString::number(byCode));
    // Keypad Enter is accepted as well as Return.
    QTest::keyClick(&tree, Qt::Key_Enter);
  });
  EXPECT_EQ(call("NORVA", "KPN2", {arg(&code), arg(&person)}), kChosen);
  EXPECT_EQ(code, byCode);
  EXPECT_EQ(person.tn, last[1].toInt());
  EXPECT_EQ(std::string(person.name), cp1251(text::utf8Left(last[2].toText(), kKpnNameSize - 1)));
}

TEST_F(SiblingsTest, KpnEscapeReturnsZeroAndLeavesTheBuffersAlone) {
  int32_t code = 12345;
  char name[kKpnNameSize];
  std::memset(name, 'x', sizeof name);
  ChooserDriver driver([&](QDialog&, QTreeWidget& tree) {
    // The typed digit may move the current node before Escape, so cancelling must not write even
    // after the selection changed.
    type(tree, "1");
    QTest::keyClick(&tree, Qt::Key_Escape);
  });
  EXPECT_EQ(call("NORVA", "KPN", {arg(&code), arg(name)}), kCancelled);
  EXPECT_TRUE(driver.seen());
  EXPECT_EQ(code, 12345);
  EXPECT_EQ(std::string(name, sizeof name), std::string(sizeof name, 'x'));
}

TEST_F(SiblingsTest, SprAnyStartsOnTheGivenCodeAndHandsBackTheChosenRow) {
  // Starts on the second pay system; one row down is the third.
  const auto second = row("select first 1 skip 1 K from ZPKOP order by K");
  // An empty result means fewer than three pay systems exist, which the assert below rejects.
  const auto next = row("select first 1 skip 2 K, N from ZPKOP order by K");
  ASSERT_FALSE(next.empty());
  const std::string title = cp1251("Система оплаты");
  CodeChoice c{};
  c.code = static_cast<int32_t>(second[0].toInt());
  ChooserDriver driver([&](QDialog& dialog, QTreeWidget& tree) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Система оплаты"));
    EXPECT_EQ(tree.currentItem()->text(0), QString::number(c.code));
    QTest::keyClick(&tree, Qt::Key_Down);
    QTest::keyClick(&tree, Qt::Key_Return);
  });
  EXPECT_EQ(call("NORVA", "SPRANY", {arg("K"), arg("N"), arg("ZPKOP"), 0, arg(title.c_str()), arg(&c)}), kChosen);
  EXPECT_EQ(c.code, next[0].toInt());
  EXPECT_EQ(std::string(c.name), cp1251(next[1].toText()));
}

TEST_F(SiblingsTest, SprAnyRefusesNamesThatAreNotPlainExistingIdentifiers) {
  struct Case {
    const char* codeField;
    const char* nameField;
    const char* table;
    bool syntax;  // refused before any statement is prepared
  };
  // Cases marked true must fail the name check itself; the others are well-formed names that fail
  // only against the database.
  const Case cases[] = {
      {"K", "N", "ZPKAT; delete from ZPKAT", true},
      {"K\" from ZPKAT --", "N", "ZPKOP", true},
      {"K", "N, (select count(*) from ZPKAT)", "ZPKOP", true},
      {"K", "N", "", true},
      {"K", "N", "RDB$RELATIONS WHERE 1=0", true},
      {"K", "N", "NOSUCHTABLE", false},
      {"K", "NOSUCHFIELD", "ZPKOP", false},
      {"N", "K", "ZPKOP", false},  // a text column cannot be the code
  };
  // The ZPKAT row count shows afterwards that no injected statement deleted anything.
  const auto katRows = row("select count(*) from ZPKAT")[0].toInt();
  // A connection of its own, so its statement cache shows whether anything was prepared.
  qz::Tdm fresh;
  fresh.ADOConnection.attach(db::Attachment::open(dbs_->params(schema::DatabaseKind::Payroll)));
  // Only this test registers the fresh connection; SetUp gives the next test the shared one again.
  block_.dm = registry_.addDataModule(&fresh);
  CodeChoice c{};
  // 77 is a marker that every refusal must leave untouched.
  c.code = 77;
  for (const Case& k : cases) {
    qz::messages::clearLog();
    const std::size_t prepared = fresh.ADOConnection.attachment().preparedCount();
    ChooserDriver driver([](QDialog&, QTreeWidget&) {});
    EXPECT_EQ(call("NORVA", "SPRANY", {arg(k.codeField), arg(k.nameField), arg(k.table), 0, 0, arg(&c)}), kBadArguments)
        << k.table << " " << k.codeField << " " << k.nameField;
    EXPECT_FALSE(driver.seen()) << k.table;
    ASSERT_EQ(qz::messages::log().size(), 1u) << k.table;
    if (k.syntax) {
      EXPECT_NE(qz::messages::log()[0].text.find("Недопустимое имя"), std::string::npos) << k.table;
      // An unchanged prepared count shows the refusal happened before any statement was prepared.
      EXPECT_EQ(fresh.ADOConnection.attachment().preparedCount(), prepared) << k.table;
    }
  }
  EXPECT_EQ(c.code, 77);
  EXPECT_EQ(row("select count(*) from ZPKAT")[0].toInt(), katRows);
  // The result-record slot is zero, and the module must refuse the call.
  EXPECT_EQ(call("NORVA", "SPRANY", {arg("K"), arg("N"), arg("ZPKOP"), 0, 0, 0}), kBadArguments);  // no result record
}

// Every command of the table opens its list on the demo data and cancels without writing.
TEST_F(SiblingsTest, EveryCommandOpensANonEmptyChooserAndCancelsCleanly) {
  for (const Command& cmd : kCommands) {
    SCOPED_TRACE(std::string(cmd.module) + " " + std::string(cmd.word));
    // Every output area starts filled with a marker; cancelling must leave each byte as it was.
    std::vector<std::vector<unsigned char>> areas;
    auto area = [&](std::size_t size) {
      // Each area is filled with 0xA5, so any byte the module writes on cancel shows up in the
      // comparison with the saved copy.
      areas.emplace_back(size, 0xA5);
      return arg(areas.back().data());
    };
    areas.reserve(4);
    std::vector<intptr_t> args;
    switch (cmd.arguments) {
      case Arguments::Choice:
      case Arguments::Allowance:
        // Choice and Allowance both take one area the size of AllowanceChoice.
        args = {area(sizeof(AllowanceChoice))};
        break;
      case Arguments::CodeAndName:
        args = {area(sizeof(int32_t)), area(kNameSize)};
        break;
      case Arguments::KpnCodeAndName:
        args = {area(sizeof(int32_t)), area(kKpnNameSize)};
        break;
      case Arguments::KpnCodeAndPerson:
        args = {area(sizeof(int32_t)), area(sizeof(KpnPerson))};
        break;
      case Arguments::CostCodes:
        // The table name comes first, then the area for the codes.
        args = {arg("ZPCOT"), area(sizeof(CostCodes))};
        break;
      case Arguments::AnyTable:
        args = {arg("K"), arg("N"), arg("ZPKOP"), 0, 0, area(sizeof(CodeChoice))};
        break;
      case Arguments::StaffingType:
        args = {area(kStaffingTypeBlockSize)};
        break;
    }
    // Catches a table entry whose argument count disagrees with the layout built here.
    ASSERT_EQ(static_cast<int>(args.size()), cmd.argumentCount);
    const auto before = areas;
    int rows = 0;
    ChooserDriver driver([&](QDialog&, QTreeWidget& tree) {
      rows = tree.topLevelItemCount();
      QTest::keyClick(&tree, Qt::Key_Escape);
    });
    // The temporary string lives until the end of the full expression, so the word's pointer stays
    // valid for the whole call.
    EXPECT_EQ(call(std::string(cmd.module), std::string(cmd.word).c_str(), args), kCancelled);
    EXPECT_TRUE(driver.seen());
    // At least one row shows that the demo data fills every list.
    EXPECT_GE(rows, 1);
    EXPECT_EQ(areas, before);
    EXPECT_TRUE(qz::messages::log().empty());
  }
}

}  // namespace
