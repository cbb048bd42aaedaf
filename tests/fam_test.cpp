/*
 * Tests fam, a store in which each environment holds named files of fixed-length records; a record
 * is an optional one-byte mark, then the key, then the data. _fmfe creates a file and _fmfo opens
 * a handle to it. _fmrw writes a record, replacing one with an equal key, _fmre reads one by exact
 * key, and _fmrd deletes one. _fmrg walks forward and _fmrl walks backward in unsigned key order,
 * each step starting from the key in the buffer and filling the buffer with the record it finds.
 * FamTest calls _fmsc and then creates an environment before each test and destroys that
 * environment afterwards, while WorkFile ties one file's life to a C++ object.
 */
#include "fam/fam.h"
#include "fam/work_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

class FamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test cannot go on unless _fmsc succeeds before the environment is created.
    ASSERT_EQ(fam::_fmsc(2, 0), fam::kOk);
    env = fam::createEnvironment();
  }
  void TearDown() override { fam::destroyEnvironment(env); }

  // A failed create is reported, yet make still returns what _fmfo finds, which is null when no
  // file exists.
  fam::Handle make(const char* name, int flag, int keyLength, int dataLength) {
    EXPECT_EQ(fam::_fmfe(env, name, flag, keyLength, dataLength), fam::kOk);
    return fam::_fmfo(env, name);
  }

  std::int32_t env = 0;
};

// Builds a record laid out as stored. For example, flag 1, key {0,7} and dataLength 3 give 6
// bytes: the mark, 0, 7, then three fill bytes.
Bytes record(int flag, const Bytes& key, int dataLength, unsigned char fill = 0, unsigned char mark = 0) {
  Bytes r(static_cast<std::size_t>(flag) + key.size() + static_cast<std::size_t>(dataLength), fill);
  if (flag == 1) r[0] = mark;
  std::copy(key.begin(), key.end(), r.begin() + flag);
  return r;
}

Bytes keyOf(const Bytes& rec, int flag, int keyLength) {
  return Bytes(rec.begin() + flag, rec.begin() + flag + keyLength);
}

// The high byte comes first, so comparing the bytes orders the keys as the numbers:
// dateKey(19991231) sorts before dateKey(20000101).
Bytes dateKey(std::uint32_t yyyymmdd) {
  return {static_cast<unsigned char>(yyyymmdd >> 24), static_cast<unsigned char>(yyyymmdd >> 16),
          static_cast<unsigned char>(yyyymmdd >> 8), static_cast<unsigned char>(yyyymmdd)};
}

// Keys met by a walk started from a boundary key; bounded so a looping walk fails.
std::vector<Bytes> walk(fam::Handle h, int flag, int keyLength, bool forward) {
  // A forward walk starts from a buffer of zeros; a backward walk starts from key bytes of 0xFF,
  // the highest key.
  Bytes rec(static_cast<std::size_t>(fam::recordLength(h)), 0);
  if (!forward) std::fill(rec.begin() + flag, rec.begin() + flag + keyLength, 0xFF);
  std::vector<Bytes> keys;
  // A walk that works returns at most recordCount keys, so more than one over that means it is
  // looping.
  const int limit = fam::recordCount(h) + 1;
  while ((forward ? fam::_fmrg(h, rec.data()) : fam::_fmrl(h, rec.data())) == fam::kOk) {
    keys.push_back(keyOf(rec, flag, keyLength));
    if (static_cast<int>(keys.size()) > limit) {
      ADD_FAILURE() << "walk does not end";
      break;
    }
  }
  return keys;
}

// Record length is flag plus key plus data: rtrss gives 1 + 39 + 190 = 230. Names longer than
// eight characters come back cut to their first eight, so rotiztrzi becomes rotiztrz.
TEST_F(FamTest, DescriptorBytesGiveRecordLengthAndName) {
  struct Case {
    const char* name;
    int flag, key, data, length;
    const char* shownName;
  };
  const Case cases[] = {
      {"rhtrx", 0, 14, 153, 167, "rhtrx"},  {"rotiztrzi", 0, 6, 0, 6, "rotiztrz"}, {"rtrss", 1, 39, 190, 230, "rtrss"},
      {"rht", 0, 4, 150, 154, "rht"},       {"rhts", 0, 3, 150, 153, "rhts"},      {"rhtrj", 1, 8, 141, 150, "rhtrj"},
      {"rnadhtr", 0, 2, 50, 52, "rnadhtr"}, {"rtrssn", 1, 51, 190, 242, "rtrssn"}, {"rhto", 0, 4, 36, 40, "rhto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fam::Handle h = make(c.name, c.flag, c.key, c.data);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fam::recordLength(h), c.length);
    EXPECT_EQ(fam::fileName(h), c.shownName);
    EXPECT_EQ(fam::recordCount(h), 0);
  }
}

TEST_F(FamTest, EmptyFileHasNothingToReadOrDelete) {
  fam::Handle h = make("rht", 0, 4, 6);
  // Record length is 0 + 4 + 6 = 10. The failed calls must leave the buffer as it was.
  Bytes rec(10, 0xAB);
  const Bytes before = rec;
  EXPECT_NE(fam::_fmrg(h, rec.data()), fam::kOk);
  EXPECT_NE(fam::_fmrl(h, rec.data()), fam::kOk);
  EXPECT_NE(fam::_fmre(h, rec.data()), fam::kOk);
  EXPECT_NE(fam::_fmrd(h, rec.data()), fam::kOk);
  EXPECT_EQ(rec, before);

  std::fill(rec.begin(), rec.end(), 0);
  int deleted = 0;
  while (fam::_fmrg(h, rec.data()) == fam::kOk && fam::_fmrd(h, rec.data()) == fam::kOk) ++deleted;
  EXPECT_EQ(deleted, 0);
}

TEST_F(FamTest, WritingAKeyAgainReplacesTheRecord) {
  // The same key written twice leaves one record, holding the second record's data.
  fam::Handle h = make("rhts", 0, 3, 5);
  Bytes first = record(0, {1, 2, 3}, 5, 'a');
  Bytes second = record(0, {1, 2, 3}, 5, 'b');
  ASSERT_EQ(fam::_fmrw(h, first.data()), fam::kOk);
  ASSERT_EQ(fam::_fmrw(h, second.data()), fam::kOk);
  EXPECT_EQ(fam::recordCount(h), 1);

  Bytes probe = record(0, {1, 2, 3}, 5, 0);
  ASSERT_EQ(fam::_fmre(h, probe.data()), fam::kOk);
  EXPECT_EQ(probe, second);
}

TEST_F(FamTest, KeysSortAsUnsignedBytesBothWays) {
  struct Case {
    const char* what;
    int keyLength;
    std::vector<Bytes> written;
  };
  // 0x80 and 0xFF must sort after 0x7F, so bytes compare unsigned. The second byte decides only
  // between keys whose first bytes are equal. Dates keyed by dateKey sort by date.
  const Case cases[] = {
      {"high bit", 1, {{0x80}, {0x7F}, {0xFF}, {0x01}, {0x81}}},
      {"second byte", 2, {{0x10, 0xFE}, {0x10, 0x01}, {0x0F, 0xFF}, {0x90, 0x00}}},
      {"dates high byte first",
       4,
       {dateKey(20240101), dateKey(19991231), dateKey(20231231), dateKey(20240229), dateKey(20000101)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is deleted first so that each case creates rkeys again with its own key length;
    // deleting a file that does not exist is allowed.
    fam::_fmfd(env, "rkeys");
    fam::Handle h = make("rkeys", 0, c.keyLength, 3);
    for (const Bytes& k : c.written) ASSERT_EQ(fam::_fmrw(h, record(0, k, 3).data()), fam::kOk);

    std::vector<Bytes> expected = c.written;
    std::sort(expected.begin(), expected.end());  // vector<unsigned char> compares unsigned
    EXPECT_EQ(walk(h, 0, c.keyLength, true), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(walk(h, 0, c.keyLength, false), expected);
  }
}

// From the absent key 20240215 the forward walk finds the next higher key and the backward walk
// the next lower. From the highest key a forward step answers kNoRecord and leaves the buffer
// unchanged.
TEST_F(FamTest, WalkStepsFromAnAbsentKeyToItsNeighbours) {
  fam::Handle h = make("rhto", 0, 4, 2);
  for (std::uint32_t d : {20240101u, 20240301u, 20240501u})
    ASSERT_EQ(fam::_fmrw(h, record(0, dateKey(d), 2).data()), fam::kOk);

  Bytes rec = record(0, dateKey(20240215), 2);
  ASSERT_EQ(fam::_fmrg(h, rec.data()), fam::kOk);
  EXPECT_EQ(keyOf(rec, 0, 4), dateKey(20240301));

  rec = record(0, dateKey(20240215), 2);
  ASSERT_EQ(fam::_fmrl(h, rec.data()), fam::kOk);
  EXPECT_EQ(keyOf(rec, 0, 4), dateKey(20240101));

  rec = record(0, dateKey(20240501), 2);
  EXPECT_EQ(fam::_fmrg(h, rec.data()), fam::kNoRecord);
  EXPECT_EQ(keyOf(rec, 0, 4), dateKey(20240501));
}

// With flag 1 the mark is stored and replaced along with the data, but two records that differ
// only in mark count as one. The exact read ignores the probe's mark 'Q' and returns the stored
// 'B', and the delete finds its record by key whatever mark 'M' it carries.
TEST_F(FamTest, MarkByteIsStoredButIsNotPartOfTheKey) {
  fam::Handle h = make("rhtrj", 1, 2, 3);
  ASSERT_EQ(fam::_fmrw(h, record(1, {0, 7}, 3, 'x', 'A').data()), fam::kOk);
  ASSERT_EQ(fam::_fmrw(h, record(1, {0, 7}, 3, 'y', 'B').data()), fam::kOk);
  ASSERT_EQ(fam::_fmrw(h, record(1, {0, 5}, 3, 'z', 'Z').data()), fam::kOk);
  EXPECT_EQ(fam::recordCount(h), 2);

  Bytes probe = record(1, {0, 7}, 3, 0, 'Q');
  ASSERT_EQ(fam::_fmre(h, probe.data()), fam::kOk);
  EXPECT_EQ(probe, record(1, {0, 7}, 3, 'y', 'B'));

  // A high mark must not push a low key after a higher one.
  EXPECT_EQ(walk(h, 1, 2, true), (std::vector<Bytes>{{0, 5}, {0, 7}}));

  ASSERT_EQ(fam::_fmrd(h, record(1, {0, 5}, 3, 0, 'M').data()), fam::kOk);
  EXPECT_EQ(fam::recordCount(h), 1);
}

// Each found record is deleted, and the walk goes on either from its now absent key or from zeros
// again. Both ways must delete all five records; the limit of 10 stops a loop.
TEST_F(FamTest, EmptyingLoopEmptiesTheFile) {
  for (bool clearEachTime : {false, true}) {
    SCOPED_TRACE(clearEachTime ? "clearing each time" : "clearing once");
    fam::_fmfd(env, "rtrss");
    fam::Handle h = make("rtrss", 1, 2, 4);
    for (Bytes k : std::vector<Bytes>{{0, 0}, {0, 1}, {0x80, 0}, {0xFF, 0xFF}, {3, 3}})
      ASSERT_EQ(fam::_fmrw(h, record(1, k, 4, 1, 'm').data()), fam::kOk);

    Bytes rec(7, 0);
    int deleted = 0;
    while (fam::_fmrg(h, rec.data()) == fam::kOk && deleted < 10) {
      ASSERT_EQ(fam::_fmrd(h, rec.data()), fam::kOk);
      ++deleted;
      if (clearEachTime) std::fill(rec.begin(), rec.end(), 0);
    }
    EXPECT_EQ(deleted, 5);
    EXPECT_EQ(fam::recordCount(h), 0);
  }
}

TEST_F(FamTest, BoundaryKeysAreSeenOnceByWalks) {
  // The keys include the lowest and the highest two-byte values, which are also where the walks
  // start.
  fam::Handle h = make("rnadhtr", 0, 2, 1);
  const std::vector<Bytes> keys = {{0, 0}, {0, 1}, {0x7F, 0}, {0xFF, 0xFF}};
  for (const Bytes& k : keys) ASSERT_EQ(fam::_fmrw(h, record(0, k, 1).data()), fam::kOk);

  EXPECT_EQ(walk(h, 0, 2, true), keys);
  EXPECT_EQ(walk(h, 0, 2, true), keys) << "a second walk starts over";
  EXPECT_EQ(walk(h, 0, 2, false), std::vector<Bytes>(keys.rbegin(), keys.rend()));

  // Rewriting each record inside the walk must neither repeat nor skip any.
  Bytes rec(3, 0);
  std::vector<Bytes> seen;
  // Each record is rewritten with a changed data byte, and the next step starts from the rewritten
  // key; the bound of 10 catches a repeat.
  while (fam::_fmrg(h, rec.data()) == fam::kOk && seen.size() < 10) {
    seen.push_back(keyOf(rec, 0, 2));
    rec[2] = 'u';
    ASSERT_EQ(fam::_fmrw(h, rec.data()), fam::kOk);
  }
  EXPECT_EQ(seen, keys);

  Bytes zero(3, 0);
  // An exact read of key {0,0} shows that the rewrite made inside the walk was stored.
  ASSERT_EQ(fam::_fmre(h, zero.data()), fam::kOk);
  EXPECT_EQ(zero[2], 'u');
}

TEST_F(FamTest, BadCreateArgumentsCreateNothing) {
  struct Case {
    const char* what;
    const char* name;
    int flag, key, data;
  };
  // One character over kMaxNameLength.
  const std::string longName(fam::kMaxNameLength + 1, 'r');
  const Case cases[] = {
      {"flag 2", "rbad", 2, 4, 4},
      {"flag -1", "rbad", -1, 4, 4},
      {"key 0", "rbad", 0, 0, 4},
      {"data -1", "rbad", 0, 4, -1},
      {"length 32768", "rbad", 1, 1, 32766},
      {"huge lengths", "rbad", 0, INT32_MAX, INT32_MAX},
      {"empty name", "", 0, 4, 4},
      {"null name", nullptr, 0, 4, 4},
      {"name too long", longName.c_str(), 0, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every bad case answers a negative code and leaves no file that _fmfo could open. "length
    // 32768" is 1 + 1 + 32766, and "huge lengths" sums to more than an int holds.
    EXPECT_LT(fam::_fmfe(env, c.name, c.flag, c.key, c.data), 0);
    EXPECT_EQ(fam::_fmfo(env, c.name), nullptr);
  }
  // env + 1000 names no environment that was created.
  EXPECT_LT(fam::_fmfe(env + 1000, "rbad", 0, 4, 4), 0);

  // 1 + 1 + 32765 = 32767 is the largest length accepted and equals kMaxRecordLength.
  fam::Handle h = make("rmax", 1, 1, 32765);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(fam::recordLength(h), fam::kMaxRecordLength);
}

// Creating a file that already exists answers kFileExists and keeps its record.
TEST_F(FamTest, CreatingAnExistingFileFailsAndKeepsItsRecords) {
  fam::Handle h = make("rht", 0, 4, 2);
  ASSERT_EQ(fam::_fmrw(h, record(0, {1, 2, 3, 4}, 2).data()), fam::kOk);
  EXPECT_EQ(fam::_fmfe(env, "rht", 0, 4, 2), fam::kFileExists);
  EXPECT_EQ(fam::recordCount(h), 1);
}

TEST_F(FamTest, NullClosedAndDeletedHandlesAreRefused) {
  Bytes rec(8, 0);
  EXPECT_NE(fam::_fmrw(nullptr, rec.data()), fam::kOk);
  EXPECT_NE(fam::_fmrd(nullptr, rec.data()), fam::kOk);
  EXPECT_NE(fam::_fmre(nullptr, rec.data()), fam::kOk);
  EXPECT_NE(fam::_fmrg(nullptr, rec.data()), fam::kOk);
  EXPECT_NE(fam::_fmrl(nullptr, rec.data()), fam::kOk);
  EXPECT_NE(fam::_fmfc(nullptr), fam::kOk);
  // recordCount reports errors as negative numbers.
  EXPECT_LT(fam::recordCount(nullptr), 0);
  EXPECT_EQ(fam::_fmfo(env, "none"), nullptr);
  EXPECT_EQ(fam::_fmfo(env + 1000, "none"), nullptr);

  fam::Handle a = make("rhts", 0, 3, 5);
  fam::Handle b = fam::_fmfo(env, "rhts");
  ASSERT_NE(b, nullptr);
  // A null record buffer is refused even on a valid handle.
  EXPECT_NE(fam::_fmrw(a, nullptr), fam::kOk);
  EXPECT_NE(fam::_fmrg(a, nullptr), fam::kOk);

  // Handles to one file share its records; closing one leaves the other usable.
  ASSERT_EQ(fam::_fmrw(a, record(0, {1, 1, 1}, 5).data()), fam::kOk);
  ASSERT_EQ(fam::_fmfc(a), fam::kOk);
  // Closing a second time answers kBadHandle, and so does any use of the closed handle.
  EXPECT_EQ(fam::_fmfc(a), fam::kBadHandle);
  EXPECT_EQ(fam::_fmrw(a, rec.data()), fam::kBadHandle);
  EXPECT_EQ(fam::recordCount(b), 1);

  ASSERT_EQ(fam::_fmfd(env, "rhts"), fam::kOk);
  // Deleting the file makes its remaining handle bad as well.
  EXPECT_EQ(fam::_fmrg(b, rec.data()), fam::kBadHandle);
}

// A file deleted and then created again starts with no records, and the old key is no longer
// found.
TEST_F(FamTest, DeletedFileComesBackEmpty) {
  fam::Handle h = make("rhtrx", 0, 14, 153);
  Bytes rec = record(0, Bytes(14, 9), 153);
  ASSERT_EQ(fam::_fmrw(h, rec.data()), fam::kOk);

  ASSERT_EQ(fam::_fmfd(env, "rhtrx"), fam::kOk);
  EXPECT_EQ(fam::_fmfd(env, "rhtrx"), fam::kOk) << "deleting an absent file is fine";
  EXPECT_EQ(fam::_fmfo(env, "rhtrx"), nullptr);

  h = make("rhtrx", 0, 14, 153);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(fam::recordCount(h), 0);
  EXPECT_NE(fam::_fmre(h, rec.data()), fam::kOk);
}

TEST_F(FamTest, EnvironmentsKeepFilesApartAndDestroyFreesThem) {
  const std::int32_t other = fam::createEnvironment();
  ASSERT_NE(other, 0);
  ASSERT_NE(other, env);
  // _fmsc succeeds again while environments exist.
  EXPECT_EQ(fam::_fmsc(2, 0), fam::kOk);

  fam::Handle mine = make("rht", 0, 1, 0);
  // A file of the same name in another environment is a separate file, so a write through mine
  // leaves theirs empty.
  ASSERT_EQ(fam::_fmfe(other, "rht", 0, 1, 0), fam::kOk);
  fam::Handle theirs = fam::_fmfo(other, "rht");
  ASSERT_EQ(fam::_fmrw(mine, Bytes{5}.data()), fam::kOk);
  EXPECT_EQ(fam::recordCount(theirs), 0);

  // Destroying an environment makes its handles bad and makes _fmfe answer kNoEnvironment for it;
  // other environments keep their files.
  fam::destroyEnvironment(other);
  EXPECT_EQ(fam::_fmfo(other, "rht"), nullptr);
  EXPECT_EQ(fam::recordCount(theirs), fam::kBadHandle);
  EXPECT_EQ(fam::_fmfe(other, "rht", 0, 1, 0), fam::kNoEnvironment);
  EXPECT_EQ(fam::recordCount(mine), 1);
}

TEST_F(FamTest, HundredThousandRecordsWalkInOrder) {
  // The writes come in a shuffled order from a fixed seed, so every run is the same. Keys are
  // multiples of 3, which leaves gaps between them.
  constexpr std::uint32_t n = 100000;
  fam::Handle h = make("rbig", 0, 4, 8);
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (std::uint32_t v : order) ASSERT_EQ(fam::_fmrw(h, record(0, dateKey(v * 3), 8).data()), 0);
  ASSERT_EQ(fam::recordCount(h), static_cast<int>(n));

  const std::vector<Bytes> keys = walk(h, 0, 4, true);
  ASSERT_EQ(keys.size(), n);
  for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(keys[i], dateKey(i * 3)) << i;

  // 3 * 4242 + 1 falls in a gap, so the backward step lands on 3 * 4242.
  Bytes probe = record(0, dateKey(3 * 4242 + 1), 8);
  ASSERT_EQ(fam::_fmrl(h, probe.data()), fam::kOk);
  EXPECT_EQ(keyOf(probe, 0, 4), dateKey(3 * 4242));
}

}  // namespace

// A WorkFile of kind kRhtrj works on the file rhtrj, with record length 150, the same as the rhtrj
// case above: 1 + 8 + 141. Creating a second WorkFile of that kind empties the file, clear()
// empties it too, and once the WorkFiles are gone the file no longer opens.
TEST(WorkFile, LivesExactlyAsLongAsItsOwnerAndEmptiesOnRequest) {
  const std::int32_t env = fam::createEnvironment();
  {
    fam::WorkFile f(env, fam::kRhtrj);
    EXPECT_EQ(fam::recordLength(f.handle()), 150);
    std::vector<std::uint8_t> rec(150, 0);
    for (std::uint8_t k : {0, 3, 7}) {  // an all-zero key among them
      // rec[1] is the first key byte, after the mark byte.
      rec[1] = k;
      ASSERT_EQ(fam::_fmrw(f.handle(), rec.data()), fam::kOk);
    }
    // A second screen of the same kind starts from an empty file.
    fam::WorkFile again(env, fam::kRhtrj);
    EXPECT_EQ(fam::recordCount(again.handle()), 0);
    ASSERT_EQ(fam::_fmrw(again.handle(), rec.data()), fam::kOk);
    again.clear();
    EXPECT_EQ(fam::recordCount(again.handle()), 0);
  }
  EXPECT_EQ(fam::_fmfo(env, "rhtrj"), nullptr);
  fam::destroyEnvironment(env);
}
