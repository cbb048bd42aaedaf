// The staffing table screen: which rows the list shows and in what order, the check of employees
// against the personnel database, removing and abolishing places, and what the screen hands back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/compark.h"
#include "common/handle_registry.h"
#include "common/screen_context.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "fam/fam.h"
#include "fam/work_file.h"
#include "grid/string_grid.h"
#include "messages/messages.h"
#include "personnel/personnel_store.h"
#include "records/fields.h"
#include "staffing/list_kind_choice.h"
#include "staffing/position_store.h"
#include "staffing/staffing_list.h"
#include "staffing/staffing_table_screen.h"
#include "support/dialog_script.h"
#include "support/org_rows.h"
#include "support/screen_fit.h"
#include "support/staffing_rows.h"
#include "support/test_databases.h"
#include "support/test_host.h"

namespace {

using namespace qz::staffing;
using qztest::DialogScript;
using schema::DatabaseKind;

// kOld is the default FD of every version; kWorkDay is the host's working day, which the screen
// writes into FDU on removal and newPositionRecord turns into FD.
constexpr int kDept = 10;
const db::Date kOld = db::Date::fromYmd(2024, 1, 1);
const db::Date kWorkDay = db::Date::fromYmd(2026, 12, 15);

using Place = std::pair<int, int>;  // NKD, NS

using qztest::exec;

// One OTZHTR row; what a test does not set is a current place of the department, one rate.
struct Htr {
  int nkd = 1;
  int ns = 0;
  int z = 0;
  double stv = 1;
  int kp = 0;
  int arh = 0;
  int svht = 0;
  db::Date fd = kOld;
  // Null until the screen removes or abolishes the version; tests read it back through state().
  db::Value fdu = db::Value::null();
  // OPL chooses the salary label: 1 gives "ОКЛАД:", 2 "Ч.Т.С:" and 6 "ОКЛАД ПО СГ:", as the
  // details test checks.
  int opl = 1;
  double okl = 1000;
  int pr = 1;
  int nn = 0;
  // Shown in stCo as four right-aligned fields separated by "/".
  int cotz = 0, kpvz = 0, chz = 0, vzz = 0;
};

// Every row belongs to kDept, and KD and KAT are 0, so no job title or category is looked up.
void addHtr(db::Attachment& att, const Htr& h) {
  qztest::addHtr(att, {.owner = kDept,
                       .pr = h.pr,
                       .nkd = h.nkd,
                       .ns = h.ns,
                       .z = h.z,
                       .fd = h.fd,
                       .kd = 0,
                       .kat = 0,
                       .stv = h.stv,
                       .okl = h.okl,
                       .fdu = h.fdu,
                       .kp = h.kp,
                       .arh = h.arh,
                       .nn = h.nn,
                       .cotz = h.cotz,
                       .kpvz = h.kpvz,
                       .chz = h.chz,
                       .vzz = h.vzz,
                       .opl = h.opl,
                       .svht = h.svht});
}

// The employee belongs to kDept; tn is the tab number the ByTabNumber sorting orders by.
void addPerson(db::Attachment& payroll, int kp, int tn, const std::string& name) {
  qztest::addEmployee(payroll, kp, kDept, tn, name);
}

// A person of the personnel database for payroll employee `kp`; no status row when psts is empty.
void addPersonnel(db::Attachment& personnel, int personnelKp, int kp, int unsd, std::optional<int> psts) {
  // The KDRKPN row points back to the payroll employee through personnelId(kp). By the flag cases,
  // UNSD 0 counts as no staff unit and PSTS 1 flags the employee.
  exec(personnel, "insert into KDRKPN (KP, IDKBU, UNSD) values (:KP, :ID, :UNSD)",
       {{"KP", personnelKp}, {"ID", qz::personnel::personnelId(static_cast<uint16_t>(kp))}, {"UNSD", unsd}});
  if (psts) exec(personnel, "insert into KDRT2OB (KP, PSTS) values (:KP, :S)", {{"KP", personnelKp}, {"S", *psts}});
}

// Reads records one after another through _fmrg until it stops returning kOk, reusing one buffer;
// an empty file yields an empty vector.
std::vector<ListRecord> records(fam::WorkFile& file) {
  std::vector<ListRecord> out;
  std::array<uint8_t, kListRecordSize> rec{};
  while (fam::_fmrg(file.handle(), rec.data()) == fam::kOk) out.push_back(unpackListRecord(rec.data()));
  return out;
}

// Z is dropped, so a place and its replacement give equal pairs.
std::vector<Place> places(const std::vector<ListRecord>& list) {
  std::vector<Place> out;
  for (const auto& r : list) out.emplace_back(r.position.nkd, r.position.ns);
  return out;
}

// A host context on the test's databases, as the entry takes it over.
struct Host : qztest::TestHost {
  explicit Host(qztest::TestDatabases& dbs) : TestHost(dbs, kWorkDay, kDept) {}
};

class StaffingListTest : public ::testing::Test {
 protected:
  db::Attachment& payroll() { return dbs.payroll(); }
  db::Attachment& personnel() { return dbs.personnel(); }

  // A new work file per call keeps the results of earlier fills apart; the personnel attachment is
  // passed, so employee flags are computed.
  std::vector<ListRecord> fill(const ListSettings& s) {
    fam::WorkFile file(host->block.famEnv, fam::kRhtrx);
    StaffingList list;
    list.fill(host->dm.ADOConnection.attachment(), &host->dmk.dbKdr.attachment(), s, file);
    return records(file);
  }

  // The screen, shown as the user sees it.
  std::unique_ptr<TKdrhtr> open(int kind = 1, int deleteMode = 1) {
    // Passes the list kind and the delete mode; the host's htrMode, which tests set before this
    // call, decides what the screen allows.
    auto form = std::make_unique<TKdrhtr>(host->context(), kind, deleteMode, 0);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }

  // Makes the list row of the place current; false when the list does not show it.
  static bool select(TKdrhtr& form, int nkd, int ns) {
    auto* sg = form.findChild<qz::StringGrid*>("SG");
    // Only enabled rows hold records, so the first disabled row ends the walk. Each row is made
    // current so currentRecord() hands back its record; when nothing matches, the last enabled row
    // stays current.
    for (int r = sg->fixedRows(); r < sg->rowCount() && sg->rowEnabled(r); ++r) {
      sg->setCurrentCell(0, r);
      const ListRecord rec = unpackListRecord(form.currentRecord());
      if (rec.position.nkd == nkd && rec.position.ns == ns) return true;
    }
    return false;
  }

  static QPushButton* button(TKdrhtr& form, const char* name) { return form.findChild<QPushButton*>(name); }
  static QString text(TKdrhtr& form, const char* name) { return form.findChild<QLabel*>(name)->text(); }

  // ARH, STV and FDU of one version.
  std::vector<db::Value> state(int nkd, int ns, db::Date fd = kOld) {
    // Values come back as ARH, STV, FDU, for PR 1 and Z 0 of kDept.
    return qztest::firstRow(
        payroll(),
        "select ARH, STV, FDU from OTZHTR where OWNER = :O and PR = 1 and NKD = :NKD and NS = :NS and Z = 0 "
        "and FD = :FD",
        {{"O", kDept}, {"NKD", nkd}, {"NS", ns}, {"FD", fd}});
  }

  qztest::TestDatabases dbs{qztest::Content::Schema};
  // Declared after dbs so it is built on those databases; scripted lets tests queue answers to
  // questions and read the messages shown.
  std::unique_ptr<Host> host = std::make_unique<Host>(dbs);
  qz::messages::ScriptedScope scripted;
};

// ---------------------------------------------------------------------------------------------------

TEST_F(StaffingListTest, ChecksBoxesAndTheShowGroupChooseTheListedRows) {
  addPerson(payroll(), 101, 7, "Иванов И.И.");
  addHtr(payroll(), {.nkd = 1, .stv = 2});                      // vacant header
  addHtr(payroll(), {.nkd = 1, .ns = 1, .kp = 101});            // occupied place
  addHtr(payroll(), {.nkd = 2, .arh = 98});                     // listed like a current row
  addHtr(payroll(), {.nkd = 3, .stv = 0});                      // pure header
  addHtr(payroll(), {.nkd = 4, .ns = 1, .svht = 1});            // supernumerary place
  addHtr(payroll(), {.nkd = 5, .arh = 1});                      // abolished position
  addHtr(payroll(), {.nkd = 5, .ns = 1, .arh = 1});             // its abolished place: never listed
  addHtr(payroll(), {.nkd = 6, .ns = 1});                       // vacant place
  addHtr(payroll(), {.nkd = 6, .ns = 1, .fd = kOld, .pr = 2});  // the other list

  struct Case {
    bool headers, abolished, supernumerary;
    ShowFilter filter;
    std::vector<Place> expected;
  };
  // By default the vacant header (1,0), the occupied place, (2,0) with ARH 98 and the vacant place
  // (6,1) are listed; (3,0) needs headers, (5,0) abolished and (4,1) supernumerary. Vacant keeps
  // (1,0) and (2,0) but not (6,1); Occupied keeps (1,1), plus (3,0) when headers are on. (5,1) and
  // the PR 2 row appear in no case.
  const Case cases[] = {
      {false, false, false, ShowFilter::All, {{1, 0}, {1, 1}, {2, 0}, {6, 1}}},
      {true, false, false, ShowFilter::All, {{1, 0}, {1, 1}, {2, 0}, {3, 0}, {6, 1}}},
      {false, true, false, ShowFilter::All, {{1, 0}, {1, 1}, {2, 0}, {5, 0}, {6, 1}}},
      {false, false, true, ShowFilter::All, {{1, 0}, {1, 1}, {2, 0}, {4, 1}, {6, 1}}},
      {false, false, false, ShowFilter::Vacant, {{1, 0}, {2, 0}}},
      {true, false, false, ShowFilter::Vacant, {{1, 0}, {2, 0}, {3, 0}}},
      {false, true, false, ShowFilter::Vacant, {{1, 0}, {2, 0}, {5, 0}}},
      {false, false, false, ShowFilter::Occupied, {{1, 1}}},
      {true, false, false, ShowFilter::Occupied, {{1, 1}, {3, 0}}},
  };
  for (const Case& c : cases) {
    ListSettings s{.owner = kDept,
                   .kind = 1,
                   .showHeaders = c.headers,
                   .showAbolished = c.abolished,
                   .showSupernumerary = c.supernumerary,
                   .filter = c.filter};
    EXPECT_EQ(places(fill(s)), c.expected)
        << "headers " << c.headers << " abolished " << c.abolished << " supernumerary " << c.supernumerary << " filter "
        << static_cast<int>(c.filter);
  }
}

TEST_F(StaffingListTest, SortingByNameOrTabNumberOrdersEmployeesAndPutsTheUnknownLast) {
  addPerson(payroll(), 101, 30, "Петров П.П.");
  addPerson(payroll(), 102, 20, "Андреев А.А.");
  addPerson(payroll(), 103, 10, "Яковлев Я.Я.");
  addPerson(payroll(), 105, 0, "Без номера");
  addHtr(payroll(), {.nkd = 1, .ns = 1, .kp = 101});
  addHtr(payroll(), {.nkd = 1, .ns = 2, .kp = 102});
  addHtr(payroll(), {.nkd = 2, .ns = 0});  // vacant header: no employee
  addHtr(payroll(), {.nkd = 2, .ns = 1, .kp = 103});
  addHtr(payroll(), {.nkd = 3, .ns = 1, .kp = 104});  // not in OTZKPN
  addHtr(payroll(), {.nkd = 3, .ns = 2, .kp = 105});  // tab number 0

  // Rows without a usable employee: no KP, a KP absent from OTZKPN, and tab number 0. Under either
  // sorting they follow the others in NKD, NS order.
  const std::vector<Place> unknownLast = {{2, 0}, {3, 1}, {3, 2}};
  const struct {
    SortOrder sort;
    std::vector<Place> known;
  } cases[] = {
      {SortOrder::None, {}},
      {SortOrder::ByName, {{1, 2}, {1, 1}, {2, 1}}},
      {SortOrder::ByTabNumber, {{2, 1}, {1, 2}, {1, 1}}},
  };
  // ByName gives Андреев (1,2), Петров (1,1), Яковлев (2,1); ByTabNumber gives 10 (2,1), 20 (1,2),
  // 30 (1,1).
  for (const auto& c : cases) {
    const auto list = fill({.owner = kDept, .kind = 1, .sort = c.sort});
    std::vector<Place> expected = c.known;
    if (c.sort == SortOrder::None)
      expected = {{1, 1}, {1, 2}, {2, 0}, {2, 1}, {3, 1}, {3, 2}};
    else
      expected.insert(expected.end(), unknownLast.begin(), unknownLast.end());
    EXPECT_EQ(places(list), expected) << static_cast<int>(c.sort);
    // Ordinals number the rows 1, 2, 3 in their final order, after sorting.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].ordinal, static_cast<int>(i + 1));
  }
}

// The list's key holds no Z: a place and the replacement standing in it must both stay listed.
TEST_F(StaffingListTest, AReplacementIsListedBesideThePlaceItStandsInWhateverTheSorting) {
  addPerson(payroll(), 101, 30, "Петров П.П.");
  addPerson(payroll(), 102, 20, "Андреев А.А.");
  addHtr(payroll(), {.nkd = 1, .ns = 1, .kp = 101});
  addHtr(payroll(), {.nkd = 1, .ns = 1, .z = 1, .kp = 102});
  addHtr(payroll(), {.nkd = 1, .ns = 2});
  addHtr(payroll(), {.nkd = 2, .ns = 1});
  const auto kps = [](const std::vector<ListRecord>& list) {
    std::vector<std::tuple<int, int, int, int>> out;  // NKD, NS, Z, KP
    for (const auto& r : list) out.emplace_back(r.position.nkd, r.position.ns, r.position.z, r.position.kp);
    return out;
  };
  using Row = std::tuple<int, int, int, int>;
  // Unsorted, the place's own row (Z 0) comes before its replacement (Z 1). Sorted by name or by
  // tab number, Андреев's replacement row (tab 20) comes first, and both rows stay.
  EXPECT_EQ(kps(fill({.owner = kDept, .kind = 1})),
            (std::vector<Row>{{1, 1, 0, 101}, {1, 1, 1, 102}, {1, 2, 0, 0}, {2, 1, 0, 0}}));
  EXPECT_EQ(kps(fill({.owner = kDept, .kind = 1, .sort = SortOrder::ByName})),
            (std::vector<Row>{{1, 1, 1, 102}, {1, 1, 0, 101}, {1, 2, 0, 0}, {2, 1, 0, 0}}));
  EXPECT_EQ(kps(fill({.owner = kDept, .kind = 1, .sort = SortOrder::ByTabNumber})),
            (std::vector<Row>{{1, 1, 1, 102}, {1, 1, 0, 101}, {1, 2, 0, 0}, {2, 1, 0, 0}}));
}

TEST_F(StaffingListTest, EmployeesInconsistentWithThePersonnelDatabaseAreFlagged) {
  const struct {
    int kp;
    std::vector<std::tuple<int, int, std::optional<int>>> persons;  // personnel KP, UNSD, PSTS
    uint8_t flag;
  } cases[] = {
      {201, {}, 1},                        // no person at all
      {202, {{2, 0, 0}}, 1},               // no staff unit
      {203, {{3, 5, 1}}, 1},               // status 1
      {204, {{4, 5, 0}}, 0},               // consistent
      {205, {{5, 5, std::nullopt}}, 0},    // consistent, no status row
      {206, {{60, 7, 0}, {50, 0, 0}}, 1},  // of two persons the lowest KP decides
      {207, {{70, 0, 0}, {80, 7, std::nullopt}}, 1},
      {208, {{90, 7, 0}, {95, 0, 1}}, 0},
  };
  // Each employee gets its own NS in position 1, so the unsorted list keeps the order of cases and
  // list[i] lines up with cases[i].
  int ns = 1;
  for (const auto& c : cases) {
    addPerson(payroll(), c.kp, c.kp, "Сотрудник " + std::to_string(c.kp));
    addHtr(payroll(), {.nkd = 1, .ns = ns++, .kp = c.kp});
    for (const auto& [pkp, unsd, psts] : c.persons) addPersonnel(personnel(), pkp, c.kp, unsd, psts);
  }
  // For 206, of KP 50 and 60 the lowest, 50, has UNSD 0, so the employee is flagged. For 208 the
  // lowest, 90, has UNSD 7 and PSTS 0, so 95's status 1 does not count and the flag is 0.
  const auto list = fill({.owner = kDept, .kind = 1});
  ASSERT_EQ(list.size(), std::size(cases));
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].errorFlag, cases[i].flag) << "KP " << cases[i].kp;

  // Without the personnel database nothing is flagged.
  fam::WorkFile file(host->block.famEnv, fam::kRhtrx);
  StaffingList plain;
  // With no personnel attachment every flag is 0, even for 201, who has no person at all.
  plain.fill(host->dm.ADOConnection.attachment(), nullptr, {.owner = kDept, .kind = 1}, file);
  for (const auto& r : records(file)) EXPECT_EQ(r.errorFlag, 0);
}

TEST_F(StaffingListTest, AFlaggedEmployeeIsShownAsErrorAndRemovedWithArchive200InEveryMode) {
  addPerson(payroll(), 201, 11, "Сидоров С.С.");
  addPerson(payroll(), 204, 14, "Орлов О.О.");
  addPersonnel(personnel(), 4, 204, 5, 0);
  for (const int mode : {0, 1}) {
    // Rows are rewritten for each mode, since the first pass archives (1,1).
    exec(payroll(), "delete from OTZHTR");
    addHtr(payroll(), {.nkd = 1, .ns = 1, .stv = 0.5, .kp = 201});
    addHtr(payroll(), {.nkd = 1, .ns = 2, .kp = 204});
    host->block.htrMode = static_cast<uint8_t>(mode);
    auto form = open();
    auto* sg = form->findChild<qz::StringGrid*>("SG");
    ASSERT_TRUE(select(*form, 1, 2));
    // The consistent employee 204's place cannot be removed.
    EXPECT_FALSE(button(*form, "btDel")->isEnabled()) << mode;
    ASSERT_TRUE(select(*form, 1, 1));
    EXPECT_EQ(sg->cell(0, sg->row()), "Ошб");
    ASSERT_TRUE(button(*form, "btDel")->isEnabled()) << mode;
    // F8 removes the flagged place without a question, as the empty message log below shows. STV
    // keeps 0.5 and FDU gets the working day.
    QTest::keyClick(sg, Qt::Key_F8);
    const auto after = state(1, 1);
    EXPECT_EQ(after[0].toInt(), 200) << mode;
    EXPECT_EQ(after[1].toDouble(), 0.5);
    EXPECT_EQ(after[2].toDate(), kWorkDay);
    EXPECT_TRUE(qz::messages::loggedTexts().empty());
    EXPECT_FALSE(select(*form, 1, 1)) << "removed from the list";
  }
}

TEST_F(StaffingListTest, AConsistentEmployeesPositionIsRefusedAsOccupied) {
  addPerson(payroll(), 204, 14, "Орлов О.О.");
  addPersonnel(personnel(), 4, 204, 5, 0);
  // (7,0) is a header, yet it holds employee 204, whose personnel data are consistent.
  addHtr(payroll(), {.nkd = 7, .ns = 0, .kp = 204});  // a header held by an employee: choosable
  host->block.htrMode = 2;
  auto form = open();
  ASSERT_TRUE(select(*form, 7, 0));
  ASSERT_TRUE(button(*form, "btDel")->isEnabled());
  button(*form, "btDel")->click();
  // The refusal is the only message: no confirmation is asked, and ARH stays 0.
  EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Должность занята !"});
  EXPECT_EQ(state(7, 0)[0].toInt(), 0);
}

// "Коррект." (F4) and "Сортировка" are the clerk's, not the viewer's; F4 opens the journal of the row's
// place.
TEST_F(StaffingListTest, CorrectionOpensTheJournalOfTheRowAndViewOnlyModeLocksItAndTheSorting) {
  addHtr(payroll(), {.nkd = 3, .ns = 0});
  addHtr(payroll(), {.nkd = 5, .ns = 1});
  for (const int mode : {0, 1, 2}) {
    host->block.htrMode = static_cast<uint8_t>(mode);
    auto form = open();
    ASSERT_TRUE(select(*form, 3, 0));
    // View-only mode 1 disables both buttons; modes 0 and 2 enable them.
    EXPECT_EQ(button(*form, "btKorr")->isEnabled(), mode != 1) << mode;
    EXPECT_EQ(button(*form, "btSort")->isEnabled(), mode != 1) << mode;
  }
  host->block.htrMode = 0;
  auto form = open();
  ASSERT_TRUE(select(*form, 5, 1));
  QString caption, date;
  DialogScript script;
  // Reads the journal's caption and the date of its first data row while the dialog is open.
  script.then("Fhtrji", qztest::closingAfter([&](QDialog& d) {
                caption = d.findChild<QLabel*>("lbNkd")->text();
                date = d.findChild<qz::StringGrid*>("SG")->cell(2, 1).trimmed();
              }));
  QTest::keyClick(form->findChild<qz::StringGrid*>("SG"), Qt::Key_F4);
  // Empty once the Fhtrji step has run.
  EXPECT_EQ(script.pending(), "");
  EXPECT_EQ(caption, "Номер должности : 5");
  EXPECT_EQ(date, "01.01.2024");
}

TEST_F(StaffingListTest, DeletingAVacantPlaceAbolishesOrClearsTheRateAfterTheQuestion) {
  addPerson(payroll(), 101, 7, "Иванов И.И.");
  const struct {
    int mode;
    bool placesLeft;  // a current place of the position remains
    int answer;
    int arh;
    double stv;
    bool dated;
  } cases[] = {
      {2, false, qz::kIdYes, 1, 2, true},   // only the header is left: abolish
      {2, true, qz::kIdYes, 98, 0, true},   // places remain: clear the rate, ARH stays
      {0, false, qz::kIdYes, 98, 0, true},  // abolishing is for selection mode only
      {2, false, qz::kIdNo, 98, 2, false},  // not confirmed: nothing written
  };
  // In mode 2 with only the header left, Yes gives ARH 1 and a dated FDU while STV keeps 2. With
  // place (1,1) remaining, ARH keeps 98 and STV becomes 0, and mode 0 does the same. No writes
  // nothing.
  for (const auto& c : cases) {
    exec(payroll(), "delete from OTZHTR");
    addHtr(payroll(), {.nkd = 1, .stv = 2, .arh = 98});
    if (c.placesLeft) addHtr(payroll(), {.nkd = 1, .ns = 1, .kp = 101});
    // Employee 101 is made consistent, so the place (1,1), where present, is not flagged.
    addPersonnel(personnel(), 101, 101, 5, 0);
    host->block.htrMode = static_cast<uint8_t>(c.mode);
    auto form = open();
    ASSERT_TRUE(select(*form, 1, 0));
    ASSERT_TRUE(button(*form, "btDel")->isEnabled());
    qz::messages::clearLog();
    qz::messages::queueAnswer(c.answer);
    button(*form, "btDel")->click();
    // The question is asked in every case, whatever the answer.
    EXPECT_EQ(qz::messages::loggedTexts(), std::vector<std::string>{"Подтвердите удаление должности"});
    const auto after = state(1, 0);
    EXPECT_EQ(after[0].toInt(), c.arh) << c.mode << c.placesLeft;
    EXPECT_EQ(after[1].toDouble(), c.stv) << c.mode << c.placesLeft;
    EXPECT_EQ(after[2].isNull(), !c.dated);
    if (c.dated) { EXPECT_EQ(after[2].toDate(), kWorkDay); }
    // Cleared so the next case inserts the same personnel rows into empty tables.
    exec(personnel(), "delete from KDRKPN");
    exec(personnel(), "delete from KDRT2OB");
  }
}

TEST_F(StaffingListTest, ALockedRowIsReportedWithTheDatabaseTextAndNothingChanges) {
  addHtr(payroll(), {.nkd = 1, .stv = 2});
  auto form = open();
  ASSERT_TRUE(select(*form, 1, 0));

  // Holds the header row through the fixture's attachment while the screen writes through the
  // host's connection.
  db::Transaction other(payroll());
  payroll()
      .prepare("update OTZHTR set COMMENTS = :C where OWNER = :O and NKD = 1 and NS = 0")
      .setAll({{"C", "занято"}, {"O", kDept}})
      .execute(other);
  qz::messages::queueAnswer(qz::kIdYes);
  button(*form, "btDel")->click();
  // Released only after the click, so the screen's write meets the held row.
  other.rollback();

  const auto texts = qz::messages::loggedTexts();
  // The first text is the confirmation question, the second the write error.
  ASSERT_EQ(texts.size(), 2u);
  const std::string head =
      "Ошибка записи\nЗапись изменяется другим пользователем. Повторите попытку позже. Таблица OTZHTR.\n";
  EXPECT_EQ(texts[1].substr(0, head.size()), head);
  EXPECT_GT(texts[1].size(), head.size()) << "the database's own text follows";
  EXPECT_EQ(state(1, 0)[1].toDouble(), 2);
  // The screen stays open and still lists the row.
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(select(*form, 1, 0));
}

TEST_F(StaffingListTest, AnEmptyDepartmentShowsAnEmptyGridAndAddOpensTheCorrection) {
  addHtr(payroll(), {.nkd = 1});
  // No version of the payroll database has OWNER 99.
  host->block.deptCode = 99;
  auto form = open();
  auto* sg = form->findChild<qz::StringGrid*>("SG");
  for (int r = sg->fixedRows(); r < sg->rowCount(); ++r) {
    EXPECT_FALSE(sg->rowEnabled(r));
    for (int c = 0; c < sg->colCount(); ++c) EXPECT_TRUE(sg->cell(c, r).isEmpty());
  }
  // An empty grid still keeps its eight columns.
  EXPECT_EQ(sg->colCount(), 8);
  // Choosing and deleting need a row, so both buttons are disabled.
  EXPECT_FALSE(button(*form, "btVbr")->isEnabled());
  EXPECT_FALSE(button(*form, "btDel")->isEnabled());

  bool newHeader = false;
  DialogScript driver;
  driver.then("Korhtr", [&](QDialog& d) {
    auto* kd = d.findChild<QLineEdit*>("edKdN");
    // An enabled edKdN shows that Add started a new position header.
    newHeader = kd && kd->isEnabled();
    d.reject();
  });
  button(*form, "btAdd")->click();
  EXPECT_EQ(driver.done(), 1u);
  EXPECT_TRUE(newHeader) << "the job title is chosen only for a new position header";
}

TEST(NewPositionRecord, IsABareHeaderOnAnEmptyListOrTheCurrentRowWithoutEmployee) {
  // The working date is a day count with a time of day; the 0.75 fraction is dropped, so FD is
  // kWorkDay's day number.
  const double workDate = kWorkDay.days + 0.75;
  Position expected;
  expected.owner = kDept;
  expected.pr = 2;
  expected.fd = static_cast<uint16_t>(qz::dayNumberOf(kWorkDay));
  // With no current row the record holds only the owner, list 2 and FD; every other field keeps
  // its default.
  EXPECT_EQ(newPositionRecord(kDept, 2, workDate, nullptr), expected);

  Position current;
  current.owner = kDept;
  current.pr = 1;
  current.nkd = 4;
  current.ns = 2;
  current.fd = 60000;
  current.kp = 77;
  current.stv = 1.5;
  current.comments = "копия";
  Position copied = current;
  copied.kp = 0;
  // The copy keeps the current row's PR 1, FD 60000, rate and comments, although list 2 and the
  // working date were passed; only KP is cleared.
  EXPECT_EQ(newPositionRecord(kDept, 2, workDate, &current), copied);
}

TEST_F(StaffingListTest, ChoosingARowCopiesItsPackedRecordIntoTheBlock) {
  addHtr(payroll(), {.nkd = 3, .arh = 1, .fd = db::Date::fromYmd(2020, 5, 1)});
  addHtr(payroll(), {.nkd = 3, .stv = 1.25, .fd = kOld, .okl = 5400, .cotz = 12});
  addHtr(payroll(), {.nkd = 4, .stv = 1});

  // The block passed in carries the department code in its first two bytes, little-endian.
  std::array<uint8_t, kPackedSize> block{};
  qz::bytes::storeLe16(block.data(), kDept);
  DialogScript driver;
  driver.then("Kdrhtr", [&](QDialog& d) {
    auto& form = static_cast<TKdrhtr&>(d);
    ASSERT_TRUE(select(form, 3, 0));
    QTest::keyClick(form.findChild<qz::StringGrid*>("SG"), Qt::Key_Return);
  });
  // 1 means a row was chosen, and the chosen version, packed, replaces the block's content.
  EXPECT_EQ(RunStaffingTable(host->block, block.data(), 1, 1, 0), 1);
  EXPECT_EQ(driver.done(), 1u);

  db::Transaction tx(payroll());
  Position expected = *readVersion(payroll(), tx, {kDept, 1, 3, 0, 0, kOld});
  // FDV takes the date of the earliest version of position 3, the archived 2020 one, not the
  // current version's FD.
  expected.fdv = static_cast<uint16_t>(qz::dayNumberOf(db::Date::fromYmd(2020, 5, 1)));  // the first header version
  std::array<uint8_t, kPackedSize> packed{};
  packPosition(expected, packed.data());
  EXPECT_EQ(block, packed);
  EXPECT_EQ(host->block.deptCode, kDept);
}

TEST_F(StaffingListTest, KindThreeAsksTheListFirstAndCancellingEndsWithZero) {
  std::array<uint8_t, kPackedSize> block{};
  qz::bytes::storeLe16(block.data(), kDept);
  QString caption;
  DialogScript driver;
  driver.then("Vbrht", [](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Выбор");
    // btRab picks the list whose caption is checked next.
    d.findChild<QPushButton*>("btRab")->click();
  });
  driver.then("Kdrhtr", [&](QDialog& d) {
    caption = d.windowTitle();
    QTest::keyClick(d.findChild<qz::StringGrid*>("SG"), Qt::Key_Escape);
  });
  // Escape on the list chooses nothing, so the result is 0.
  EXPECT_EQ(RunStaffingTable(host->block, block.data(), 3, 1, 0), 0);
  EXPECT_EQ(driver.done(), 2u);
  EXPECT_EQ(caption, "ШТАТНОЕ РАСПИСАНИЕ РАБОЧИХ");

  DialogScript cancel;
  // Cancelling the first question ends the call before any list opens, so only one dialog runs.
  cancel.then("Vbrht", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
  EXPECT_EQ(RunStaffingTable(host->block, block.data(), 3, 1, 0), 0);
  EXPECT_EQ(cancel.done(), 1u);
}

TEST_F(StaffingListTest, FilterBoxesAreRememberedInTheHostAndRefillTheList) {
  // The department's name comes from the OTZKPN row whose KP is the department code.
  addPerson(payroll(), kDept, 0, "Цех сборки");
  addHtr(payroll(), {.nkd = 1});
  addHtr(payroll(), {.nkd = 2, .stv = 0});
  auto form = open();
  EXPECT_EQ(form->findChild<QLineEdit*>("edPodr")->text(), "Цех сборки");
  // The host keeps the name in a single-byte encoding, not as UTF-8.
  EXPECT_STREQ(host->block.deptName, "\xD6\xE5\xF5 \xF1\xE1\xEE\xF0\xEA\xE8");  // WIN1251
  EXPECT_FALSE(select(*form, 2, 0));
  // Checking cbZgl stores the setting in the host and refills the list, which brings in the pure
  // header (2,0).
  form->findChild<QCheckBox*>("cbZgl")->click();
  EXPECT_EQ(host->block.showHeaders, 1);
  EXPECT_TRUE(select(*form, 2, 0));
  // rbZan drops the vacant header (1,0).
  form->findChild<QRadioButton*>("rbZan")->click();
  EXPECT_FALSE(select(*form, 1, 0));
}

// The screen opens on the grid: the first Down moves through the list, not into the department box.
TEST_F(StaffingListTest, TheScreenOpensWithTheFocusOnTheGrid) {
  addHtr(payroll(), {.nkd = 1});
  addHtr(payroll(), {.nkd = 2});
  auto form = open();
  auto* sg = form->findChild<qz::StringGrid*>("SG");
  ASSERT_EQ(form->focusWidget(), sg);
  // The first row is current on opening.
  EXPECT_EQ(unpackListRecord(form->currentRecord()).position.nkd, 1);
  QTest::keyClick(form->focusWidget(), Qt::Key_Down);
  EXPECT_EQ(unpackListRecord(form->currentRecord()).position.nkd, 2);
}

// Tab from the list reaches every control the clerk may use and comes back to the list.
TEST_F(StaffingListTest, TabReachesEveryControlOfTheScreen) {
  addHtr(payroll(), {.nkd = 1});
  host->block.htrMode = 2;
  auto form = open();
  ASSERT_TRUE(select(*form, 1, 0));
  std::set<QString> reached;
  // Stops after 40 presses or when focus reaches a widget already seen, which is where the Tab
  // cycle closes.
  for (int i = 0; i < 40 && reached.insert(QApplication::focusWidget()->objectName()).second; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "SG");
  for (const char* name : {"SG", "edPodr", "btPodr", "cbZgl", "cbArh", "cbSvHt", "rbAll", "rbSortNo", "btAdd", "btKorr",
                           "btSort", "btVbr", "btExit"})
    EXPECT_TRUE(reached.count(name)) << name;
}

// A netbook screen of 1024x600, less the window's title bar, holds the screen.
TEST_F(StaffingListTest, TheScreenFitsASmallDisplay) {
  // Large COTZ, KPVZ, CHZ and VZZ values widen stCo on both lists.
  for (const int pr : {1, 2})
    addHtr(payroll(), {.nkd = 1, .pr = pr, .cotz = 32000, .kpvz = 200, .chz = 32000, .vzz = 32000});
  for (const int kind : {1, 2}) {
    auto screen = open(kind);
    ASSERT_TRUE(select(*screen, 1, 0));
    qztest::expectFitsSmallScreen(*screen);
  }
  // The list choice dialog must fit as well.
  TFVbrht choice(host->context());
  choice.show();
  qztest::expectFitsSmallScreen(choice);
  auto form = open();
  // The form must shrink to 1024x570 without its minimum size holding it larger; on failure the
  // minimum size hint is printed.
  const QSize small(1024, 570);
  form->resize(small);
  EXPECT_EQ(form->size().boundedTo(small), form->size())
      << form->minimumSizeHint().width() << "x" << form->minimumSizeHint().height();
}

// The department box opens the departments' chooser on a double click, Space, F3 or its button;
// any other key leaves it alone (a letter typed by mistake opens nothing).
TEST_F(StaffingListTest, TheDepartmentBoxOpensItsChooserOnItsOwnKeysOnly) {
  addPerson(payroll(), kDept, 0, "Цех сборки");
  qztest::addDepartment(payroll(), 20, 0, "Склад");
  // Sets OWNER 0 on the OTZKPN row of kDept.
  exec(payroll(), "update OTZKPN set OWNER = 0 where KP = :KP", {{"KP", kDept}});
  addHtr(payroll(), {.nkd = 1});
  // A version of department 20's position 5, so a listed (5,0) proves the list was refilled for
  // department 20.
  exec(payroll(),
       "insert into OTZHTR (OWNER, PR, NKD, NS, Z, FD, STV, KP, ARH, SVHT) values (20, 1, 5, 0, 0, :FD, 1, 0, 0, 0)",
       {{"FD", kOld}});
  auto form = open();
  auto* box = form->findChild<QLineEdit*>("edPodr");
  const auto choose20 = [](QDialog& d) {
    auto* tree = d.findChild<QTreeWidget*>("tvList");
    // Exactly one item "20" must be found anywhere in the tree; Return chooses it.
    const auto found = tree->findItems("20", Qt::MatchExactly | Qt::MatchRecursive, 0);
    ASSERT_EQ(found.size(), 1);
    tree->setCurrentItem(found.front());
    QTest::keyClick(tree, Qt::Key_Return);
  };
  const struct {
    const char* how;
    std::function<void()> act;
    bool opens;
  } cases[] = {
      {"letter", [&] { QTest::keyClick(box, Qt::Key_A); }, false},
      {"Enter", [&] { QTest::keyClick(box, Qt::Key_Return); }, false},
      {"double click", [&] { QTest::mouseDClick(box, Qt::LeftButton); }, true},
      {"Space", [&] { QTest::keyClick(box, Qt::Key_Space); }, true},
      {"F3", [&] { QTest::keyClick(box, Qt::Key_F3); }, true},
      {"button", [&] { QTest::mouseClick(button(*form, "btPodr"), Qt::LeftButton); }, true},
  };
  for (const auto& c : cases) {
    // Every case starts from kDept with the list refilled, since an earlier case may have switched
    // to 20.
    host->block.deptCode = kDept;
    form->FillList();
    ASSERT_TRUE(select(*form, 1, 0)) << c.how;
    DialogScript driver;
    driver.then("fmChoice", qztest::closingAfter(choose20));
    c.act();
    EXPECT_EQ(driver.done(), c.opens ? 1u : 0u) << c.how;
    EXPECT_EQ(host->block.deptCode, c.opens ? 20 : kDept) << c.how;
    EXPECT_EQ(box->text(), c.opens ? "Склад" : "Цех сборки") << c.how;
    EXPECT_EQ(select(*form, 5, 0), c.opens) << c.how;
  }
  EXPECT_STREQ(host->block.deptName, "\xD1\xEA\xEB\xE0\xE4");  // "Склад" in WIN1251
}

// In view-only mode the department stays: no key and no button opens the chooser.
TEST_F(StaffingListTest, ViewOnlyModeOpensNoDepartmentChooser) {
  addHtr(payroll(), {.nkd = 1});
  host->block.htrMode = 1;
  auto form = open();
  DialogScript driver;
  // Any chooser that opened would be closed at once; done() stays 0 when none opens.
  driver.then("fmChoice", qztest::closingAfter([](QDialog&) {}));
  QTest::keyClick(form->findChild<QLineEdit*>("edPodr"), Qt::Key_F3);
  QTest::mouseDClick(form->findChild<QLineEdit*>("edPodr"), Qt::LeftButton);
  EXPECT_EQ(driver.done(), 0u);
  EXPECT_EQ(host->block.deptCode, kDept);
}

TEST_F(StaffingListTest, TheDetailsShowDatesAllowancesAndTheMonthlyFund) {
  addPerson(payroll(), 101, 7, "Иванов И.И.");
  // The hourly case multiplies its rate by this NORM of 1973.
  exec(payroll(), "insert into OTZYYNRM (YY, NORM) values (46, 1973)");
  // Position 8: first version 2015, current one abolished in 2025 (dates past 2010 are shown).
  addHtr(payroll(), {.nkd = 8, .arh = 1, .fd = db::Date::fromYmd(2015, 3, 1)});
  addHtr(payroll(),
         {.nkd = 8, .stv = 2, .fdu = db::Date::fromYmd(2025, 6, 30), .cotz = 1, .kpvz = 2, .chz = 3, .vzz = 4});
  // Position 9: hourly rate, the percent taken of rate x yearly norm.
  addHtr(payroll(), {.nkd = 9, .opl = 2, .okl = 100});
  // Position 10: an employee, whose allowances of the working month count.
  addHtr(payroll(), {.nkd = 10, .ns = 1, .kp = 101, .opl = 6, .okl = 3000});
  // PRC 1 rows add SUMMA as it is, PRC 0 rows add SUMMA percent of OKL, and PRH 1 rows are left
  // out. For position 8 that is 150 + 12.5% of 1000 = 275, and the fund is 1000 x STV 2 + 275 =
  // 2275.
  const char* nad =
      "insert into OTZNAD (OWNER, PR, NKD, NS, Z, FD, KOD, KNU, PRC, SUMMA, PRH) values (:O, 1, :NKD, 0, 0, :FD, "
      ":KOD, 0, :PRC, :S, :PRH)";
  exec(payroll(), nad, {{"O", kDept}, {"NKD", 8}, {"FD", kOld}, {"KOD", 1}, {"PRC", 1}, {"S", 150.0}, {"PRH", 0}});
  exec(payroll(), nad, {{"O", kDept}, {"NKD", 8}, {"FD", kOld}, {"KOD", 2}, {"PRC", 0}, {"S", 12.5}, {"PRH", 0}});
  exec(payroll(), nad, {{"O", kDept}, {"NKD", 8}, {"FD", kOld}, {"KOD", 3}, {"PRC", 1}, {"S", 999.0}, {"PRH", 1}});
  // For position 9, 10% of 100 x 1973 gives 19730, and the fund is 197300 + 19730 = 217030.
  exec(payroll(), nad, {{"O", kDept}, {"NKD", 9}, {"FD", kOld}, {"KOD", 1}, {"PRC", 0}, {"S", 10.0}, {"PRH", 0}});
  // The employee's ZPLSN rows of the working month count the same way, with PR in place of PRC:
  // 500 + 10% of 3000 = 800, fund 3800. The November 800 is left out.
  const char* lsn = "insert into ZPLSN (KP, FD, KOD, KNU, PR, SUMMA) values (101, :FD, :KOD, 0, :PR, :S)";
  const db::Date month = db::Date::fromYmd(2026, 12, 1);
  exec(payroll(), lsn, {{"FD", month}, {"KOD", 1}, {"PR", 1}, {"S", 500.0}});
  exec(payroll(), lsn, {{"FD", month}, {"KOD", 2}, {"PR", 0}, {"S", 10.0}});
  exec(payroll(), lsn, {{"FD", db::Date::fromYmd(2026, 11, 1)}, {"KOD", 1}, {"PR", 1}, {"S", 800.0}});

  auto form = open();
  const struct {
    int nkd, ns;
    const char *salary, *fdv, *fdu, *allowances, *fund;
  } cases[] = {
      {8, 0, "ОКЛАД:", "01.03.2015", "30.06.2025", "275.00", "2275.00"},
      {9, 0, "Ч.Т.С:", "01.01.2024", "", "19730.00", "217030.00"},
      {10, 1, "ОКЛАД ПО СГ:", "", "", "800.00", "3800.00"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(select(*form, c.nkd, c.ns)) << c.nkd;
    EXPECT_EQ(text(*form, "lbOkl"), c.salary) << c.nkd;
    EXPECT_EQ(text(*form, "stFdv"), c.fdv) << c.nkd;
    EXPECT_EQ(text(*form, "stFdu"), c.fdu) << c.nkd;
    // lbFdu is visible only when there is an FDU date to show.
    EXPECT_EQ(form->findChild<QLabel*>("lbFdu")->isVisible(), *c.fdu != 0) << c.nkd;
    EXPECT_EQ(text(*form, "stNad"), c.allowances) << c.nkd;
    EXPECT_EQ(text(*form, "stFond"), c.fund) << c.nkd;
  }
  ASSERT_TRUE(select(*form, 8, 0));
  // COTZ, KPVZ, CHZ and VZZ in that order, each right-aligned in six characters.
  EXPECT_EQ(text(*form, "stCo"), "     1/     2/     3/     4");
  EXPECT_EQ(text(*form, "stStv"), "2");
}

// The demo enterprise: every employee's flag agrees with a plain lookup in the personnel database, and
// the demo's deliberate inconsistencies are found.
TEST(StaffingListDemo, FlagsAgreeWithThePersonnelDatabaseOverEveryDepartment) {
  qztest::TestDatabases dbs(qztest::Content::Demo);
  Host host(dbs);
  db::Attachment& pay = host.dm.ADOConnection.attachment();
  db::Attachment& kdr = dbs.personnel();
  std::vector<int32_t> departments;
  {
    db::Transaction tx(pay);
    // Every department that has a version in the demo.
    auto c = pay.prepare("select distinct OWNER from OTZHTR order by 1").open(tx);
    while (c.next()) departments.push_back(static_cast<int32_t>(c[0].toInt()));
  }
  ASSERT_FALSE(departments.empty());
  int flagged = 0, clean = 0;
  db::Transaction tx(kdr);
  // Prepared once and re-bound for each row; the lowest KP with that IDKBU decides, as in the flag
  // test.
  auto& person = kdr.prepare("select first 1 KP, UNSD from KDRKPN where IDKBU = :ID order by KP");
  auto& status = kdr.prepare("select PSTS from KDRT2OB where KP = :KP");
  for (const int32_t dept : departments) {
    for (const int kind : {1, 2}) {
      fam::WorkFile file(host.block.famEnv, fam::kRhtrx);
      StaffingList list;
      list.fill(pay, &host.dmk.dbKdr.attachment(), {.owner = dept, .kind = kind, .sort = SortOrder::ByName}, file);
      const auto rows = records(file);
      // count() matches the number of records written.
      ASSERT_EQ(static_cast<int>(rows.size()), list.count());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const ListRecord& r = rows[i];
        EXPECT_EQ(r.ordinal, static_cast<int>(i + 1));
        if (r.position.kp == 0) {
          EXPECT_EQ(r.errorFlag, 0);
          continue;
        }
        // Flagged unless the first person exists with a nonzero UNSD and has no status 1; a
        // missing status row counts as consistent.
        uint8_t expected = 1;
        if (const auto p = person.setAll({{"ID", qz::personnel::personnelId(r.position.kp)}}).fetchOne(tx);
            p && p->at(1).toInt() != 0) {
          const auto s = status.setAll({{"KP", p->at(0)}}).fetchOne(tx);
          expected = s && s->at(0).toInt() == 1 ? 1 : 0;
        }
        EXPECT_EQ(r.errorFlag, expected) << "department " << dept << " KP " << r.position.kp;
        (expected ? flagged : clean)++;
      }
    }
  }
  // Both outcomes must occur in the demo.
  EXPECT_GT(flagged, 0);
  EXPECT_GT(clean, 0);
}

}  // namespace
