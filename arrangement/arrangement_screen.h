#pragma once
// The arrangement screen: the state of a department, of every department or of one employee at a
// date, with cancelling abolitions, deleting vacancies and the choice of a position for the host.
#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "arrangement/arrangement_records.h"
#include "common/compark.h"
#include "common/screen_context.h"
#include "forms/directory_form.h"

namespace Ui {
class TfmQORLA03s;
}

namespace qz::arrangement {

// The entry of "QORLA030", "QORLA031", "QORLA032" and "QORLA030L": block is the 427-byte record
// that receives the chosen row in choice mode; kind 0 general, 1 specialists, 2 workers; date a
// TDateTime. Returns 0. The screen moves the host's working date with its view date; the entry puts
// it back when the screen closes.
int RunArrangement(compark& host, uint8_t* block, uint8_t kind, uint8_t editing, uint8_t rowFilter, uint8_t choice,
                   double date);

// The one entry of the screen's new (0), edit (1) and abolish-or-delete (2) requests: the position
// editor for a client with the full arrangement (clientId 2), the short dialog otherwise. 0 when
// something was saved; `request.key` is then the line to find again.
int EditArrangementLine(const ScreenContext& ctx, EditRequest& request, QWidget* parent = nullptr);

// The lines of the list as the grid shows them, with their colours.
class ArrangementModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
    cOwner,
    cDept,
    cOkpdtr,
    cPosition,
    cNmdd,
    cEmployee,
    cTn,
    cVd,
    cVdName,
    cKat,
    cRr,
    cRz,
    cStv,
    cOkl,
    cOpl,
    cDto,
    cDtok,
    cComment,
    cAllowances,
    cColumnCount
  };

  // Reads the details of a line when it is first shown.
  using DetailReader = std::function<void(ListLine&)>;

  explicit ArrangementModel(DetailReader readDetails, QObject* parent = nullptr)
      : QAbstractTableModel(parent), readDetails_(std::move(readDetails)) {}
  void setLines(std::vector<ListLine> lines);
  const std::vector<ListLine>& lines() const { return lines_; }
  // The line with its details read.
  const ListLine& detailedLine(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QString text(int row, int column) const;
  DetailReader readDetails_;
  // Details are read as lines are painted.
  mutable std::vector<ListLine> lines_;
};

// The staffing arrangement of a department or an employee at a date (QORLA030 and its kin).
class TfmQORLA03s : public TfmDirect {
  Q_OBJECT

 public:
  // Throws db::Error when the list cannot be read.
  TfmQORLA03s(const ScreenContext& ctx, uint8_t* block, uint8_t kind, bool editing, uint8_t rowFilter, bool choice,
              QWidget* parent = nullptr);
  ~TfmQORLA03s() override;

  const ArrangementModel& model() const { return model_; }
  // The line of the grid's current row, if any.
  const ListLine* currentLine() const;
  // Makes the line with this key current; false when the list has none.
  bool selectKey(const ArrangementKey& key);
  // Rebuilds the list and finds the saved row again.
  void refresh();

  QAction* aIzmObr;        // "Удалить" a vacancy
  QAction* aRef;           // "Сортировка должностей"
  QAction* aCompare;       // "Сравнить с датой…"
  QAction* aCompleteness;  // "Укомплектованность"

 public slots:
  void aAddExecute() override;
  void aEditExecute() override;
  void aDelExecute() override;
  void aSelectExecute() override;
  // F3 asks for a text and finds it from the current line on; Ctrl+F finds the next line.
  void aSearchExecute() override;
  void aSearchAgainExecute() override;
  // The keys of the screen.
  void aHelpExecute() override;
  // F5: the printed arrangement of what is shown.
  void aReportExecute() override;
  void aIzmObrExecute();
  void aRefExecute();

 protected:
  void firstShown() override;

 private slots:
  void dateChanged();
  void endStateClick();
  void departmentClick();
  void filterClick();
  void rowChanged();

 private:
  ListParams params() const;
  void setActions(const ListLine* line);
  void showStatus(const ListLine* line);
  void saveCurrent();
  // Reads the list again and makes the saved row current.
  void rebuild();
  // Opens the editor (or the short dialog) on the current line and rebuilds.
  void openLine(int mode);
  // Makes the first line from `first` on that holds the searched text current.
  void findFrom(int first);

  std::unique_ptr<Ui::TfmQORLA03s> ui_;
  ScreenContext ctx_;
  uint8_t* block_;
  uint8_t kind_;
  bool editing_;
  uint8_t rowFilter_;
  bool choice_;
  bool frozen_ = false;
  ArrangementModel model_;
  std::optional<ArrangementKey> saved_;
  QString searched_;  // the text of the last search
};

}  // namespace qz::arrangement
