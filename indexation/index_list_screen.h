#pragma once
// The list screen of one indexation document: its header, the working list of positions and
// employees with their old and new rates, forming, manual add and remove, the row dialog, the
// control pass, and saving.
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/screen_context.h"
#include "fam/work_file.h"
#include "forms/aspr0.h"
#include "indexation/index_header.h"
#include "indexation/index_row.h"
#include "indexation/list_forming.h"

namespace Ui {
class TfmQORLA02e;
}

namespace qz {
struct CellDraw;
}

namespace qz::staffing {
class RecordGrid;
}

namespace qz::indexation {

// Edits the document of `header` (a new one when `existing` is false; `viewOnly`: nothing can be
// changed or applied). When the constant "OTZKDRS" is 0 the arrangement variant is meant, which
// this build does not have: a message says so and nothing opens. 1 when closed with OK (the
// header then holds what was saved), otherwise -1.
int RunIndexList(const ScreenContext& ctx, IndexDocHeader& header, bool viewOnly, bool existing,
                 QWidget* parent = nullptr);

class TfmQORLA02e : public Tfraspr0 {
  Q_OBJECT

 public:
  // Reads the document's stored rows (an existing one), its department and tariff grid; throws
  // db::Error when they cannot be read.
  TfmQORLA02e(const ScreenContext& ctx, const IndexDocHeader& header, bool viewOnly, bool existing,
              QWidget* parent = nullptr);
  ~TfmQORLA02e() override;

  const IndexDocHeader& header() const { return header_; }
  // Unsaved changes in the header or the list.
  bool changed() const { return changed_; }
  // The list as it stands, without department headings, in the file's order.
  std::vector<IndexListRow> rows() const;

  void done(int result) override;

 public slots:
  void aNewExecute() override;
  void aKorExecute() override;
  void aDelExecute() override;
  void aSaveExecute() override;
  void aOkExecute() override;
  // Writes the list into a new workbook in the report folder and opens it.
  void aPrnStrExecute() override;

 private slots:
  void btGenGrClick();
  void btKpdClick();
  void btTrsClick();
  void btOkClick();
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
  ScreenContext ctx_;
  IndexDocHeader header_;
  bool viewOnly_;
  bool existing_;
  bool changed_ = false;
  bool filling_ = false;  // fields set by the program, not edited
  FormingBooks books_;
  fam::WorkFile file_;
  std::array<uint8_t, kRowRecordSize> rec_{};
  std::unique_ptr<staffing::RecordGrid> sg_;
};

}  // namespace qz::indexation
