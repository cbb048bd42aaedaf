// The command table of the entry, with recording screens in place of the real ones.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/handle_registry.h"
#include "common/module_context.h"
#include "data/tdm.h"
#include "data/tdmk.h"
#include "entry/dispatcher.h"

namespace {

struct Call {
  std::string screen;
  std::vector<uint8_t> block;  // what the screen saw in its block
  const uint8_t* blockPtr = nullptr;
  int kind = -1, a = -1, b = -1, c = -1;
  double date = 0;
  uint8_t htrModeSeen = 0;
  const qz::compark* hostSeen = nullptr;
};

std::vector<Call> calls;
int screenResult = 0;
bool screenThrows = false;

int recordStaffing(uint8_t* block, uint8_t kind, uint8_t access, uint8_t option) {
  calls.push_back({"staffing", std::vector<uint8_t>(block, block + qz::kStaffingBlockSize), block, kind, access, option,
                   -1, 0, qz::host->htrMode, qz::host});
  qz::host->htrMode = 7;  // a screen may change the mode; the entry must not keep it for HTOTZ
  return screenResult;
}

int recordIndex(uint8_t* header, int reserved) {
  calls.push_back({"index", {}, header, reserved});
  return screenResult;
}

int recordArchive(qz::compark* h) {
  calls.push_back({"archive", {}, nullptr, -1, -1, -1, -1, 0, 0, h});
  return screenResult;
}

int recordArrangement(uint8_t* block, uint8_t kind, uint8_t s1, uint8_t s2, uint8_t s3, double date) {
  calls.push_back({"arrangement", std::vector<uint8_t>(block, block + qz::kArrangementBlockSize), block, kind, s1, s2,
                   s3, date, 0, qz::host});
  qz::host->workDate = 99999;  // the screen replaces the working date for its run
  if (screenThrows) throw std::runtime_error("screen failed");
  return screenResult;
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    screenResult = 0;
    screenThrows = false;
    auto& e = qz::screenEntries();
    e.RunStaffingTable = recordStaffing;
    e.RunIndexDocuments = recordIndex;
    e.RunArchiveTransfer = recordArchive;
    e.RunArrangement = recordArrangement;
    std::memset(&block_, 0, sizeof block_);
    block_.registry = &registry_;
    block_.dm = registry_.addDataModule(&dm_);
    block_.DMK = registry_.addPersonnelModule(&dmk_);
    block_.deptCode = 0x12345;
    block_.workDate = 46357;  // 1 December 2026
    block_.htrMode = 1;
  }
  void TearDown() override { qz::screenEntries() = {}; }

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

TEST_F(EntryTest, VersionQuestionTakesOverTheHostAndOpensNothing) {
  qz::host = nullptr;
  qz::dm = nullptr;
  qz::DMK = nullptr;
  EXPECT_EQ(run("CTRLVERDLL"), 61145);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(qz::host, &block_);
  EXPECT_EQ(qz::dm, &dm_);
  EXPECT_EQ(qz::DMK, &dmk_);
}

TEST_F(EntryTest, WordsOutsideTheTableAnswerMinusOne) {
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
  for (const Case c : {Case{"QORLA010", 3}, Case{"QORLA011", 1}, Case{"QORLA012", 2}}) {
    calls.clear();
    screenResult = 5;
    EXPECT_EQ(run(c.word), 5) << c.word;
    ASSERT_EQ(calls.size(), 1u) << c.word;
    const Call& call = calls[0];
    EXPECT_EQ(call.kind, c.kind) << c.word;
    EXPECT_EQ(call.a, 1);
    EXPECT_EQ(call.b, 0);
    // Only the low 16 bits of the department reach the block; the rest is zero.
    EXPECT_EQ(call.block[0], 0x45);
    EXPECT_EQ(call.block[1], 0x23);
    EXPECT_TRUE(std::all_of(call.block.begin() + 2, call.block.end(), [](uint8_t b) { return b == 0; }));
  }
}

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
  EXPECT_EQ(run("HT", {reinterpret_cast<intptr_t>(own.data()), 1, 2, 0}), 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].htrModeSeen, 1);
  EXPECT_EQ(calls[0].blockPtr, own.data());
  EXPECT_EQ(block_.htrMode, 7);  // HT leaves what the screen did
}

TEST_F(EntryTest, IndexAndArchiveWordsPassTheirArguments) {
  screenResult = -1;
  EXPECT_EQ(run("QORLA020"), -1);
  EXPECT_EQ(run("QORLA01Z"), -1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].screen, "index");
  EXPECT_NE(calls[0].blockPtr, nullptr);
  EXPECT_EQ(calls[0].kind, 0);
  EXPECT_EQ(calls[1].screen, "archive");
  EXPECT_EQ(calls[1].hostSeen, &block_);
}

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
  screenThrows = true;
  EXPECT_THROW(run("QORLA030L", args()), std::runtime_error);
  EXPECT_EQ(block_.workDate, 46357);
}

TEST_F(EntryTest, WordsOfScreensNotInTheBuildDoNothing) {
  qz::screenEntries() = {};
  EXPECT_EQ(run("QORLA010"), -1);
  EXPECT_EQ(run("QORLA020"), -1);
  EXPECT_EQ(run("QORLA01Z"), -1);
  EXPECT_EQ(run("QORLA030"), 0);
  EXPECT_EQ(run("CTRLVERDLL"), 61145);
}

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
