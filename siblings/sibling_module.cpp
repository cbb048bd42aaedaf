/*
 * Carries out one command of a sibling module. runModule reads the command word from slot 1, finds
 * its Command and hands the slots to runCommand. runCommand reads the caller's current values from
 * the argument slots, loads the matching ChoiceList, and shows it with pick, starting on the row
 * of those values. It writes the chosen key and name back into the caller's memory. Failures of
 * the command itself become CallRefused texts shown in a message box, and the caller gets
 * kBadArguments; a cancelled choice gives kCancelled and leaves the caller's values untouched.
 */
#include "siblings/sibling_module.h"

#include <QApplication>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "common/handle_registry.h"
#include "common/module_protocol.h"
#include "data/tdm.h"
#include "messages/messages.h"
#include "siblings/choice_dialog.h"
#include "siblings/choice_list.h"
#include "text/win1251.h"

namespace qz::siblings {
namespace {

// Maps a command word to the title and the select (columns K and N, for DOL also RAZN and RAZK) of
// the code book it shows.
struct CodeBook {
  std::string_view word;
  const char* title;
  const char* sql;
};

// The one-argument code books (and "VID", which shares the kinds of activity).
constexpr CodeBook kCodeBooks[] = {
    {"FIN", "Источники финансирования", "select K, N from OTZFIN order by K"},
    {"KAT", "Категории", "select K, N from ZPKAT order by K"},
    {"VID", "Виды деятельности", "select K, N from OTZVD order by K"},
    {"VDO", "Виды деятельности", "select K, N from OTZVD order by K"},
    {"TRS", "Тарифные сетки", "select NN as K, max(NM) as N from OTZITRS group by NN order by NN"},
    {"DOL", "Должности",
     "select k.D as K, k.N, d.RAZN, d.RAZK from ZPKD k left join OTZDIAP d on d.DOL = k.D order by k.D"},
    {"ZVUPR", "Звенья управления", "select K, N from OTZZU order by K"},
    {"PRDL", "Примечания к должности для отпуска по уходу", "select KOD as K, N from OTZPRDL order by KOD"},
    {"UT", "Условия труда", "select K, N from OTZUT order by K"},
    {"RR", "Режимы работы", "select K, N from OTZRR order by K"},
    {"TILMA140L", "Тарифные сетки", "select K, N from OTZTS order by K"},
    {"TILMA190L", "Стационарные рабочие места", "select MST as K, N from OTZMSTN order by MST"},
};

// Linear search over kCodeBooks, where the first entry with the word wins; a word with no entry is
// refused with its text in the message.
const CodeBook& codeBook(std::string_view word) {
  for (const CodeBook& b : kCodeBooks) {
    if (b.word == word) return b;
  }
  throw CallRefused("Нет справочника для команды " + std::string(word));
}

template <typename T>
T* pointer(intptr_t slot) {
  // A zero slot is refused before any dereference; any other value is taken as an address in the
  // caller's memory.
  if (slot == 0) throw CallRefused("Не задан адрес параметра");
  return reinterpret_cast<T*>(slot);
}

// A zero-terminated Windows-1251 text of an argument slot; 0 gives an empty text.
std::string argumentText(intptr_t slot) {
  // An absent text argument is read as empty, so the loaders decide whether an empty name is
  // acceptable.
  if (slot == 0) return {};
  const char* p = reinterpret_cast<const char*>(slot);
  // strnlen reads at most kMaxArgumentText + 1 bytes, so a text of exactly the limit is accepted
  // and anything longer is refused without scanning further.
  const std::size_t n = strnlen(p, kMaxArgumentText + 1);
  if (n > kMaxArgumentText) throw CallRefused("Слишком длинный текстовый параметр");
  return std::string(p, n);
}

// Converts first so the limit counts Windows-1251 bytes. The buffer is zero-filled and at most
// size - 1 bytes are copied, so the last byte stays a terminator: with size 41, a 50-byte name
// keeps its first 40 bytes.
void putName(char* out, std::size_t size, const QString& name) {
  const std::string cp = text::utf8ToWin1251(name.toStdString());
  std::memset(out, 0, size);
  std::memcpy(out, cp.data(), std::min(cp.size(), size - 1));
}

Connection& payroll(compark* host) {
  // A null host, a host without a data module, or a closed connection all end in the same refusal.
  Tdm* dm = host ? host->dataModule() : nullptr;
  if (!dm || !dm->ADOConnection.connected()) throw CallRefused("Нет соединения с базой данных");
  return dm->ADOConnection;
}

// Shows the list and returns the chosen row, or nothing when the user cancelled.
std::optional<ChoiceRow> pick(const ChoiceList& list, const std::vector<int64_t>& start) {
  // The chooser needs a widget application; under a plain QCoreApplication the call is refused
  // instead of creating a dialog.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw CallRefused("Выбор из справочника недоступен без окна программы");
  // The dialog is parented to the active modal widget when there is one, otherwise to the active
  // window, and may be unparented when neither exists.
  QWidget* parent = QApplication::activeModalWidget();
  if (!parent) parent = QApplication::activeWindow();
  // list.find gives -1 when no row has the caller's current key, and the dialog then starts on its
  // first row.
  ChoiceDialog dialog(list, list.find(start), parent);
  // Both a cancel and an accepted dialog without a chosen row count as no choice.
  if (dialog.exec() != QDialog::Accepted || dialog.chosen() < 0) return std::nullopt;
  return list.rows[static_cast<std::size_t>(dialog.chosen())];
}

// Narrows a key to the 32-bit fields of the caller's blocks.
int32_t code32(int64_t v) {
  return static_cast<int32_t>(v);
}

// Slot 2 onward hold the command's arguments; runModule has already checked that at least 2 +
// argumentCount slots exist.
int runCommand(const Command& cmd, compark* host, intptr_t* args) {
  switch (cmd.arguments) {
    case Arguments::Choice: {
      auto* out = pointer<CodeChoice>(args[2]);
      const CodeBook& book = codeBook(cmd.word);
      // The caller's current code is the start key, so the dialog opens on the row already chosen.
      const auto row = pick(loadCodeBook(payroll(host), QString::fromUtf8(book.title), book.sql), {out->code});
      if (!row) return kCancelled;
      out->code = code32(row->key[0]);
      putName(out->name, sizeof out->name, row->name);
      return kChosen;
    }
    case Arguments::CodeAndName: {
      auto* code = pointer<int32_t>(args[2]);
      auto* name = pointer<char>(args[3]);
      const CodeBook& book = codeBook(cmd.word);
      const auto row = pick(loadCodeBook(payroll(host), QString::fromUtf8(book.title), book.sql), {*code});
      if (!row) return kCancelled;
      *code = code32(row->key[0]);
      putName(name, kNameSize, row->name);
      return kChosen;
    }
    case Arguments::KpnCodeAndName:
    case Arguments::KpnCodeAndPerson: {
      auto* code = pointer<int32_t>(args[2]);
      const bool person = cmd.arguments == Arguments::KpnCodeAndPerson;
      // In the person form, the name buffer lies inside the KpnPerson block, whose tn also
      // receives the chosen employee number.
      char* name = person ? pointer<KpnPerson>(args[3])->name : pointer<char>(args[3]);
      const auto row = pick(loadOrganisation(payroll(host)), {*code});
      if (!row) return kCancelled;
      *code = code32(row->key[0]);
      putName(name, kKpnNameSize, row->name);
      // The same slot as above, already checked to be nonzero; key[1] is the TN, 0 for a
      // department.
      if (person) reinterpret_cast<KpnPerson*>(args[3])->tn = code32(row->key[1]);
      return kChosen;
    }
    case Arguments::CostCodes: {
      // The table name is passed on unchecked here; loadCostCodes checks it and upper-cases it.
      const std::string table = argumentText(args[2]);
      auto* out = pointer<CostCodes>(args[3]);
      const auto row = pick(loadCostCodes(payroll(host), table), {out->cotz, out->kpvz, out->chz, out->vzz});
      if (!row) return kCancelled;
      out->cotz = code32(row->key[0]);
      out->kpvz = code32(row->key[1]);
      out->chz = code32(row->key[2]);
      out->vzz = code32(row->key[3]);
      putName(out->name, sizeof out->name, row->name);
      return kChosen;
    }
    case Arguments::AnyTable: {
      const std::string codeField = argumentText(args[2]);
      const std::string nameField = argumentText(args[3]);
      const std::string table = argumentText(args[4]);
      // The title arrives in Windows-1251 and is converted for Qt; slot 5 is not read by this
      // command.
      const QString title = QString::fromStdString(text::win1251ToUtf8(argumentText(args[6])));
      auto* out = pointer<CodeChoice>(args[7]);
      const auto row = pick(loadAnyTable(payroll(host), codeField, nameField, table, title), {out->code});
      if (!row) return kCancelled;
      out->code = code32(row->key[0]);
      putName(out->name, sizeof out->name, row->name);
      return kChosen;
    }
    case Arguments::Allowance: {
      auto* out = pointer<AllowanceChoice>(args[2]);
      const auto row = pick(loadAllowances(payroll(host)), {out->kod, out->knu});
      if (!row) return kCancelled;
      out->kod = code32(row->key[0]);
      out->knu = code32(row->key[1]);
      putName(out->name, sizeof out->name, row->name);
      return kChosen;
    }
    case Arguments::StaffingType: {
      auto* block = pointer<uint8_t>(args[2]);
      // The current type is the first byte of the block, and the keys of staffingTypes are 0 to 2.
      const auto row = pick(staffingTypes(), {block[0]});
      if (!row) return kCancelled;
      block[0] = static_cast<uint8_t>(row->key[0]);
      return kChosen;
    }
  }
  // Reached only for an arguments kind the switch does not list.
  return kBadArguments;
}

}  // namespace

int runModule(std::string_view module, compark* host, int32_t slotCount, intptr_t* args) {
  const std::string name(module);
  try {
    // Slots 0 and 1 must exist, because slot 1 carries the command word.
    if (!args || slotCount < 2) throw CallRefused("Не задана команда");
    const std::string word = argumentText(args[1]);
    // The version word is answered before the command lookup, so it needs no table entry and no
    // further slots.
    if (word == kVersionWord) return kModuleVersion;
    const Command* cmd = findCommand(module, word);
    if (!cmd) {
      // The word is shown converted from Windows-1251 so the message box displays it readably.
      ShowBox(1, nullptr, "Модуль " + name + ": неизвестная команда \"" + text::win1251ToUtf8(word) + "\"");
      return kBadArguments;
    }
    // The slot count is checked before runCommand reads any argument slot.
    if (slotCount < 2 + cmd->argumentCount) throw CallRefused("Не хватает параметров команды " + word);
    try {
      return runCommand(*cmd, host, args);
    } catch (const CallRefused& e) {
      // Prefixes the module and the word, for example "TILMA TILMA20L: " followed by the loader's
      // text.
      throw CallRefused(name + " " + word + ": " + e.what());
    } catch (const std::exception& e) {
      // Any other exception, such as a database error while reading, gets a generic text followed
      // by its own what().
      throw CallRefused(name + " " + word + ": ошибка чтения справочника\n" + e.what());
    }
  } catch (const CallRefused& e) { ShowBox(1, nullptr, e.what()); } catch (...) {
    // Anything not derived from std::exception still ends in a message and kBadArguments.
    ShowBox(1, nullptr, "Модуль " + name + ": непредвиденная ошибка");
  }
  return kBadArguments;
}

}  // namespace qz::siblings
