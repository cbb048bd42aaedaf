/*
 * Shows the stored indexation documents as a grid over a work file of six-byte keys, and opens,
 * creates, deletes and marks them. FillIndex reads every document's date, number and code from the
 * payroll connection, packs each into the work file and reloads the grid. The grid shows only the
 * records the date fields' interval admits, and formatRow and the status bar add the department
 * name and processed mark, read once per fill through the shown_ cache. Each action works on
 * chosen(), rereads what it needs from the database, then refills so the list matches what is
 * stored, with the same document current. OK packs the chosen document's header into the caller's
 * buffer.
 */
#include "indexation/index_documents_screen.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/failure.h"
#include "data/connection.h"
#include "forms/date_field.h"
#include "forms/guarded_slot.h"
#include "grid/grid_service.h"
#include "grid/record_grid.h"
#include "grid/string_grid.h"
#include "indexation/index_list_screen.h"
#include "messages/messages.h"
#include "records/fields.h"
#include "ui_index_documents_screen.h"

namespace qz::indexation {
namespace {

enum Column { cDate, cNumber, cDept, cMark };

const char kReadFailed[] = "Ошибка чтения списка документов\n";

// Drops the fraction of the host's day value, so 12.7 and 12.2 both give day 12.
db::Date hostDate(double value) {
  return db::Date{static_cast<int32_t>(std::floor(value))};
}

// The bound of a date field; nothing for an empty field.
std::optional<db::Date> boundOf(const QDate& date) {
  return date.isValid() ? std::optional<db::Date>(dbDateOf(date)) : std::nullopt;
}

}  // namespace

// The reason text names the document by number, date and code so the clerk can find the one left
// out. On refusal the record is left unwritten, so a caller must write it only on an empty result.
std::string packIndexEntry(const IndexEntry& entry, uint8_t* record) {
  const std::string name = "Документ № " + std::to_string(entry.nt) +
                           (entry.fd.days != 0 ? " от " + dateText(entry.fd).toStdString() : std::string()) + " (код " +
                           std::to_string(entry.und) + ") не показан в списке: ";
  // Codes are stored in 16 bits; a negative or larger value would wrap into another document's
  // key, so it is refused instead.
  const auto fits = [](int32_t v) { return v >= 0 && v <= 0xFFFF; };
  if (!fits(entry.und)) return name + "код документа вне 0-65535.";
  if (!fits(entry.nt)) return name + "номер документа вне 0-65535.";
  FamDate fd = 0;  // a document without a date
  if (entry.fd.days != 0) {
    int y = 0, m = 0, d = 0;
    entry.fd.toYmd(y, m, d);
    const auto packed = packFamDate(y, m, d);
    // A packed value of 0 is refused as well, because 0 is the mark of an undated document and
    // would read back as having no date.
    if (!packed || *packed == 0) return name + "дата документа вне 1980-2107 годов.";
    fd = *packed;
  }
  // High byte first so that a byte-wise comparison of records orders them by date, then number; an
  // undated document (0) sorts first.
  bytes::storeBe16(record, fd);
  bytes::storeBe16(record + 2, static_cast<uint16_t>(entry.nt));
  bytes::storeBe16(record + 4, static_cast<uint16_t>(entry.und));
  return {};
}

IndexEntry unpackIndexEntry(const uint8_t* record) {
  IndexEntry e;
  // A stored 0 leaves e.fd at its default, the days == 0 that the rest of the screen reads as no
  // date.
  if (const FamDate fd = bytes::loadBe16(record); fd != 0) {
    const Ymd ymd = unpackFamDate(fd);
    e.fd = db::Date::fromYmd(ymd.year, ymd.month, ymd.day);
  }
  e.nt = bytes::loadBe16(record + 2);
  e.und = bytes::loadBe16(record + 4);
  return e;
}

TfmQORLA02s::TfmQORLA02s(const ScreenContext& ctx, uint8_t* header, QWidget* parent)
    : Tfraspr0(parent),
      ui_(std::make_unique<Ui::TfmQORLA02s>()),
      ctx_(ctx),
      header_(header),
      file_(ctx->famEnv, fam::kRotiztrzi) {
  setObjectName(QStringLiteral("fmQORLA02s"));
  setWindowTitle(QStringLiteral("Список изменений тарифа"));
  // A scale outside kMinScale..kMaxScale is ignored, and the form keeps its own.
  if (ctx->formScale >= kMinScale && ctx->formScale <= kMaxScale) setDefaultScale(ctx->formScale);
  ui_->setupUi(clientArea());
  resize(780, 560);

  // The host's view interval; without one the working year.
  const int year = ctx->workDate > 0 ? qdateOf(hostDate(ctx->workDate)).year() : QDate::currentDate().year();
  // Without a host interval the fields span 01.01 to 31.12 of the working year, or of the current
  // year when the host has no working date.
  ui_->edDt1->setDate(ctx->periodFromDate > 0 ? qdateOf(hostDate(ctx->periodFromDate)) : QDate(year, 1, 1));
  ui_->edDt2->setDate(ctx->periodToDate > 0 ? qdateOf(hostDate(ctx->periodToDate)) : QDate(year, 12, 31));

  StringGrid* sg = ui_->SG;
  sg_ = std::make_unique<qz::RecordGrid>(
      sg, file_, rec_.data(),
      std::vector<qz::GridColumn>{{10, "Дата"}, {6, "Номер"}, {39, "Подразделение"}, {7, "Признак"}},
      qz::RecordGridHandlers{[this](int col, int row, bool& canSelect) { SGSelectCell(col, row, canSelect); },
                             [this](int& key, Qt::KeyboardModifiers shift) { SGKeyDown(key, shift); },
                             [this](int row, unsigned char* record, int state) { formatRow(row, record, state); },
                             {}},
      qz::navigationOf(*ui_));
  // The filter rereads the date fields at every test, so a changed interval takes effect at the
  // next reload without rebuilding the work file.
  Gsg_setFilter(*sg_, [this](const unsigned char* record) { return shownInInterval(unpackIndexEntry(record)); });
  sg->OnDblClick = [this] { runGuarded([this] { aKorExecute(); }); };
  grid_ = sg;

  aMark = new QAction(QStringLiteral("Отметить обработку"), this);
  aMark->setObjectName(QStringLiteral("aMark"));
  aMark->setShortcut(Qt::Key_F9);
  addAction(aMark);
  // The F9 action is placed in the work menu just before aSave, which hideIdle then hides.
  mnWork->insertAction(aSave, aMark);
  connectGuarded(aMark, &QAction::triggered, this, &TfmQORLA02s::UsrClick);

  connectGuarded(ui_->btNew, &QPushButton::clicked, this, &TfmQORLA02s::aNewExecute);
  connectGuarded(ui_->btKor, &QPushButton::clicked, this, &TfmQORLA02s::aKorExecute);
  connectGuarded(ui_->btDel, &QPushButton::clicked, this, &TfmQORLA02s::aDelExecute);
  connectGuarded(ui_->btMark, &QPushButton::clicked, this, &TfmQORLA02s::UsrClick);
  connectGuarded(ui_->btOk, &QPushButton::clicked, this, &TfmQORLA02s::aOkExecute);
  connectGuarded(ui_->btExit, &QPushButton::clicked, this, [this] { aExitExecute(); });
  ui_->edDt1->setFieldName("Начало интервала просмотра");
  ui_->edDt2->setFieldName("Конец интервала просмотра");
  for (DateField* field : {ui_->edDt1, ui_->edDt2})
    connectGuarded(field, &DateField::dateChanged, this, &TfmQORLA02s::intervalChanged);
  // Nothing to save or filter here, and one line has nothing of its own to print.
  hideIdle({aNewCopy, aFiltrStart, aFiltrFinish, aPrnJur, aPrnStr, aSave, aHelp});

  FillIndex(std::nullopt);
  // The clerk starts in the list: arrows move between documents, not a date.
  ui_->SG->setFocus();
}

TfmQORLA02s::~TfmQORLA02s() {
  grid_ = nullptr;
}

void TfmQORLA02s::FillIndex(const std::optional<IndexEntry>& current) {
  // Every fill reads the whole index again.
  std::vector<IndexEntry> entries = readIn(ctx_.payroll(), readIndex);
  // The cache is emptied so department names and marks are reread for the new fill.
  shown_.clear();
  file_.clear();
  std::string refused;
  std::array<uint8_t, kIndexRecordSize> record{};
  for (const IndexEntry& e : entries) {
    const std::string misfit = packIndexEntry(e, record.data());
    if (misfit.empty()) {
      // Only entries that pack are written; the others are left out of the grid and reported.
      fam::_fmrw(file_.handle(), record.data());
    } else if (refused_.insert(e.und).second) {
      // Named once per screen, not at every refill.
      refused += (refused.empty() ? "" : "\n") + misfit;
    }
  }
  showAt(current);
  // The message comes after the grid is reloaded, so the list is already shown behind it.
  if (!refused.empty()) ShowBox(1, nullptr, refused);
}

void TfmQORLA02s::showAt(const std::optional<IndexEntry>& current) {
  rec_.fill(0);
  // The current entry's key is packed into rec_, the record buffer the grid was built with, before
  // the reload with 4; an entry that is absent or does not pack leaves rec_ zeroed and reloads
  // with 1.
  if (current && packIndexEntry(*current, rec_.data()).empty()) {
    PutSG_nRow(*sg_, 4);
  } else {
    rec_.fill(0);
    PutSG_nRow(*sg_, 1);
  }
}

void TfmQORLA02s::firstShown() {
  // Before the first show the grid holds only a few rows; now it has its real height.
  showAt(chosen());
}

void TfmQORLA02s::refill(const std::optional<IndexEntry>& current) {
  try {
    // Any exception from the read is shown with kReadFailed; the grid keeps whatever the failed
    // fill left.
    FillIndex(current);
  } catch (const std::exception& e) { ShowBox(1, nullptr, kReadFailed + failureText(e)); }
}

bool TfmQORLA02s::shownInInterval(const IndexEntry& entry) const {
  // A document without a date stays reachable whatever the interval.
  if (entry.fd.days == 0) return true;
  const auto from = boundOf(ui_->edDt1->date());
  const auto to = boundOf(ui_->edDt2->date());
  // Both bounds are inclusive: with 01.01 to 31.12, a document dated 31.12 is shown and one dated
  // 01.01 of the next year is not.
  return (!from || *from <= entry.fd) && (!to || entry.fd <= *to);
}

void TfmQORLA02s::intervalChanged() {
  // Only once the grid exists; the current document is kept if the new interval still shows it.
  if (sg_) showAt(chosen());
}

std::optional<IndexEntry> TfmQORLA02s::chosen() const {
  if (!sg_) return std::nullopt;
  const int row = ui_->SG->row();
  // A negative row or a row without a record (an empty grid) gives nothing, and every action then
  // does nothing.
  const unsigned char* record = row >= 0 ? sg_->service()->rowRecord(row) : nullptr;
  if (!record) return std::nullopt;
  return unpackIndexEntry(record);
}

const TfmQORLA02s::Shown& TfmQORLA02s::shownOf(int32_t und) {
  if (const auto it = shown_.find(und); it != shown_.end()) return it->second;
  // A document whose header is gone is cached too, with an empty name and no mark, so it is not
  // read again in this fill.
  const auto header =
      readIn(ctx_.payroll(), [und](db::Attachment& att, db::Transaction& tx) { return readHeader(att, tx, und); });
  Shown s;
  if (header) {
    s.deptName = header->deptName;
    s.marked = header->flzotz != 0;
  }
  return shown_.emplace(und, std::move(s)).first->second;
}

void TfmQORLA02s::formatRow(int row, unsigned char* record, int state) {
  // A negative state leaves the cells untouched.
  if (state < 0) return;
  const IndexEntry e = unpackIndexEntry(record);
  const Shown& s = shownOf(e.und);
  StringGrid* g = ui_->SG;
  g->setCell(cDate, row, e.fd.days != 0 ? dateText(e.fd) : QString());
  g->setCell(cNumber, row, qz::paddedNumber(e.nt, 6));
  g->setCell(cDept, row, qz::utf8(s.deptName));
  g->setCell(cMark, row, s.marked ? QStringLiteral("X") : QString());
}

void TfmQORLA02s::SGSelectCell(int, int row, bool& canSelect) {
  if (!canSelect || !sg_) return;
  const unsigned char* record = sg_->service()->rowRecord(row);
  if (!record) {
    ui_->StatusBar->clearMessage();
    return;
  }
  const IndexEntry e = unpackIndexEntry(record);
  const Shown& s = shownOf(e.und);
  // The status line repeats the current row in full, with "подразделение не задано" when the name
  // is empty.
  ui_->StatusBar->showMessage(
      QString("Документ № %1%2, код %3: %4%5")
          .arg(e.nt)
          .arg(e.fd.days != 0 ? " от " + dateText(e.fd) : QString())
          .arg(e.und)
          .arg(s.deptName.empty() ? QStringLiteral("подразделение не задано") : qz::utf8(s.deptName))
          .arg(s.marked ? QStringLiteral(", обработан") : QString()));
}

void TfmQORLA02s::SGKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Space) {
    // The key is zeroed so the grid does not also act on the space after the mark is flipped.
    key = 0;
    UsrClick();
  }
}

bool TfmQORLA02s::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && grid_ && watched == grid_) {
    const QDate from = ui_->edDt1->date();
    const QDate to = ui_->edDt2->date();
    if (from.isValid() && to.isValid() && from > to) {
      // The focus moves first, so that the grid does not ask again when the message closes.
      ui_->edDt1->setFocus();
      ShowBox(1, nullptr, "Неверный интервал дат");
    }
  }
  // The base filter always runs, whether or not the interval was refused.
  return Tfraspr0::eventFilter(watched, event);
}

IndexDocHeader TfmQORLA02s::headerOf(const IndexEntry& entry) {
  auto header = readIn(ctx_.payroll(),
                       [&entry](db::Attachment& att, db::Transaction& tx) { return readHeader(att, tx, entry.und); });
  if (header) return *header;
  IndexDocHeader h = IndexDocHeader::newDocument(entry.fd, 0);
  // newDocument always sets a date, so an undated entry must clear it here to stay undated in the
  // list screen.
  if (entry.fd.days == 0) h.fd.reset();
  h.und = entry.und;
  h.nt = entry.nt;
  return h;
}

bool TfmQORLA02s::applied(const IndexEntry& entry) {
  // As the database has it now: another user may have processed it since the list was read.
  const auto mark = readIn(
      ctx_.payroll(), [&entry](db::Attachment& att, db::Transaction& tx) { return documentMark(att, tx, entry.und); });
  return mark.value_or(0) != 0;
}

void TfmQORLA02s::openDocument(IndexDocHeader header, bool existing) {
  std::optional<IndexEntry> current = chosen();
  // A processed document opens for viewing only.
  const bool viewOnly = existing && header.flzotz == 1;
  // Only a save (1) of a document with a code moves the current row to it, so a document created
  // in the list screen comes up current; otherwise the row current before stays.
  if (RunIndexList(ctx_, header, viewOnly, existing, this) == 1 && header.und != 0)
    current = IndexEntry{header.fd.value_or(db::Date{}), header.nt, header.und};
  refill(current);
  ui_->SG->setFocus();
}

void TfmQORLA02s::aNewExecute() {
  openDocument(IndexDocHeader::newDocument(hostDate(ctx_->workDate), ctx_->deptCode), false);
}

void TfmQORLA02s::aKorExecute() {
  if (const auto e = chosen()) openDocument(headerOf(*e), true);
}

void TfmQORLA02s::aDelExecute() {
  const auto e = chosen();
  if (!e) return;
  const char* question =
      applied(*e) ? "Документ уже проведён (индексация применена). Удалить документ?" : "Действительно удалить ?";
  if (ShowBox(-1, nullptr, question) != 0) return;
  try {
    deleteDocument(ctx_.payroll(), e->und);
  } catch (const Failure&) { reportCurrentFailure(); }
  // The list as the database has it, whichever way the delete went.
  refill(e);
  ui_->SG->setFocus();
}

void TfmQORLA02s::UsrClick() {
  const auto e = chosen();
  if (!e) return;
  // The clerk is asked only when the document is processed now; any answer other than 0 leaves the
  // mark as it is.
  if (applied(*e) && ShowBox(-1, nullptr, "Документ уже проведён (индексация применена). Снять отметку?") != 0) return;
  try {
    toggleMark(ctx_.payroll(), *e);
  } catch (const Failure&) { reportCurrentFailure(); }
  refill(e);
}

void TfmQORLA02s::aOkExecute() {
  const auto e = chosen();
  if (!e) return;
  const IndexDocHeader header = headerOf(*e);
  std::array<uint8_t, kHeaderBufferSize> packed{};
  std::string error;
  // The header is reread from the database, so the caller gets the stored settings; a code or date
  // that does not fit the buffer keeps the screen open with the reason.
  if (!packHeader(header, packed.data(), error)) {
    ShowBox(1, nullptr, error);
    return;
  }
  // With no caller buffer the OK still closes the screen.
  if (header_) std::memcpy(header_, packed.data(), packed.size());
  Tfraspr0::aOkExecute();
}

void TfmQORLA02s::aRefreshExecute() {
  refill(chosen());
}

int RunIndexDocuments(compark& host, uint8_t* header, int) {
  try {
    // The constructor fills the list, so a failed read ends here with the message and -1, and no
    // screen is shown.
    TfmQORLA02s form{ScreenContext(host), header};
    return form.exec() == QDialog::Accepted ? 1 : -1;
  } catch (const std::exception& e) {
    ShowBox(1, nullptr, kReadFailed + failureText(e));
    return -1;
  }
}

}  // namespace qz::indexation
