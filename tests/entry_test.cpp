// The command table of the entry, with recording screens in place of the real ones.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/handle_registry.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "db/error.h"
#include "entry/dispatcher.h"
#include "messages/messages.h"

namespace {

// Records one screen call: the screen's name, a copy of the block it got and the block's address,
// up to four small arguments in kind, a, b and c, the date, the htrMode it saw on entry, and the
// compark it was given.
struct Call {
  std::string screen;
  std::vector<uint8_t> block;  // what the screen saw in its block
  const uint8_t* blockPtr = nullptr;
  int kind = -1, a = -1, b = -1, c = -1;
  double date = 0;
  uint8_t htrModeSeen = 0;
  const qz::compark* hostSeen = nullptr;
};

// The screen entries are plain function pointers with no context of their own, so the record
// functions write to these globals, which SetUp resets.
std::vector<Call> calls;
int screenResult = 0;
// What a failing screen throws; empty for a screen that returns.
std::function<void()> screenFailure;

// The block is copied while the screen runs, so later changes by the entry do not alter what the
// test checks.
int recordStaffing(qz::compark& h, uint8_t* block, uint8_t kind, uint8_t access, uint8_t option) {
  calls.push_back({"staffing", std::vector<uint8_t>(block, block + qz::kStaffingBlockSize), block, kind, access, option,
                   -1, 0, h.htrMode, &h});
  h.htrMode = 7;  // a screen may change the mode; the entry must not keep it for HTOTZ
  if (screenFailure) screenFailure();
  return screenResult;
}

// The reserved argument is recorded in the kind field.
int recordIndex(qz::compark& h, uint8_t* header, int reserved) {
  calls.push_back({"index", {}, header, reserved, -1, -1, -1, 0, 0, &h});
  return screenResult;
}

int recordArchive(qz::compark& h) {
  calls.push_back({"archive", {}, nullptr, -1, -1, -1, -1, 0, 0, &h});
  return screenResult;
}

// The three small arguments are recorded as a, b and c.
int recordArrangement(qz::compark& h, uint8_t* block, uint8_t kind, uint8_t s1, uint8_t s2, uint8_t s3, double date) {
  calls.push_back({"arrangement", std::vector<uint8_t>(block, block + qz::kArrangementBlockSize), block, kind, s1, s2,
                   s3, date, 0, &h});
  h.workDate = 99999;  // the screen replaces the working date for its run
  if (screenFailure) screenFailure();
  return screenResult;
}

// The fixture puts the record functions into the process-wide screenEntries table and empties that
// table again after each test. The block is zeroed, then the data modules are registered in the
// registry and their handles are stored in dm and DMK.
class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    screenResult = 0;
    screenFailure = nullptr;
    auto& e = qz::screenEntries();
    e.RunStaffingTable = recordStaffing;
    e.RunIndexDocuments = recordIndex;
    e.RunArchiveTransfer = recordArchive;
    e.RunArrangement = recordArrangement;
    std::memset(&block_, 0, sizeof block_);
    block_.registry = &registry_;
    block_.dm = registry_.addDataModule(&dm_);
    block_.DMK = registry_.addPersonnelModule(&dmk_);
    // 0x12345 has bits above the low 16, so the tests can see the department cut to 0x2345 and
    // stored low byte first: 0x45, then 0x23.
    block_.deptCode = 0x12345;
    block_.workDate = 46357;  // 1 December 2026
    block_.htrMode = 1;
  }
  void TearDown() override { qz::screenEntries() = {}; }

  // Slot 0 is zero, slot 1 points to the command word, then the arguments follow; zeros pad the
  // list to seven slots, and the count passed is 7.
  int run(const char* word, std::vector<intptr_t> args = {}) {
    std::vector<intptr_t> slots = {0, reinterpret_cast<intptr_t>(word)};
    slots.insert(slots.end(), args.begin(), args.end());
    slots.resize(7, 0);
    return qz::dispatch(&block_, static_cast<int32_t>(slots.size()), slots.data());
  }

  qz::HandleRegistry registry_;
  qz::Tdm dm_;
  qz::TDMK dmk_;
  qz::compark block_;
};

TEST_F(EntryTest, VersionQuestionOpensNothing) {
  // The version word answers a fixed number and calls no screen.
  EXPECT_EQ(run("CTRLVERDLL"), 61145);
  EXPECT_TRUE(calls.empty());
}

TEST_F(EntryTest, WordsOutsideTheTableAnswerMinusOne) {
  // Words must match exactly and in upper case: the lowercase forms, other words, the empty word
  // and the shortened "QORLA01" all answer -1.
  for (const char* word : {"ctrlverdll", "qorla010", "UPDATE", "UPDATEZ", "CLOSEMONTH", "CLOSEMONTHZ", "", "QORLA01"}) {
    EXPECT_EQ(run(word), -1) << word;
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(EntryTest, StaffingWordsBuildTheirBlockAndKind) {
  struct Case {
    const char* word;
    int kind;
  };
  // The three words give kinds 3, 1 and 2 in that order; each of them passes 1 and 0 in a and b.
  for (const Case c : {Case{"QORLA010", 3}, Case{"QORLA011", 1}, Case{"QORLA012", 2}}) {
    calls.clear();
    screenResult = 5;
    EXPECT_EQ(run(c.word), 5) << c.word;
    ASSERT_EQ(calls.size(), 1u) << c.word;
    const Call& call = calls[0];
    EXPECT_EQ(call.kind, c.kind) << c.word;
    EXPECT_EQ(call.hostSeen, &block_);  // the screen works on the block of the call
    EXPECT_EQ(call.a, 1);
    EXPECT_EQ(call.b, 0);
    // Only the low 16 bits of the department reach the block; the rest is zero.
    EXPECT_EQ(call.block[0], 0x45);
    EXPECT_EQ(call.block[1], 0x23);
    EXPECT_TRUE(std::all_of(call.block.begin() + 2, call.block.end(), [](uint8_t b) { return b == 0; }));
  }
}

// HTOTZ gives the screen the caller's own block from the first argument, and it takes the low byte
// of each other slot: 0x102 gives kind 2, 0x300 gives 0, and 0x4FF gives 0xFF. htrMode is 2 while
// the screen runs and is 1 again afterwards, even though the screen set it to 7.
TEST_F(EntryTest, HtotzForcesSelectionModeAndPutsTheOldModeBack) {
  std::vector<uint8_t> own(qz::kStaffingBlockSize, 0xAB);
  screenResult = 1;
  // Arguments travel in the low byte of their slots.
  EXPECT_EQ(run("HTOTZ", {reinterpret_cast<intptr_t>(own.data()), 0x102, 0x300, 0x4FF}), 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].blockPtr, own.data());
  EXPECT_EQ(calls[0].kind, 2);
  EXPECT_EQ(calls[0].a, 0);
  EXPECT_EQ(calls[0].b, 0xFF);
  EXPECT_EQ(calls[0].htrModeSeen, 2);
  EXPECT_EQ(block_.htrMode, 1);

  calls.clear();
  // HT takes the same arguments but does not force the mode: the screen sees 1 and its 7 stays.
  EXPECT_EQ(run("HT", {reinterpret_cast<intptr_t>(own.data()), 1, 2, 0}), 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].htrModeSeen, 1);
  EXPECT_EQ(calls[0].blockPtr, own.data());
  EXPECT_EQ(block_.htrMode, 7);  // HT leaves what the screen did
}

TEST_F(EntryTest, IndexAndArchiveWordsPassTheirArguments) {
  // Both words hand back the screen's result as it is, here -1.
  screenResult = -1;
  EXPECT_EQ(run("QORLA020"), -1);
  EXPECT_EQ(run("QORLA01Z"), -1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].screen, "index");
  EXPECT_NE(calls[0].blockPtr, nullptr);
  EXPECT_EQ(calls[0].kind, 0);
  EXPECT_EQ(calls[0].hostSeen, &block_);
  EXPECT_EQ(calls[1].screen, "archive");
  EXPECT_EQ(calls[1].hostSeen, &block_);
}

// The screen answers 9, but these words answer 0. The working date reaches the screen as its date,
// and the 99999 the screen sets is replaced by the old date afterwards.
TEST_F(EntryTest, ArrangementWordsAnswerZeroAndKeepTheWorkingDate) {
  struct Case {
    const char* word;
    int kind;
  };
  screenResult = 9;
  for (const Case c : {Case{"QORLA030", 0}, Case{"QORLA031", 1}, Case{"QORLA032", 2}}) {
    calls.clear();
    EXPECT_EQ(run(c.word), 0) << c.word;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, c.kind);
    EXPECT_EQ(std::vector<int>({calls[0].a, calls[0].b, calls[0].c}), std::vector<int>({1, 0, 0}));
    EXPECT_EQ(calls[0].date, 46357);
    EXPECT_EQ(calls[0].block[0], 0x45);
    EXPECT_EQ(calls[0].block[1], 0x23);
    EXPECT_EQ(block_.workDate, 46357);
  }
}

// After the block, QORLA030L takes pointers to kind, s1, s2 and a 32-bit day. Unlike QORLA030 it
// passes c as 1, and a day of zero falls back to the host's working date.
TEST_F(EntryTest, ArrangementForADateTakesItsArgumentsThroughPointers) {
  std::vector<uint8_t> own(qz::kArrangementBlockSize, 0);
  uint8_t kind = 2, s1 = 1, s2 = 0;
  int32_t day = 0;
  const auto args = [&] {
    return std::vector<intptr_t>{reinterpret_cast<intptr_t>(own.data()), reinterpret_cast<intptr_t>(&kind),
                                 reinterpret_cast<intptr_t>(&s1), reinterpret_cast<intptr_t>(&s2),
                                 reinterpret_cast<intptr_t>(&day)};
  };
  EXPECT_EQ(run("QORLA030L", args()), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].blockPtr, own.data());
  EXPECT_EQ(std::vector<int>({calls[0].kind, calls[0].a, calls[0].b, calls[0].c}), std::vector<int>({2, 1, 0, 1}));
  EXPECT_EQ(calls[0].date, 46357);  // zero day: the host's working date

  day = 45000;
  EXPECT_EQ(run("QORLA030L", args()), 0);
  EXPECT_EQ(calls[1].date, 45000);
  EXPECT_EQ(block_.workDate, 46357);

  // Even a screen that fails leaves the working date as it was.
  qz::messages::ScriptedScope scripted;
  screenFailure = [] { throw std::runtime_error("screen failed"); };
  // With a screen that throws, this word answers -1, where the arrangement words otherwise answer
  // 0.
  EXPECT_EQ(run("QORLA030L", args()), -1);
  EXPECT_EQ(block_.workDate, 46357);
}

// Any exception, including one that is not a class such as throw 42, makes the word answer -1 and
// log exactly one message with the Stop icon. Only the message's first line is compared, and a
// lock conflict that has a table adds the table's name to that line.
TEST_F(EntryTest, AScreenThatThrowsAnswersMinusOneWithOneRussianMessage) {
  struct Case {
    const char* what;
    std::function<void()> failure;
    const char* firstLine;
  };
  const Case cases[] = {
      {"a program fault", [] { throw std::logic_error("bad index"); }, "Внутренняя ошибка модуля."},
      {"a lock conflict", [] { throw db::Error("lock conflict on no wait transaction", {335544345}); },
       "Запись изменяется другим пользователем. Повторите попытку позже."},
      {"a lock conflict on a table",
       [] {
         db::Error e("lock conflict on no wait transaction", {335544345});
         e.setTable("OTZHTR");
         throw e;
       },
       "Запись изменяется другим пользователем. Повторите попытку позже. Таблица OTZHTR."},
      {"another database error", [] { throw db::Error("table unknown", {335544580}); }, "Ошибка базы данных."},
      {"no exception class at all", [] { throw 42; }, "Внутренняя ошибка модуля."},
  };
  for (const Case& c : cases) {
    // A new scope for each case makes the log hold only that case's message.
    qz::messages::ScriptedScope scripted;
    calls.clear();
    screenFailure = c.failure;
    EXPECT_EQ(run("QORLA011"), -1) << c.what;
    ASSERT_EQ(qz::messages::log().size(), 1u) << c.what;
    const qz::Message& shown = qz::messages::log()[0];
    EXPECT_EQ(shown.text.substr(0, shown.text.find('\n')), c.firstLine) << c.what;
    EXPECT_EQ(shown.icon, qz::MessageIcon::Stop) << c.what;
  }
}

// With an empty table the screen words answer -1, yet QORLA030 still answers 0 and the version
// word still answers its number, since it needs no screen.
TEST_F(EntryTest, WordsOfScreensNotInTheBuildDoNothing) {
  qz::screenEntries() = {};
  EXPECT_EQ(run("QORLA010"), -1);
  EXPECT_EQ(run("QORLA020"), -1);
  EXPECT_EQ(run("QORLA01Z"), -1);
  EXPECT_EQ(run("QORLA030"), 0);
  EXPECT_EQ(run("CTRLVERDLL"), 61145);
}

// Loads the built module itself and calls its exported _main_dll with the same signature as
// dispatch. Two slots are enough here, since the version word reads no arguments.
TEST(ModuleLibrary, ExportsMainDllThatAnswersTheVersion) {
  void* lib = dlopen(QORLA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using MainDll = int (*)(qz::compark*, int32_t, intptr_t*);
  auto entry = reinterpret_cast<MainDll>(dlsym(lib, "_main_dll"));
  ASSERT_NE(entry, nullptr);
  qz::HandleRegistry registry;
  qz::compark block{};
  block.registry = &registry;
  const char* word = "CTRLVERDLL";
  intptr_t slots[2] = {0, reinterpret_cast<intptr_t>(word)};
  EXPECT_EQ(entry(&block, 2, slots), 61145);
  const char* other = "qorla010";
  slots[1] = reinterpret_cast<intptr_t>(other);
  EXPECT_EQ(entry(&block, 2, slots), -1);
  dlclose(lib);
}

}  // namespace
