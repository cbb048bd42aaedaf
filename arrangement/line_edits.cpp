/*
 * Carries out the writes of the arrangement screen and its short dialog, each as one unit of work
 * on the payroll connection. A typical save checks the dialog's values before opening the unit.
 * Inside the unit it locks the row with lockRow, compares it with the copy the dialog showed, and
 * throws a Failure through refuse on any breach, so nothing after that point runs. The row is then
 * written back through the line_store helpers. Deletes and adds return a key for the screen to
 * land on, found with latestHeaderKey among the rows that remain.
 */
#include "arrangement/line_edits.h"

#include <string>
#include <utility>

#include "arrangement/order_journal.h"
#include "arrangement/reference_store.h"
#include "data/connection.h"
#include "data/number_draw.h"
#include "staffing/allowance_store.h"

namespace qz::arrangement {

namespace {

// writeUnit passes this text as the unit's heading and looks for it again on a failure to decide
// whether to fold the reason into the message.
constexpr char kWriteFailed[] = "Ошибка записи : ";
constexpr char kAbolitionFailed[] = "Ошибка удаления упразнения должности";
constexpr char kVacancyFailed[] = "Ошибка удаления вакансии";
constexpr char kNoLine[] = "Строка расстановки не найдена: примечание не записано";

// The arrival on a position: below 100, so that the arrangement counts its rate as occupied.
constexpr int32_t kArrival = 21;
// The KTPD of every row addRows writes; the list filter shows KTPD 1 when main positions are asked
// for.
constexpr int32_t kMainPosition = 1;

// A unit of work of the short dialogs: their failures have always read "Ошибка записи : " with the
// reason on the same line.
template <class Work>
auto writeUnit(Connection& payroll, Work&& work) {
  // Only a failure that carries this unit's heading is rewritten; any other failure, such as a
  // refusal thrown with its own text, passes up unchanged.
  try {
    return unitOfWork(payroll, kWriteFailed, std::forward<Work>(work));
  } catch (const Failure& f) {
    if (f.heading() != kWriteFailed) throw;
    // The reason is joined to the heading so the dialog shows one line, and the table of the
    // original failure is kept.
    throw Failure(kWriteFailed + f.reason(), f.table());
  }
}

// Used for every refusal inside a unit, so the unit stops at the check and none of its writes is
// kept.
[[noreturn]] void refuse(const char* why) {
  throw Failure(why);
}

void checkDate(const std::optional<db::Date>& date) {
  // A blank date passes here; whether a date is required is decided by the caller.
  if (date && kLastEntryDate < *date) refuse(kDateTooLate);
}

// The latest header row of a position (KD, NKD > 0) or of a department (KD = NKD = 0); a key of
// the department alone when there is none.
ArrangementKey latestHeaderKey(db::Attachment& att, db::Transaction& tx, int32_t owner, int32_t kd, int32_t nkd) {
  if (const auto header = latestHeader(att, tx, owner, kd, nkd)) return header->key;
  // Only OWNER is set. A KD left unset is how deleteLevel tells "no position header left" from a
  // real header.
  ArrangementKey department;
  department.owner = owner;
  return department;
}

}  // namespace

// The department test comes first, so OWNER 0, or KD = NKD = 0, gives level 0 whatever KP holds.
// For example, {owner 5, kd 0, nkd 0, kp 7} is level 0, {owner 5, kd 3, kp 0} is level 1, and
// {owner 5, kd 3, kp 7} is level 2.
int rowLevel(const ArrangementKey& key) {
  if (key.owner == 0 || (key.kd == 0 && key.nkd == 0)) return 0;
  return key.kp != 0 ? 2 : 1;
}

// The received key's level picks what is removed, and each branch returns the key the screen
// should move to once the rows are gone.
ArrangementKey deleteLevel(Connection& payroll, const ArrangementKey& received) {
  if (received.owner == 0) refuse("Не выбрано подразделение, удалить нельзя");
  return writeUnit(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    const int level = rowLevel(received);
    if (level == 0) {
      std::vector<int32_t> departments{received.owner};
      // The owner is already first in the list, and KP 0 is skipped, so no department's rows are
      // deleted twice.
      for (int32_t kp : departmentsBelow(att, tx, received.owner))
        if (kp != received.owner && kp != 0) departments.push_back(kp);
      for (int32_t kp : departments) deleteDepartmentRows(att, tx, kp);
      const int32_t up = parentDepartment(att, tx, received.owner);
      // The parent's latest department header is returned. A department with no parent, or one
      // listed as its own parent, returns an empty key.
      return up != 0 && up != received.owner ? latestHeaderKey(att, tx, up, 0, 0) : ArrangementKey{};
    }
    if (level == 1) {
      // Checked before any delete, so a position with employee history keeps all its rows.
      if (employeeRowCount(att, tx, received.owner, received.kd, received.nkd) > 0)
        refuse("По должности есть движение сотрудников, удалить нельзя");
      deletePositionRows(att, tx, received.owner, received.kd, received.nkd);
      return latestHeaderKey(att, tx, received.owner, 0, 0);
    }
    deleteLineRows(att, tx, received.owner, received.kd, received.nkd, received.kp);
    const ArrangementKey header = latestHeaderKey(att, tx, received.owner, received.kd, received.nkd);
    // A KD of 0 means no header of the position survived, so the department's latest header is
    // returned instead.
    return header.kd != 0 ? header : latestHeaderKey(att, tx, received.owner, 0, 0);
  });
}

ArrangementKey abolishRow(Connection& payroll, const ArrangementKey& received, std::optional<db::Date> dtok,
                          const std::optional<ArrangementRow>& shown) {
  // DTOK is required here, unlike in editRow, where a blank DTOK leaves the row open.
  if (!dtok) refuse("Не указана дата упразднения");
  checkDate(dtok);
  return writeUnit(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    std::optional<ArrangementRow> row = lockRow(att, tx, received);
    if (!row) refuse("Запись не найдена");
    // Any column that differs from the dialog's copy refuses, not just the dates.
    if (shown && *row != *shown) refuse(kChangedMeanwhile);
    if (!row->isOpen()) refuse("Запись уже закрыта, упразднить нельзя");
    // Equal dates pass, so a row may be abolished on its own DTO.
    if (*dtok < row->dto) refuse("Дата упразднения раньше даты записи");
    // Closed by no other row: nothing for a cancellation to find, and no abolition row.
    row->dtok = dtok;
    // The row is found by the received key. A count other than 1 means that key no longer matches
    // a row.
    if (updateRow(att, tx, received, *row) != 1) refuse("Запись не найдена");
    return received;
  });
}

ArrangementKey editRow(Connection& payroll, const ArrangementKey& received, const DialogValues& values,
                       bool dtokChanged, const std::optional<ArrangementRow>& shown) {
  // Only a changed DTOK is checked against kLastEntryDate; an unchanged one is kept as stored.
  if (!values.date) refuse("Не указана дата изменения");
  checkDate(values.date);
  if (dtokChanged) checkDate(values.dtok);
  return writeUnit(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    std::optional<ArrangementRow> row = lockRow(att, tx, received);
    if (!row) refuse("Запись не найдена");
    if (shown && *row != *shown) refuse(kChangedMeanwhile);
    const db::Date dto = *values.date;
    const std::optional<db::Date> dtok = dtokChanged ? values.dtok : row->dtok;
    if (dtok && *dtok < dto) refuse("Дата упразднения раньше даты изменения");
    // Date changes are refused when the row is in a closing link either way. Either another row
    // closed it (KTDK or UNSDK set), or it closes others, where rowsClosedBy counts rows whose
    // DTOK, KTDK and UNSDK equal this row's DTO, KTD and UNSD.
    if (dto != row->dto || dtok != row->dtok) {
      // Cancelling an abolition finds the rows to reopen by these dates.
      if (row->ktdk || row->unsdk) refuse("Запись закрыта другой записью расстановки, её даты изменить нельзя");
      if (rowsClosedBy(att, tx, row->key()) > 0)
        refuse("Запись закрывает другие записи расстановки, её даты изменить нельзя");
    }
    // A row moved stays between the line's rows around it.
    if (dto != row->dto)
      if (const auto fault = dateChainFault(dateChain(att, tx, row->owner, row->kd, row->nkd, row->dto, row->kp), dto))
        throw Failure(*fault);
    // The key before the change is kept: the update finds the row by `received`, and the
    // allowances are moved away from this old key.
    const ArrangementKey old = row->key();
    row->dto = dto;
    row->dtok = dtok;
    // A position header takes the dialog's position rate and salary, and an employee row takes the
    // employee ones. A department row keeps its STV and OKL and also its KAT and OPL.
    if (row->isPositionHeader()) {
      row->stv = values.positionStv;
      row->okl = values.positionOkl;
    } else if (row->isOccupation()) {
      row->stv = values.employeeStv;
      row->okl = values.employeeOkl;
    }
    if (!row->isDepartment()) {
      row->kat = values.kat;
      row->opl = values.opl;
    }
    // The row is written with its new DTO under the old key, so a date change rewrites part of the
    // row's own key.
    if (updateRow(att, tx, received, *row) != 1) refuse("Запись не найдена");
    // The allowances of an employee row are keyed by its DTO.
    if (row->isOccupation() && dto != old.dto) staffing::moveLineAllowances(att, tx, allowanceKeyOf(old), dto);
    return row->key();
  });
}

// NKD is not compared: choosing the received position's KD in its own department does not add a
// position. For example, with received {owner 5, kd 3}, department 5 and position 3 give false,
// while department 6 and position 3 give true.
bool addsPosition(const EditRequest& request, const DialogValues& values) {
  return values.position > 0 && (values.position != request.key.kd || values.department != request.key.owner);
}

bool addsEmployee(const EditRequest& request, const DialogValues& values) {
  // The same employee counts as a new arrival when a new position is added, because he is then
  // placed on another line.
  return values.employee > 0 && (values.employee != request.key.kp || addsPosition(request, values));
}

std::optional<NewRowsFault> newRowsFault(const EditRequest& request, const DialogValues& values) {
  // The checks run in this order, and the first one that fails decides which field the dialog
  // marks.
  if (request.listType <= 0) return NewRowsFault{NewRowsFault::None, "Ошибка не указан тип штатного расписания"};
  if (values.department == 0) return NewRowsFault{NewRowsFault::Department, "Не указано подразделение"};
  if (!values.date) return NewRowsFault{NewRowsFault::Date, "Не указана дата изменения"};
  if (kLastEntryDate < *values.date) return NewRowsFault{NewRowsFault::Date, kDateTooLate};
  // The employee comes on the chosen position or on the received one of the same department.
  const bool onPosition =
      addsPosition(request, values) || (request.key.kd > 0 && values.department == request.key.owner);
  if (addsEmployee(request, values) && !onPosition) return NewRowsFault{NewRowsFault::Position, "Не указана должность"};
  return std::nullopt;
}

ArrangementKey addRows(Connection& payroll, const EditRequest& request, const DialogValues& values) {
  // The same checks the dialog runs, repeated so that no caller can skip them.
  if (const auto fault = newRowsFault(request, values)) throw Failure(fault->text);
  const bool newPosition = addsPosition(request, values);
  int32_t kd = 0, nkd = 0;
  // The line is settled before the unit opens. A new position gets its NKD drawn inside the unit,
  // and the received position is reused when it is in the chosen department. Otherwise KD and NKD
  // stay 0, and only department headers are written.
  if (newPosition) {
    kd = values.position;
  } else if (request.key.kd > 0 && values.department == request.key.owner) {
    kd = request.key.kd;
    nkd = request.key.nkd;
  }
  const bool newEmployee = addsEmployee(request, values);
  const auto add = [&](db::Attachment& att, db::Transaction& tx) {
    const db::Date date = *values.date;
    // Headers are written first, so the position and arrival rows below always have a headed
    // department chain. The call also takes the numbering turn of each department that lacks a
    // header.
    writeDepartmentHeaders(att, tx, values.department, date, {request.listType, true});
    ArrangementRow row;
    row.owner = values.department;
    row.kd = kd;
    row.dto = date;
    row.ktht = request.listType;
    row.ktpd = kMainPosition;
    row.kat = values.kat;
    row.opl = values.opl;
    // This is what is returned when only headers were written.
    ArrangementKey saved = latestHeaderKey(att, tx, values.department, 0, 0);
    int32_t lineNkd = nkd;
    if (newPosition) {
      // nextNkd takes the department's numbering turn before reading the highest NKD, so two users
      // adding the same KD get different numbers.
      lineNkd = nextNkd(att, tx, values.department, kd);
      row.nkd = lineNkd;
      row.ktd = ktdNewPosition;
      row.unsd = newOrderLine(att, tx);
      row.stv = values.positionStv;
      row.okl = values.positionOkl;
      insertDrawn([&] { insertRow(att, tx, row); }, kNkdTaken);
      saved = row.key();
    }
    if (newEmployee) {
      // The same row object is reused, so DTO, KTHT, KTPD, KAT and OPL carry over from the
      // position row. KTD, UNSD, STV and OKL are overwritten.
      row.nkd = lineNkd;
      row.kp = values.employee;
      row.ktd = kArrival;
      row.unsd = newOrderLine(att, tx);
      row.stv = values.employeeStv;
      row.okl = values.employeeOkl;
      insertRow(att, tx, row);
      saved = row.key();
    }
    return saved;
  };
  try {
    // A NumberTaken that redrawing lets out becomes a write failure on OTZKPN, the table whose
    // department row lockDepartmentLines locks.
    return redrawing([&] { return writeUnit(payroll, add); });
  } catch (const NumberTaken& e) { throw Failure(kWriteFailed + std::string(e.what()), "OTZKPN"); }
}

ReceivedRow readReceivedRow(db::Attachment& att, db::Transaction& tx, const ArrangementKey& key) {
  ReceivedRow received;
  // OWNER 0 reads no row, and its rates stay 0.
  if (key.owner != 0) received.row = readRow(att, tx, key);
  const auto& row = received.row;
  if (row && row->isPositionHeader()) {
    received.positionStv = row->stv;
    received.positionOkl = row->okl;
  } else if (key.kd != 0 || key.nkd != 0) {
    if (const auto header = latestHeader(att, tx, key.owner, key.kd, key.nkd)) {
      received.positionStv = header->stv;
      received.positionOkl = header->okl;
    }
  }
  return received;
}

int writeDepartmentHeaders(db::Attachment& att, db::Transaction& tx, int32_t owner, db::Date changeDate,
                           const DepartmentHeaderStyle& style) {
  // Another user's unit may be writing the same headers (adding under a sibling department, say):
  // the turn of each department still without one is taken, top-down, and the chain read again
  // once they are held, so that a header written meanwhile is found instead of written twice.
  std::vector<ChainDepartment> chain = departmentChain(att, tx, owner);
  bool locked = false;
  // The chain runs from the department up to its ancestors, so the reverse walk takes the turns
  // from the top down.
  for (auto d = chain.rbegin(); d != chain.rend(); ++d) {
    if (d->hasHeader) continue;
    lockDepartmentLines(att, tx, d->kp);
    locked = true;
  }
  // The chain is read again only when a turn was taken, because a header written by another user
  // in the meantime would otherwise be written again.
  if (locked) chain = departmentChain(att, tx, owner);
  int written = 0;
  int32_t unsd = 0;
  for (const ChainDepartment& d : chain) {
    if (d.hasHeader) continue;
    if (unsd == 0) unsd = newOrderLine(att, tx);
    ArrangementRow header;
    header.owner = d.kp;
    // Each department's header gets its own date from that department's earliest row, so headers
    // of one call may carry different DTOs.
    header.dto = departmentHeaderDate(att, tx, d.kp, changeDate);
    header.ktd = ktdDepartment;
    header.unsd = unsd;
    header.ktht = style.ktht;
    if (style.nameAsComment) header.primd = d.name;
    insertRow(att, tx, header);
    ++written;
  }
  return written;
}

void cancelAbolition(Connection& payroll, const ArrangementKey& abolition) {
  // Only a KP 0 row with the abolition KTD of its level is accepted. Any other key is refused
  // before a unit is opened.
  const bool ofPosition = abolition.ktd == ktdPositionAbolished && abolition.kd > 0 && abolition.kp == 0;
  const bool ofDepartment = abolition.ktd == ktdDepartmentAbolished && abolition.kd == 0 && abolition.kp == 0;
  if (!ofPosition && !ofDepartment) throw Failure(kAbolitionFailed, "", "Запись не является упразднением");
  unitOfWork(payroll, kAbolitionFailed, [&](db::Attachment& att, db::Transaction& tx) {
    if (ofPosition) {
      // true limits the reopen to rows of the abolition's own position; false reopens matching
      // rows anywhere in the department.
      if (reopenClosedBy(att, tx, abolition, true) <= 0)
        throw Failure("Упразднение не закрывало ни одной записи должности. Отмена невозможна.");
      if (deleteRow(att, tx, abolition) != 1) throw Failure(kAbolitionFailed, "", "Запись упразднения не найдена");
      return;
    }
    // Counted over every row the abolition closed before its own row is decided on.
    const int64_t reopened = reopenClosedBy(att, tx, abolition, false);
    const int64_t changed = reopened > 0 ? deleteRow(att, tx, abolition) : reopenAsDepartmentHeader(att, tx, abolition);
    if (changed != 1) throw Failure(kAbolitionFailed, "", "Запись упразднения не найдена");
    // Runs after the abolition row is settled, and only for a department abolition, because
    // position abolitions return earlier.
    clearDepartmentAbolished(att, tx, abolition.owner);
  });
}

void deleteVacancy(Connection& payroll, int32_t owner, int32_t kd, int32_t nkd) {
  unitOfWork(payroll, kVacancyFailed, [&](db::Attachment& att, db::Transaction& tx) {
    // Any row of the position with a KTD other than 11, employee rows included, blocks the delete.
    if (movementsOtherThanNew(att, tx, owner, kd, nkd) > 0) throw Failure("По вакансии есть движение, удалить нельзя");
    markVacancyDeleted(att, tx, owner, kd, nkd);
  });
}

void renumberPositions(Connection& payroll, int32_t owner, const std::vector<PositionNumber>& numbers) {
  // All numbers go in one unit, so a failure on any position leaves every position's NN as it was.
  writeUnit(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    for (const PositionNumber& n : numbers) renumberPosition(att, tx, owner, n);
  });
}

std::optional<NoteFault> parentalLeaveNoteFault(const ParentalLeaveNote& note) {
  // Only PRPS 1 is checked; a note with any other PRPS passes whatever its dates. The order of the
  // checks decides which date field is marked.
  if (note.prps != 1) return std::nullopt;
  if (!note.start) return NoteFault{NoteFault::Start, "Не указана дата начала отпуска"};
  if (*note.start > kLastEntryDate) return NoteFault{NoteFault::Start, "Дата начала отпуска позже 31.12.2037"};
  if (note.end && *note.end > kLastEntryDate)
    return NoteFault{NoteFault::End, "Дата окончания отпуска позже 31.12.2037"};
  if (note.end && *note.end < *note.start)
    return NoteFault{NoteFault::End, "Дата окончания отпуска раньше даты начала"};
  return std::nullopt;
}

std::optional<ParentalLeaveNote> noteOf(const ArrangementRow& row) {
  if (row.kodpr == 0) return std::nullopt;
  // PRPS is normalised to 0 or 1, so writeParentalLeaveNote's comparison with the shown note sees
  // only the two values the dialog uses.
  return ParentalLeaveNote{row.kodpr, row.prps == 1 ? 1 : 0, row.dtps, row.fdpsk};
}

void writeParentalLeaveNote(Connection& payroll, const ArrangementKey& line,
                            const std::optional<ParentalLeaveNote>& note,
                            const std::optional<ParentalLeaveNote>& shown) {
  if (note)
    if (const auto fault = parentalLeaveNoteFault(*note)) throw Failure(fault->text);
  writeUnit(payroll, [&](db::Attachment& att, db::Transaction& tx) {
    const auto row = lockRow(att, tx, line);
    if (!row) refuse(kNoLine);
    // A note that appeared, disappeared, or differs in code, PRPS or either date since the dialog
    // read it refuses the write.
    if (noteOf(*row) != shown) refuse(kChangedMeanwhile);
    if (writeLineNote(att, tx, line, note) != 1) refuse(kNoLine);
  });
}

std::optional<LineNote> readLineNote(db::Attachment& att, db::Transaction& tx, const ArrangementKey& line) {
  const auto row = readRow(att, tx, line);
  if (!row) return std::nullopt;
  LineNote out;
  out.note = noteOf(*row);
  // A note code with no name reads as an empty name rather than as no note.
  if (out.note) out.name = noteName(att, tx, row->kodpr).value_or(std::string());
  return out;
}

}  // namespace qz::arrangement
