#pragma once
// The documents screen of the indexation: the stored documents in a date interval, opened for
// building or viewing, created, deleted and marked processed.
#include <QPointer>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/compark.h"
#include "common/screen_context.h"
#include "db/value.h"
#include "fam/work_file.h"
#include "forms/reference_list_form.h"
#include "indexation/document_store.h"

namespace Ui {
class TfmQORLA02s;
}

namespace qz {
class StringGrid;
}

namespace qz {
class RecordGrid;
}

namespace qz::indexation {

// The entry of "QORLA020": `header` receives the chosen document's header (kHeaderBufferSize
// bytes) when the screen closes with OK; returns 1 then, otherwise -1.
int RunIndexDocuments(compark& host, uint8_t* header, int reserved);

// The record of "rotiztrzi": FD (FamDate), NT, UND, each 16 bits high byte first so that the records
// sort by date, then number. Empty when the entry does not fit (the Russian reason), else "".
inline constexpr std::size_t kIndexRecordSize = 6;
std::string packIndexEntry(const IndexEntry& entry, uint8_t* record);
IndexEntry unpackIndexEntry(const uint8_t* record);

// "Список изменений тарифа": the index in the work file "rotiztrzi", shown between two dates.
class TfmQORLA02s : public Tfraspr0 {
  Q_OBJECT

 public:
  // header: the caller's buffer for the chosen document's header, null when nobody wants it.
  // Fills the list; throws db::Error when the index cannot be read.
  TfmQORLA02s(const ScreenContext& ctx, uint8_t* header, QWidget* parent = nullptr);
  ~TfmQORLA02s() override;

  // Rereads the index into the work file and reloads the grid with `current` current when listed.
  void FillIndex(const std::optional<IndexEntry>& current);
  // The document of the grid's current row.
  std::optional<IndexEntry> chosen() const;
  // The interval the date fields show; an empty field bounds nothing.
  bool shownInInterval(const IndexEntry& entry) const;

 public slots:
  void aNewExecute() override;
  void aKorExecute() override;
  void aDelExecute() override;
  void aOkExecute() override;
  void aRefreshExecute() override;
  // Flips the processed mark of the chosen document.
  void UsrClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void firstShown() override;

 private:
  // What the grid shows of a document besides its index entry, read once per fill.
  struct Shown {
    std::string deptName;
    bool marked = false;
  };

  void SGSelectCell(int col, int row, bool& canSelect);
  void SGKeyDown(int& key, Qt::KeyboardModifiers shift);
  void formatRow(int row, unsigned char* record, int state);

  const Shown& shownOf(int32_t und);
  // FillIndex with a failure shown instead of thrown.
  void refill(const std::optional<IndexEntry>& current);
  void showAt(const std::optional<IndexEntry>& current);
  void intervalChanged();
  // Opens the document in the list screen and refills.
  void openDocument(IndexDocHeader header, bool existing);
  // The document carries the processed mark (its indexation applied) in the database now.
  bool applied(const IndexEntry& entry);
  // The settings of the document as they are in the database now, or a new document's defaults.
  IndexDocHeader headerOf(const IndexEntry& entry);

  std::unique_ptr<Ui::TfmQORLA02s> ui_;
  QPointer<StringGrid> grid_;  // set once the controls are made: the key preview sees events before
  ScreenContext ctx_;
  uint8_t* header_;
  fam::WorkFile file_;
  std::array<uint8_t, kIndexRecordSize> rec_{};
  std::unique_ptr<qz::RecordGrid> sg_;
  std::map<int32_t, Shown> shown_;  // UND -> what the grid shows, of the last fill
  std::set<int32_t> refused_;       // documents already named as not listable
  QAction* aMark;
};

}  // namespace qz::indexation
