#pragma once
// The call contract between the host, this module and the host's sibling modules NORVA,
// TILMA and PAVEX: the interface version, the command block, the screen blocks, and for
// every sibling command word what its slots carry and what comes back.
//
// Every module exports `_main_dll` (MainDll below). The command block is an array of
// pointer-sized slots: slot 0 the module's path, slot 1 the command word (zero-terminated),
// slots 2 ... the command's arguments, unused slots 0. The count passed with the block must
// cover the command's slots. The version question is a block of two slots that both point
// to kVersionWord; the answer is kModuleVersion.
//
// Sibling results: kChosen (1) when the user picked a row, the picked values written back;
// kCancelled (0) when the user closed the list, nothing written; kBadArguments (-1) for a
// missing pointer, a bad or unknown table or field name, no database or no GUI, with a
// Russian message shown.
//
// Texts crossing the block are Windows-1251, one byte per character, zero-terminated.
// Names written back are cut to the buffer's size less one and the whole buffer is
// zero-filled first, so a buffer is never overrun and always terminated.
//
// The chooser starts on the row of the code given in (the first row when it is 0 or not
// found).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz {

class compark;

// The entry every module exports as "_main_dll".
using MainDll = int (*)(compark* host, int32_t slotCount, intptr_t* commandBlock);
inline constexpr char kEntryName[] = "_main_dll";

// The interface version shared by the host and all its modules, and the word that asks it.
inline constexpr int kModuleVersion = 61145;
inline constexpr char kVersionWord[] = "CTRLVERDLL";

// The command block of a sibling call: slot 0 the path (a buffer of kPathBufferSize), slot 1
// the command word (kCommandBufferSize), then at most kMaxArguments arguments.
inline constexpr std::size_t kCommandSlots = 12;
inline constexpr std::size_t kMaxArguments = 10;
inline constexpr std::size_t kPathBufferSize = 300;
inline constexpr std::size_t kCommandBufferSize = 80;

// Screen blocks the entry builds or receives: the packed position record of the staffing
// table, the chosen-row record of the arrangement, and the indexation's header buffer.
inline constexpr std::size_t kStaffingBlockSize = 150;
inline constexpr std::size_t kArrangementBlockSize = 427;
inline constexpr std::size_t kIndexHeaderBufferSize = 4096;

}  // namespace qz

namespace qz::siblings {

inline constexpr int kChosen = 1;
inline constexpr int kCancelled = 0;
inline constexpr int kBadArguments = -1;

// Name buffers: kNameSize for code-book names (100 characters), kKpnNameSize for the names
// of the organisation tree (40 characters, as the host block's department name).
inline constexpr std::size_t kNameSize = 101;
inline constexpr std::size_t kKpnNameSize = 41;
// Longest text read from an argument slot (identifiers, titles, the command word).
inline constexpr std::size_t kMaxArgumentText = 80;

// One code and its name: the argument of the one-argument code books and of "SPRANY".
struct CodeChoice {
  int32_t code;          // in: starting code, out: chosen code
  char name[kNameSize];  // out: chosen name
};

// Second argument of "KPN2": what the arrangement keeps of the chosen node.
struct KpnPerson {
  int32_t tn;               // out: personnel number, 0 for a department
  char name[kKpnNameSize];  // out: SNAME
};

// Argument of "TILMA20L": an allowance type of the allowance dictionary.
struct AllowanceChoice {
  int32_t kod;           // in/out: KOD
  int32_t knu;           // in/out: KNU
  char name[kNameSize];  // out: N
};

// Second argument of "SPRKBU": the four cost-allocation numbers "ЦО/ПДР/ЦЕХ/ВИД".
struct CostCodes {
  int32_t cotz;          // in/out: COTZ
  int32_t kpvz;          // in/out: KPVZ
  int32_t chz;           // in/out: CHZ
  int32_t vzz;           // in/out: VZZ
  char name[kNameSize];  // out: N of the chosen row
};

// Argument of "PAVEX11L": an 8-byte block, byte 0 the staffing list type
// (0 general, 1 specialists, 2 workers); the other bytes are left alone.
inline constexpr std::size_t kStaffingTypeBlockSize = 8;

static_assert(offsetof(CodeChoice, name) == 4 && sizeof(CodeChoice) == 108);
static_assert(offsetof(KpnPerson, name) == 4 && sizeof(KpnPerson) == 48);
static_assert(offsetof(AllowanceChoice, name) == 8 && sizeof(AllowanceChoice) == 112);
static_assert(offsetof(CostCodes, name) == 16 && sizeof(CostCodes) == 120);

// How a command's argument slots are laid out.
enum class Arguments {
  // slot 2: CodeChoice*.
  Choice,
  // slot 2: int32_t* code (in/out); slot 3: char[kNameSize] name (out).
  CodeAndName,
  // slot 2: int32_t* node code KP (in/out); slot 3: char[kKpnNameSize] SNAME (out).
  KpnCodeAndName,
  // slot 2: int32_t* node code KP (in/out); slot 3: KpnPerson* (out).
  KpnCodeAndPerson,
  // slot 2: table name (text); slot 3: CostCodes* (in/out). The table needs the columns
  // N, COTZ, KPVZ, CHZ and VZZ.
  CostCodes,
  // slot 2: code field, slot 3: name field, slot 4: table (texts, plain identifiers of the
  // payroll database; the code field an integer column); slot 5: reserved, 0; slot 6: the
  // list's title (text, may be 0); slot 7: CodeChoice* (in/out).
  AnyTable,
  // slot 2: AllowanceChoice* (in/out).
  Allowance,
  // slot 2: uint8_t[kStaffingTypeBlockSize] (byte 0 in/out).
  StaffingType,
};

struct Command {
  std::string_view module;  // file name prefix of the library
  std::string_view word;
  int argumentCount;  // slots after the command word
  Arguments arguments;
  std::string_view source;  // what the list shows
};

// The command table. Every calling screen passes its arguments as given here.
inline constexpr Command kCommands[] = {
    // Organisation tree OTZKPN: departments (TN = 0) with their employees under OWNER.
    {"NORVA", "KPN", 2, Arguments::KpnCodeAndName, "OTZKPN"},
    {"NORVA", "KPN2", 2, Arguments::KpnCodeAndPerson, "OTZKPN"},
    {"NORVA", "FIN", 1, Arguments::Choice, "OTZFIN"},          // sources of financing
    {"NORVA", "KAT", 1, Arguments::Choice, "ZPKAT"},           // categories
    {"NORVA", "VID", 2, Arguments::CodeAndName, "OTZVD"},      // kinds of activity
    {"NORVA", "SPRKBU", 2, Arguments::CostCodes, "ZPCOT"},     // cost-allocation codes of the named table
    {"NORVA", "SPRANY", 6, Arguments::AnyTable, ""},           // any code book, e.g. "K", "N", "ZPKOP"
    {"TILMA", "TRS", 1, Arguments::Choice, "OTZITRS"},         // tariff grids by NN, named NM
    {"TILMA", "VDO", 1, Arguments::Choice, "OTZVD"},           // kinds of activity
    {"TILMA", "DOL", 1, Arguments::Choice, "ZPKD"},            // positions, with the grades of OTZDIAP
    {"TILMA", "ZVUPR", 1, Arguments::Choice, "OTZZU"},         // management links
    {"TILMA", "PRDL", 1, Arguments::Choice, "OTZPRDL"},        // notes for parental leave, code KOD
    {"TILMA", "UT", 1, Arguments::Choice, "OTZUT"},            // working conditions
    {"TILMA", "RR", 1, Arguments::Choice, "OTZRR"},            // work schedules
    {"TILMA", "TILMA20L", 1, Arguments::Allowance, "ZPKNUS"},  // allowance types KOD/KNU
    {"TILMA", "TILMA140L", 1, Arguments::Choice, "OTZTS"},     // tariff grids of a position
    {"TILMA", "TILMA190L", 1, Arguments::Choice, "OTZMSTN"},   // stationary workplaces, code MST
    {"PAVEX", "PAVEX11L", 1, Arguments::StaffingType, ""},     // staffing list types 0, 1, 2
};

// The entry of a module's command word, or null.
constexpr const Command* findCommand(std::string_view module, std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.module == module && c.word == word) return &c;
  }
  return nullptr;
}

}  // namespace qz::siblings
