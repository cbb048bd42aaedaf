/*
 * Lets the user reorder the positions of one department and list and writes back only the numbers
 * that changed. The constructor fills the grid through FillGrid, which reads the positions in one
 * database read, numbers the rows 1, 2, 3 in read order and stores each position in the work file
 * rhto under the grid row it first stood in. That row also rides as the object of the old-number
 * cell, so it follows the row when the sorting helpers move it. Saving looks each moved row's
 * position up in rhto by that object and hands all the new numbers to renumberPositions in one
 * call.
 */
#include "arrangement/arrangement_sorting.h"

#include <QPushButton>
#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "arrangement/form_opening.h"
#include "common/failure.h"
#include "data/connection.h"
#include "forms/guarded_slot.h"
#include "grid/sorting_grid.h"
#include "grid/string_grid.h"
#include "messages/messages.h"
#include "records/fields.h"
#include "ui_arrangement_sorting.h"

namespace qz::arrangement {
namespace {

// "rhto": the key is the row's place when the form opened, high byte first; the data the position
// (KD, NKD, the header's DTO, the old NN), little-endian.
constexpr std::size_t kKeySize = 4;
using SortRecord = std::array<uint8_t, fam::kRhto.recordLength()>;
// The key must match rhto's key length, and the record must hold the key plus four 4-byte fields,
// or recordOf and positionOf would write or read past the array.
static_assert(kKeySize == static_cast<std::size_t>(fam::kRhto.keyLength) && kKeySize + 16 <= SortRecord{}.size());

constexpr int kNewCol = 0, kOldCol = 1, kKdCol = 2, kNameCol = 3;

// Starts from a zero-filled record; for place 18 the key bytes are 00 00 00 12, followed by KD,
// NKD, the DTO day count and NN.
SortRecord recordOf(int place, const SortablePosition& p) {
  SortRecord r{};
  bytes::storeBe32(r.data(), static_cast<uint32_t>(place));
  bytes::storeLe32(r.data() + kKeySize, static_cast<uint32_t>(p.kd));
  bytes::storeLe32(r.data() + kKeySize + 4, static_cast<uint32_t>(p.nkd));
  bytes::storeLe32(r.data() + kKeySize + 8, static_cast<uint32_t>(p.dto.days));
  bytes::storeLe32(r.data() + kKeySize + 12, static_cast<uint32_t>(p.nn));
  return r;
}

// The key and the name are not read back, so the returned position keeps a default name.
SortablePosition positionOf(const SortRecord& r) {
  SortablePosition p;
  p.kd = static_cast<int32_t>(bytes::loadLe32(r.data() + kKeySize));
  p.nkd = static_cast<int32_t>(bytes::loadLe32(r.data() + kKeySize + 4));
  p.dto.days = static_cast<int32_t>(bytes::loadLe32(r.data() + kKeySize + 8));
  p.nn = static_cast<int32_t>(bytes::loadLe32(r.data() + kKeySize + 12));
  return p;
}

}  // namespace

TFHtrSrto::TFHtrSrto(const ScreenContext& ctx, int32_t owner, int32_t listType, QWidget* parent)
    : ScreenForm(parent, ctx->formScale),
      ui_(std::make_unique<Ui::TFHtrSrto>()),
      ctx_(ctx),
      owner_(owner),
      listType_(listType),
      rhto_(ctx->famEnv, fam::kRhto) {
  ui_->setupUi(this);

  StringGrid* sg = ui_->SG;
  qz::setUpSortingGrid(*sg, "            Наименование            ");

  connectGuarded(ui_->btSave, &QPushButton::clicked, this, &TFHtrSrto::btSaveClick);
  connectGuarded(ui_->btCancel, &QPushButton::clicked, this, &TFHtrSrto::btCancelClick);
  connectGuarded(ui_->btUp, &QPushButton::clicked, this, &TFHtrSrto::btUpClick);
  connectGuarded(ui_->btDown, &QPushButton::clicked, this, &TFHtrSrto::btDownClick);
  setUpSortingButtons(*this, *ui_->btUp, *ui_->btDown);

  FillGrid();
  sg->setFocus();
}

TFHtrSrto::~TFHtrSrto() = default;

void TFHtrSrto::FillGrid() {
  // Emptied first so that the keys written below are the only ones in the file.
  rhto_.clear();
  const std::vector<SortablePosition> rows = readIn(ctx_.payroll(), [&](db::Attachment& att, db::Transaction& tx) {
    return readSortablePositions(att, tx, owner_, listType_);
  });
  StringGrid* sg = ui_->SG;
  const int first = sg->fixedRows();
  sg->beginUpdate();
  // One body row is kept even for an empty list, and clearRow blanks it; count_ stays 0 then, so
  // the buttons and the save loop see no positions.
  sg->setRowCount(first + std::max<int>(1, static_cast<int>(rows.size())));
  sg->clearRow(first);
  int r = first;
  for (const SortablePosition& p : rows) {
    // The key is the absolute grid row r, not the shown number: with one fixed row the third
    // position gets key 3 and number 3.
    const SortRecord rec = recordOf(r, p);
    fam::_fmrw(rhto_.handle(), rec.data());
    sg->setCell(kNewCol, r, QString::number(r - first + 1));
    sg->setCell(kOldCol, r, QString::number(p.nn));
    // The place the row had travels with it: "Записать" finds the position by it.
    sg->setCellObject(kOldCol, r, r);
    sg->setCell(kKdCol, r, QString::number(p.kd));
    sg->setCell(kNameCol, r, QString::fromStdString(p.name));
    ++r;
  }
  sg->endUpdate();
  // Counts positions, not grid rows, so the blank row of an empty list is never moved or saved.
  count_ = static_cast<int>(rows.size());
  sg->setCurrentCell(0, first);
  // A single position has no neighbour to exchange with.
  ui_->btUp->setEnabled(count_ > 1);
  ui_->btDown->setEnabled(count_ > 1);
}

void TFHtrSrto::btUpClick() {
  qz::moveSortedPosition(*ui_->SG, count_, -1);
  // Focus goes back to the grid so the keyboard keeps working after a button click.
  ui_->SG->setFocus();
}

void TFHtrSrto::btDownClick() {
  qz::moveSortedPosition(*ui_->SG, count_, 1);
  ui_->SG->setFocus();
}

// The new-number column stays 1, 2, 3 top to bottom, so a row is sent only when what now stands
// there had another NN; exchanging the rows with NN 1 and 2 sends both, with numbers 1 and 2.
void TFHtrSrto::btSaveClick() {
  StringGrid* sg = ui_->SG;
  std::vector<PositionNumber> numbers;
  for (int r = sg->fixedRows(); r < sg->fixedRows() + count_; ++r) {
    const int nn = sg->cell(kNewCol, r).toInt();
    if (sg->cell(kOldCol, r).toInt() == nn) continue;
    SortRecord rec{};
    // The key is the row's place when the grid was filled, taken from the cell object, not the row
    // it stands in now.
    bytes::storeBe32(rec.data(), static_cast<uint32_t>(sg->cellObject(kOldCol, r).toInt()));
    // Half an order would leave two positions under one number: nothing is written then.
    if (fam::_fmre(rhto_.handle(), rec.data()) != fam::kOk) {
      ShowBox(1, nullptr, "Сортировка: потерян индекс");
      sg->setFocus();
      return;
    }
    const SortablePosition p = positionOf(rec);
    numbers.push_back({p.kd, p.nkd, p.dto, nn});
  }
  // If the write throws, runGuarded shows the failure and the form stays open for another try.
  if (!runGuarded([&] { renumberPositions(ctx_.payroll(), owner_, numbers); })) {
    sg->setFocus();
    return;
  }
  // Closes only after every changed number was written.
  accept();
}

void TFHtrSrto::btCancelClick() {
  reject();
}

// The constructor reads the database, so building the form runs inside openGuarded, which shows
// any failure under the read-failure title.
void SortArrangementPositions(const ScreenContext& ctx, int32_t owner, int32_t listType, int displayMode,
                              QWidget* parent) {
  openGuarded([&] {
    // Any displayMode other than 1 takes the modal path below.
    if (displayMode == 1) {
      auto* form = new TFHtrSrto(ctx, owner, listType, parent);
      // Nothing keeps the pointer: the form frees itself when it is closed.
      form->setAttribute(Qt::WA_DeleteOnClose);
      form->setModal(false);
      form->show();
      form->findChild<StringGrid*>(QStringLiteral("SG"))->setFocus();
      return;
    }
    // The modal form lives on the stack; exec returns once accept or reject closes it.
    TFHtrSrto form(ctx, owner, listType, parent);
    form.exec();
  });
}

}  // namespace qz::arrangement
