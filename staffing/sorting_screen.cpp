/*
 * Lets the user reorder the positions of one department and list. FillGrid reads the sortable rows
 * and keeps one per NN and NKD in the work file rhts. It then walks rhts in key order, numbering
 * the rows 1, 2, 3 ... and writing each position into rht under its number, stored big-endian so
 * that the keys sort as numbers. The grid's old-ordinal column holds that number. btSaveClick
 * looks each row up in rht by it and writes the row's new ordinal in one unit of work. Both work
 * files are emptied at each fill.
 */
#include "staffing/sorting_screen.h"

#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "common/compark.h"
#include "common/failure.h"
#include "common/screen_context.h"
#include "data/connection.h"
#include "db/error.h"
#include "forms/guarded_slot.h"
#include "grid/record_grid.h"
#include "grid/sorting_grid.h"
#include "grid/string_grid.h"
#include "messages/messages.h"
#include "records/fields.h"
#include "staffing/position_record.h"
#include "staffing/position_store.h"
#include "ui_sorting_screen.h"

namespace qz::staffing {
namespace {

constexpr std::size_t kSourceKeySize = 3;  // NN, NKD, 0
constexpr std::size_t kOrderKeySize = 4;   // the old ordinal, high byte first
constexpr int kNewCol = 0, kOldCol = 1, kNkdCol = 2, kNameCol = 3;
// A position without an ordinal goes after every ordered one.
constexpr uint8_t kUnordered = 255;

using SourceRecord = std::array<uint8_t, kSourceKeySize + kPackedSize>;
using OrderRecord = std::array<uint8_t, kOrderKeySize + kPackedSize>;

}  // namespace

TFHtrSrt::TFHtrSrt(const ScreenContext& ctx, int32_t owner, int kind, QWidget* parent)
    : ScreenForm(parent, ctx->formScale),
      ui_(std::make_unique<Ui::TFHtrSrt>()),
      ctx_(ctx),
      owner_(owner),
      kind_(kind),
      rhts_(ctx->famEnv, fam::kRhts),
      rht_(ctx->famEnv, fam::kRht) {
  ui_->setupUi(this);

  StringGrid* sg = ui_->SG;
  setUpSortingGrid(*sg, "Наименование");

  connectGuarded(ui_->btSave, &QPushButton::clicked, this, &TFHtrSrt::btSaveClick);
  connectGuarded(ui_->btCancel, &QPushButton::clicked, this, &TFHtrSrt::btCancelClick);
  connectGuarded(ui_->btUp, &QPushButton::clicked, this, &TFHtrSrt::btUpClick);
  connectGuarded(ui_->btDown, &QPushButton::clicked, this, &TFHtrSrt::btDownClick);
  setUpSortingButtons(*this, *ui_->btUp, *ui_->btDown);

  FillGrid();
  sg->setFocus();
}

TFHtrSrt::~TFHtrSrt() = default;

void TFHtrSrt::FillGrid() {
  rhts_.clear();
  rht_.clear();
  const fam::Handle source = rhts_.handle();
  // Job titles by the source key: the grid shows the title of the row that keeps the key.
  std::unordered_map<int, QString> names;
  std::vector<TitledPosition> rows;
  rows = readIn(ctx_.payroll(),
                [&](db::Attachment& att, db::Transaction& tx) { return readSortable(att, tx, owner_, kind_); });
  SourceRecord rec{}, probe{};
  for (TitledPosition& row : rows) {
    Position& p = row.position;
    // Mapping NN 0 to 255 sends positions without an ordinal after all others in the key walk: NN
    // 0 with NKD 4 sorts as 255, 4.
    if (p.nn == 0) p.nn = kUnordered;
    rec[0] = p.nn;
    rec[1] = p.nkd;
    rec[2] = 0;
    // Rows of one position share the key; the first one stands for the position.
    probe = rec;
    if (fam::_fmre(source, probe.data()) == fam::kOk) continue;
    packPosition(p, rec.data() + kSourceKeySize);
    fam::_fmrw(source, rec.data());
    // The map key mirrors the work file key, with NN in the high byte, so the second walk finds
    // the title from rec[0] and rec[1].
    names.emplace(p.nn << 8 | p.nkd, QString::fromStdString(row.title));
  }

  StringGrid* sg = ui_->SG;
  const int first = sg->fixedRows();
  sg->beginUpdate();
  // One cleared data row always stays, so a department without positions shows a blank row rather
  // than none; rows beyond it are added as the walk reaches them.
  sg->setRowCount(first + 1);
  sg->clearRow(first);
  rec.fill(0);  // the walk starts before the first key
  OrderRecord order{};
  int counter = first;
  while (fam::_fmrg(source, rec.data()) == fam::kOk) {
    // The counter starts at the first data row, which is 1 with one fixed row, so ordinals run 1,
    // 2, 3 ... and the new and old columns begin equal.
    bytes::storeBe32(order.data(), static_cast<uint32_t>(counter));
    std::copy(rec.begin() + kSourceKeySize, rec.end(), order.begin() + kOrderKeySize);
    fam::_fmrw(rht_.handle(), order.data());
    if (sg->rowCount() <= counter) sg->setRowCount(counter + 1);
    sg->setCell(kNewCol, counter, QString::number(counter));
    sg->setCell(kOldCol, counter, QString::number(counter));
    sg->setCell(kNkdCol, counter, QString::number(rec[1]));
    sg->setCell(kNameCol, counter, names[rec[0] << 8 | rec[1]]);
    ++counter;
  }
  sg->endUpdate();
  // count_ leaves out the fixed row and, for an empty department, the blank row; when it is 0 the
  // move buttons stay off.
  count_ = counter - first;
  sg->setCurrentCell(0, first);
  ui_->btUp->setEnabled(count_ > 0);
  ui_->btDown->setEnabled(count_ > 0);
  ui_->btSave->setEnabled(true);
}

void TFHtrSrt::btUpClick() {
  moveSortedPosition(*ui_->SG, count_, -1);
  ui_->SG->setFocus();
}

void TFHtrSrt::btDownClick() {
  moveSortedPosition(*ui_->SG, count_, 1);
  ui_->SG->setFocus();
}

void TFHtrSrt::btSaveClick() {
  StringGrid* sg = ui_->SG;
  // Each row's position, found by its old ordinal, takes the row's new ordinal.
  std::vector<PositionOrder> order;
  OrderRecord record{};
  for (int r = sg->fixedRows(); r < sg->rowCount(); ++r) {
    bool known = false;
    const int old = sg->cell(kOldCol, r).toInt(&known);
    if (!known) continue;  // the empty row of a department without positions
    record.fill(0);
    bytes::storeBe32(record.data(), static_cast<uint32_t>(old));
    // Each key is rebuilt from a zeroed record exactly as FillGrid wrote it. A missing key is
    // reported, and only that row is left out of the write.
    if (fam::_fmre(rht_.handle(), record.data()) != fam::kOk) {
      ShowBox(1, nullptr, "Сортировка: потерян индекс");
      continue;
    }
    const Position p = unpackPosition(record.data() + kOrderKeySize);
    order.push_back({p.pr, p.nkd, sg->cell(kNewCol, r).toInt()});
  }
  // A failed write keeps the form open with the grid order intact, so the user can retry or
  // cancel; only a successful write closes the form with accept.
  try {
    unitOfWork(ctx_.payroll(), "Ошибка записи",
               [&](db::Attachment& att, db::Transaction& tx) { writeOrder(att, tx, owner_, order); });
  } catch (const Failure&) {
    reportCurrentFailure();
    sg->setFocus();
    return;
  }
  accept();
}

void TFHtrSrt::btCancelClick() {
  reject();
}

void SortPositions(const ScreenContext& ctx, int32_t owner, int kind, QWidget* parent) {
  // Reading errors thrown while the constructor fills the grid end here with a message, and the
  // form is never shown.
  try {
    TFHtrSrt form(ctx, owner, kind, parent);
    form.exec();
  } catch (const std::exception& e) {
    ShowBox(1, nullptr, std::string("Ошибка чтения штатного расписания\n") + failureText(e));
  }
}

}  // namespace qz::staffing
