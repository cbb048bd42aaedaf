/*
 * Builds a preview of an indexation document and hands it to deliverView as a workbook sheet. The
 * number and the workbook argument are checked first. The document is then read in a transaction
 * that writes nothing. A processed document or a missing one ends the command with a
 * CommandRefusal.
 */
#include <QString>

#include "arrangement/arrangement_indexation.h"
#include "common/day_numbers.h"
#include "data/unit_of_work.h"
#include "host/host_session.h"
#include "host/view_commands.h"
#include "indexation/document_store.h"
#include "indexation/index_preview.h"

namespace qz::hostapp {

int previewIndexationCommand(HostSession& session, const QString& und, const QString& xlsx) {
  return runViewCommand([&] {
    bool ok = false;
    // Surrounding spaces are trimmed, so " 12 " is accepted, while empty or non-numeric text
    // leaves ok false. Zero and negative numbers are refused as well.
    const int32_t number = und.trimmed().toInt(&ok);
    if (!ok || number <= 0)
      throw CommandRefusal("Номер документа индексации должен быть целым числом больше нуля: \"" + und.toStdString() +
                           "\".");
    const QString file = workbookArgument(xlsx);
    const db::Date actual = qz::dateOfTDateTime(session.block().actualDate);
    // Read and controlled in one transaction that writes nothing.
    const auto preview = readIn(session.dm().ADOConnection, [&](db::Attachment& att, db::Transaction& tx) {
      // As on the list screen: a processed document has nothing left to apply.
      if (const auto header = indexation::readHeader(att, tx, number); header && header->flzotz != 0)
        throw CommandRefusal("Документ индексации UND=" + std::to_string(number) +
                             " уже обработан: предварительный расчёт не выполняется.");
      // The enterprise's variant picks which preview is built: the one on the arrangement, or the
      // one from the stored document using the staffing groups.
      return indexation::arrangementVariant(att, tx)
                 ? arrangement::previewOnArrangement(att, tx, number, actual)
                 : indexation::previewStoredDocument(att, tx, number, actual, indexation::staffingGroups);
    });
    // An empty result means no document of that number was found.
    if (!preview) throw CommandRefusal("Документ индексации UND=" + std::to_string(number) + " не найден.");
    deliverView(indexation::previewTable(*preview), file, indexation::kPreviewSheet);
  });
}

}  // namespace qz::hostapp
