// The packed position record and the list record of the staffing table on arbitrary bytes:
// unpacked, packed again and unpacked again they give the same values, and packing keeps every
// byte of a field where it was.
//
// Input: the 167 bytes of a list record (missing bytes are zero); its bytes 17.. are a packed
// position record.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "personnel/personnel_store.h"
#include "records/fields.h"
#include "staffing/position_record.h"
#include "text/win1251.h"

namespace {

using namespace qz::staffing;
using Bytes = std::vector<std::uint8_t>;

// The text fields of the packed record: offset and size (the text and its terminating zero).
struct TextField {
  std::size_t offset;
  std::size_t size;
};
constexpr TextField kNp{51, kNpChars + 1};
constexpr TextField kComments{68, kCommentChars + 1};
// The byte between FD and KD holds nothing.
constexpr std::size_t kGap = 8;

// Doubles are compared by their bits: a NaN read is a NaN written.
bool sameValues(const Position& a, const Position& b) {
  if (std::bit_cast<std::uint64_t>(a.stv) != std::bit_cast<std::uint64_t>(b.stv) ||
      std::bit_cast<std::uint64_t>(a.okl) != std::bit_cast<std::uint64_t>(b.okl) ||
      std::bit_cast<std::uint64_t>(a.okl1) != std::bit_cast<std::uint64_t>(b.okl1))
    return false;
  Position x = a;
  Position y = b;
  x.stv = x.okl = x.okl1 = y.stv = y.okl = y.okl1 = 0;
  return x == y;
}

Bytes pack(const Position& p) {
  Bytes out(kPackedSize, 0xEE);
  packPosition(p, out.data());
  return out;
}

// A text field as packed from what was unpacked: the bytes up to the first zero (at most size - 1),
// the byte without a character as '?', zeros after.
Bytes expectedText(const std::uint8_t* in, TextField f) {
  Bytes out(f.size, 0);
  for (std::size_t i = 0; i + 1 < f.size && in[f.offset + i] != 0; ++i)
    out[i] = in[f.offset + i] == 0x98 ? '?' : in[f.offset + i];
  return out;
}

bool inText(std::size_t i, TextField f) {
  return i >= f.offset && i < f.offset + f.size;
}

// `in` is a heap copy of exactly kPackedSize bytes.
void checkPosition(const Bytes& in) {
  const Position first = unpackPosition(in.data());
  FUZZ_CHECK(text::win1251Length(first.np) <= kNpChars);
  FUZZ_CHECK(text::win1251Length(first.comments) <= kCommentChars);

  const Bytes packed = pack(first);
  for (std::size_t i = 0; i < kPackedSize; ++i) {
    if (i == kGap) {
      FUZZ_CHECK(packed[i] == 0);
    } else if (!inText(i, kNp) && !inText(i, kComments)) {
      FUZZ_CHECK(packed[i] == in[i]);
    }
  }
  for (const TextField f : {kNp, kComments}) {
    const Bytes expected = expectedText(in.data(), f);
    FUZZ_CHECK(std::equal(expected.begin(), expected.end(), packed.begin() + static_cast<std::ptrdiff_t>(f.offset)));
  }

  const Position second = unpackPosition(packed.data());
  FUZZ_CHECK(sameValues(first, second));
  FUZZ_CHECK(pack(second) == packed);

  // The key of the version, and the personnel id, whose bytes exchanged give KP back.
  const PositionKey key = first.key();
  FUZZ_CHECK(key.owner == first.owner && key.pr == first.pr && key.nkd == first.nkd && key.ns == first.ns &&
             key.z == first.z);
  FUZZ_CHECK(qz::dayNumberOf(key.fd) == first.fd);
  FUZZ_CHECK(qz::personnel::personnelId(static_cast<std::uint16_t>(qz::personnel::personnelId(first.kp))) == first.kp);
  FUZZ_CHECK(qz::personnel::personnelId(first.kp) >= 0 && qz::personnel::personnelId(first.kp) <= 0xFFFF);
}

// `in` is a heap copy of exactly kListRecordSize bytes.
void checkListRecord(const Bytes& in) {
  const ListRecord first = unpackListRecord(in.data());
  FUZZ_CHECK(std::equal(first.sortPrefix.begin(), first.sortPrefix.end(), in.begin()));
  FUZZ_CHECK(first.ordinal == qz::bytes::loadLe16(in.data() + 14));
  FUZZ_CHECK(first.errorFlag == in[16]);
  FUZZ_CHECK(sameValues(first.position, unpackPosition(in.data() + kListPackedOffset)));

  Bytes packed(kListRecordSize, 0xEE);
  packListRecord(first, packed.data());
  FUZZ_CHECK(std::equal(packed.begin(), packed.begin() + 11, in.begin()));
  // The key's last bytes are the position's NN, NKD and NS, whatever the record held there.
  FUZZ_CHECK(packed[11] == first.position.nn && packed[12] == first.position.nkd && packed[13] == first.position.ns);
  FUZZ_CHECK(std::equal(packed.begin() + 14, packed.begin() + 17, in.begin() + 14));
  FUZZ_CHECK(std::equal(packed.begin() + kListPackedOffset, packed.end(), pack(first.position).begin()));

  const ListRecord second = unpackListRecord(packed.data());
  FUZZ_CHECK(second.sortPrefix == first.sortPrefix);
  FUZZ_CHECK(second.ordinal == first.ordinal);
  FUZZ_CHECK(second.errorFlag == first.errorFlag);
  FUZZ_CHECK(sameValues(second.position, first.position));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes record(kListRecordSize, 0);
  std::copy_n(data, std::min(size, kListRecordSize), record.begin());
  checkListRecord(record);
  // The position record alone, in a buffer of its own size.
  checkPosition(Bytes(record.begin() + kListPackedOffset, record.end()));
  return 0;
}
