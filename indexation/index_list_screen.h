#pragma once
// The list screen of one indexation document: its header, the working list of positions and
// employees with their old and new rates, forming, manual add and remove, the row dialog, the
// control pass, and saving.
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/screen_context.h"
#include "fam/work_file.h"
#include "forms/reference_list_form.h"
#include "indexation/index_apply.h"
#include "indexation/index_header.h"
#include "indexation/index_preview.h"
#include "indexation/index_row.h"
#include "indexation/list_forming.h"

namespace Ui {
class TfmQORLA02e;
}

namespace qz {
struct CellDraw;
}

namespace qz {
class RecordGrid;
}

namespace db {
class Attachment;
class Transaction;
}  // namespace db

namespace qz::indexation {

class TfmQORLA02e;

// Edits the document of `header` (a new one when `existing` is false; `viewOnly`: nothing can be
// changed or applied). When the constant "OTZKDRS" is 0 the arrangement variant is meant: its form
// comes from the factory set below; without one a message says the variant is not part of this
// build and nothing opens. 1 when closed with OK (the header then holds what was saved), otherwise
// -1.
int RunIndexList(const ScreenContext& ctx, IndexDocHeader& header, bool viewOnly, bool existing,
                 QWidget* parent = nullptr);

// Makes the list screen of the indexation on the arrangement (a subclass of TfmQORLA02e); the
// arrangement layer registers it, since this layer cannot name it.
using ArrangementListFactory = std::unique_ptr<TfmQORLA02e> (*)(const ScreenContext& ctx, const IndexDocHeader& header,
                                                                bool viewOnly, bool existing, QWidget* parent);
void setArrangementListFactory(ArrangementListFactory factory);  // nullptr: the variant is not part of this build

// The list of an indexation document: its header, forming, control, apply and report.
class TfmQORLA02e : public Tfraspr0 {
  Q_OBJECT

 public:
  // Reads the document's stored rows (an existing one), its department and tariff grid; throws
  // db::Error when they cannot be read. The list on the staffing table ("rtrss").
  TfmQORLA02e(const ScreenContext& ctx, const IndexDocHeader& header, bool viewOnly, bool existing,
              QWidget* parent = nullptr);
  ~TfmQORLA02e() override;

  const IndexDocHeader& header() const { return header_; }
  // Unsaved changes in the header or the list.
  bool changed() const { return changed_; }
  // The list as it stands, without department headings, in the file's order.
  std::vector<IndexListRow> rows() const;

  // Esc, "Выход", "Закрыть" and the window's close drop unsaved changes only after "Да".
  bool hasUnsavedEdits() const override;

 public slots:
  void aNewExecute() override;
  void aKorExecute() override;
  void aDelExecute() override;
  void aSaveExecute() override;
  void aOkExecute() override;
  // Writes the list into a new workbook in the report folder and opens it.
  void aPrnStrExecute() override;

 protected:
  // A variant's screen: its rows live in the work file of `layout` (rtrss or rtrssn).
  TfmQORLA02e(const ScreenContext& ctx, const IndexDocHeader& header, bool viewOnly, bool existing, RowLayout layout,
              QWidget* parent);
  const ScreenContext& context() const { return ctx_; }
  const FormingBooks& books() const { return books_; }
  RowLayout layout() const { return layout_; }
  // Nothing can be changed: opened so, or the document has been applied meanwhile.
  bool viewOnly() const { return viewOnly_; }

  // The automatic list of the header's department tree (default: formList).
  virtual FormedList formRows(db::Attachment& att, db::Transaction& tx, const Progress& progress);
  // The row of employee `kp` added by hand (default: employeeRow(..., manual = true)); nothing, with the
  // Russian reason in `refusal` when the variant knows it, when he cannot be added.
  virtual std::optional<IndexListRow> addedEmployee(db::Attachment& att, db::Transaction& tx, int32_t kp,
                                                    std::string& refusal);
  // The row dialog; 1 when the row was confirmed (default: EditIndexRow).
  virtual int editRow(IndexListRow& row);
  // The control pass before the apply; the number of rows it changed (default: controlPass).
  virtual int controlRows(db::Attachment& att, db::Transaction& tx, std::vector<IndexListRow>& rows, db::Date actual,
                          const Progress& progress);
  // After the control pass: the apply's options, or nothing when the run ends here. `oldErrors`: rows
  // whose state was an error (plainState not 0) before the pass; `newErrors`: rows the pass changed.
  // Default: the surcharges question when the date is before the actuality date, then "Проверка
  // закончена. Продолжить?".
  virtual std::optional<ApplyOptions> confirmApply(db::Date actual, int oldErrors, int newErrors);
  // The apply of the stored document (default: applyDocument); `rows` get the states written. On
  // success the screen's header is marked processed.
  virtual ApplyCounts applyRows(std::vector<IndexListRow>& rows, const ApplyOptions& options, const Progress& changing,
                                const Progress& handingOver);
  // The preview of the stored document `und` in the caller's transaction (default: previewStoredDocument on
  // the staffing table); nothing when it is not stored.
  virtual std::optional<IndexPreview> previewStored(db::Attachment& att, db::Transaction& tx, int32_t und,
                                                    db::Date actual, const Progress& progress);
  // What stands before a position's name in the grid (default: "[ЗАГОЛОВОК] " for a position without rates).
  virtual QString positionLabel(const IndexListRow& row) const;

 private slots:
  void btGenGrClick();
  void btKpdClick();
  void btTrsClick();
  void btOkClick();
  // "Предварительный расчёт": what applying the saved document would change, in a read-only view.
  void btPreviewClick();
  void sortClick();
  void filterClick();
  void fieldEdited();

 private:
  void SGSelectCell(int col, int row, bool& canSelect);
  void SGKeyDown(int& key, Qt::KeyboardModifiers shift);
  void formatRow(int row, unsigned char* record, int state);
  void paintCell(int col, int row, const unsigned char* record, CellDraw& cell);

  void showHeader();
  // The header from the fields; false (with a message) when the number does not read.
  bool readFields();
  void loadBooks();
  // Rewrites the list in the header's order and shows it from `current` (its key), or from the top.
  void rewrite(const std::vector<IndexListRow>& rows, const IndexListRow* current = nullptr);
  void showRefused(const std::vector<std::string>& lines);
  // The row of the grid's current line, if it is a list row.
  std::optional<IndexListRow> currentRow() const;
  bool save();
  void setChanged(bool changed);
  void updateActions();
  void status(const QString& text);
  // The progress bar at `done` of `total`; hidden when total is 0.
  void showProgress(int done, int total);
  // Status text and progress of a run over `total` rows.
  Progress rowProgress(const char* prefix, int total);
  // Hands the processed document's new rates to the personnel database and says how it went.
  void transferToPersonnel();

  std::unique_ptr<Ui::TfmQORLA02e> ui_;
  RowLayout layout_;
  ScreenContext ctx_;
  IndexDocHeader header_;
  bool viewOnly_;
  bool existing_;
  bool changed_ = false;
  bool filling_ = false;  // fields set by the program, not edited
  FormingBooks books_;
  fam::WorkFile file_;
  std::array<uint8_t, kMaxRowRecordSize> rec_{};
  std::unique_ptr<qz::RecordGrid> sg_;
};

}  // namespace qz::indexation
