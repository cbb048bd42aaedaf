/*
 * Keeps keyed record files in memory, grouped into numbered environments in one process-wide
 * registry whose mutex each lookup or change takes. A file stores whole records in a map ordered
 * by their key bytes, the key lying at offset flag in each record. Opening a file creates a
 * descriptor owned by the file whose address is the handle; the live set lets later calls refuse
 * handles that were closed or whose file or environment is gone. Get-next and get-prev step
 * through the key order from the key in the caller's buffer.
 */
#include "fam/fam.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fam {

namespace detail {

// Explicit memcmp keeps the order unsigned whatever char's signedness.
struct KeyLess {
  using is_transparent = void;
  // Compares as unsigned bytes with a prefix sorting first; being transparent, it lets string_view
  // keys be looked up without building a string.
  bool operator()(std::string_view a, std::string_view b) const {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
  }
};

struct File {
  std::int32_t flag = 0;
  std::int32_t keyLength = 0;
  std::int32_t dataLength = 0;
  std::string name;
  std::map<std::string, std::string, KeyLess> records;  // key -> whole record
  std::vector<std::unique_ptr<FileDescriptor>> opens;

  // Example: flag 1, key 8, data 20 give 29-byte records with the key at bytes 1 to 8.
  std::size_t length() const { return static_cast<std::size_t>(flag + keyLength + dataLength); }
  std::string_view keyOf(const void* rec) const {
    return {static_cast<const char*>(rec) + flag, static_cast<std::size_t>(keyLength)};
  }
};

}  // namespace detail

namespace {

using detail::File;

// Marks on a handle that the last get-next served an all-0x00 key or the last get-prev an all-0xFF
// key, so the next call steps past it instead of serving it again.
enum Edge : std::uint8_t { kNone = 0, kLowServed = 1, kHighServed = 2 };

struct Environment {
  std::map<std::string, std::unique_ptr<File>, std::less<>> files;
};

struct Registry {
  std::mutex mutex;
  std::int32_t lastEnv = 0;
  std::unordered_map<std::int32_t, std::unique_ptr<Environment>> envs;
  std::unordered_set<const FileDescriptor*> live;  // lets stale handles be refused
};

// Function-local so first use from any module initialises it exactly once.
Registry& registry() {
  static Registry r;
  return r;
}

Environment* findEnv(Registry& r, std::int32_t env) {
  auto it = r.envs.find(env);
  return it == r.envs.end() ? nullptr : it->second.get();
}

void forgetHandles(Registry& r, File& f) {
  for (auto& d : f.opens) r.live.erase(d.get());
  f.opens.clear();
}

bool validName(const char* name) {
  if (name == nullptr) return false;
  // strnlen reads at most kMaxNameLength + 1 bytes, enough to reject an over-long name; an empty
  // name is rejected too.
  const std::size_t n = strnlen(name, kMaxNameLength + 1);
  return n >= 1 && n <= kMaxNameLength;
}

File* liveFile(Registry& r, Handle h) {
  if (h == nullptr || !r.live.contains(h)) return nullptr;
  return h->file;
}

bool allBytes(std::string_view key, unsigned char b) {
  return std::all_of(key.begin(), key.end(), [b](char c) { return static_cast<unsigned char>(c) == b; });
}

void copyOut(const std::string& record, void* rec) {
  std::memcpy(rec, record.data(), record.size());
}

void fillDescriptor(FileDescriptor& d, const File& f) {
  // The 16-bit body length goes in low byte first, and a name longer than kNameBytes is cut; the
  // rest stays zero from the fill.
  d.raw.fill(0);
  const auto body = static_cast<std::uint16_t>(f.keyLength + f.dataLength);
  d.raw[kLengthOffset] = static_cast<std::uint8_t>(body & 0xFF);
  d.raw[kLengthOffset + 1] = static_cast<std::uint8_t>(body >> 8);
  d.raw[kExtraOffset] = 0;
  d.raw[kFlagOffset] = static_cast<std::uint8_t>(f.flag);
  std::memcpy(d.raw.data() + kNameOffset, f.name.data(), std::min(f.name.size(), kNameBytes));
}

}  // namespace

std::int32_t createEnvironment() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Ids run from 1 to INT32_MAX, wrap back to 1 and skip those in use, so 0 and negatives are
  // never issued.
  do { r.lastEnv = r.lastEnv == INT32_MAX ? 1 : r.lastEnv + 1; } while (r.envs.contains(r.lastEnv));
  r.envs.emplace(r.lastEnv, std::make_unique<Environment>());
  return r.lastEnv;
}

void destroyEnvironment(std::int32_t env) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.envs.find(env);
  if (it == r.envs.end()) return;
  // Handles leave the live set before the files go, so later calls with them answer kBadHandle.
  for (auto& [name, file] : it->second->files) forgetHandles(r, *file);
  r.envs.erase(it);
}

std::int32_t _fmsc(std::int32_t, std::int32_t) {
  registry();
  return kOk;
}

std::int32_t _fmfd(std::int32_t env, const char* name) {
  if (!validName(name)) return kBadArgument;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  Environment* e = findEnv(r, env);
  if (e == nullptr) return kNoEnvironment;
  auto it = e->files.find(std::string_view(name));
  if (it != e->files.end()) {
    // Deleting a file also invalidates its open handles; a name that is not there still answers
    // kOk.
    forgetHandles(r, *it->second);
    e->files.erase(it);
  }
  return kOk;
}

std::int32_t _fmfe(std::int32_t env, const char* name, std::int32_t flag, std::int32_t keyLength,
                   std::int32_t dataLength) {
  // The total is summed in 64 bits so huge arguments cannot overflow before the limit check.
  if (!validName(name) || (flag != 0 && flag != 1) || keyLength < 1 || dataLength < 0 ||
      std::int64_t{flag} + keyLength + dataLength > kMaxRecordLength)
    return kBadArgument;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  Environment* e = findEnv(r, env);
  if (e == nullptr) return kNoEnvironment;
  if (e->files.contains(std::string_view(name))) return kFileExists;
  auto f = std::make_unique<File>();
  f->flag = flag;
  f->keyLength = keyLength;
  f->dataLength = dataLength;
  f->name = name;
  e->files.emplace(f->name, std::move(f));
  return kOk;
}

Handle _fmfo(std::int32_t env, const char* name) {
  if (!validName(name)) return nullptr;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  Environment* e = findEnv(r, env);
  if (e == nullptr) return nullptr;
  auto it = e->files.find(std::string_view(name));
  if (it == e->files.end()) return nullptr;
  File& f = *it->second;
  // Each open makes a new descriptor, so one file can have several handles, each with its own edge
  // mark.
  auto d = std::make_unique<FileDescriptor>();
  fillDescriptor(*d, f);
  d->file = &f;
  Handle h = d.get();
  f.opens.push_back(std::move(d));
  r.live.insert(h);
  return h;
}

std::int32_t _fmfc(Handle h) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  File* f = liveFile(r, h);
  if (f == nullptr) return kBadHandle;
  r.live.erase(h);
  // A second close of the same handle finds it gone from the live set and answers kBadHandle.
  std::erase_if(f->opens, [h](const auto& d) { return d.get() == h; });
  return kOk;
}

std::int32_t _fmrw(Handle h, const void* rec) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  File* f = liveFile(r, h);
  if (f == nullptr) return kBadHandle;
  if (rec == nullptr) return kBadArgument;
  const std::string_view key = f->keyOf(rec);
  const auto* bytes = static_cast<const char*>(rec);
  // lower_bound both tests for an existing key and serves as the insert hint; f->length() bytes of
  // rec replace or add the record.
  auto it = f->records.lower_bound(key);
  if (it != f->records.end() && it->first == key)
    it->second.assign(bytes, f->length());
  else
    f->records.emplace_hint(it, std::string(key), std::string(bytes, f->length()));
  return kOk;
}

std::int32_t _fmrd(Handle h, const void* rec) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  File* f = liveFile(r, h);
  if (f == nullptr) return kBadHandle;
  if (rec == nullptr) return kBadArgument;
  auto it = f->records.find(f->keyOf(rec));
  if (it == f->records.end()) return kNoRecord;
  f->records.erase(it);
  return kOk;
}

std::int32_t _fmre(Handle h, void* rec) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  File* f = liveFile(r, h);
  if (f == nullptr) return kBadHandle;
  if (rec == nullptr) return kBadArgument;
  auto it = f->records.find(f->keyOf(rec));
  if (it == f->records.end()) return kNoRecord;
  // Copies the whole stored record over the caller's buffer, key bytes included.
  copyOut(it->second, rec);
  return kOk;
}

std::int32_t _fmrg(Handle h, void* rec) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  File* f = liveFile(r, h);
  if (f == nullptr) return kBadHandle;
  if (rec == nullptr) return kBadArgument;
  const std::string_view key = f->keyOf(rec);
  // Example, key length 2 with records 00 00 and 'AB': starting from 00 00, the first call is
  // inclusive, serves 00 00 and marks kLowServed; the buffer still holds 00 00, so the next call
  // takes upper_bound and serves 'AB'. Any other key serves the first key strictly above it.
  const bool inclusive = h->edge != kLowServed && allBytes(key, 0x00);
  auto it = inclusive ? f->records.lower_bound(key) : f->records.upper_bound(key);
  if (it == f->records.end()) {
    h->edge = kNone;
    return kNoRecord;
  }
  h->edge = allBytes(it->first, 0x00) ? kLowServed : kNone;
  copyOut(it->second, rec);
  return kOk;
}

std::int32_t _fmrl(Handle h, void* rec) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  File* f = liveFile(r, h);
  if (f == nullptr) return kBadHandle;
  if (rec == nullptr) return kBadArgument;
  const std::string_view key = f->keyOf(rec);
  // Mirror of get-next: an all-0xFF key not just served is included by taking upper_bound and
  // stepping back; otherwise stepping back from lower_bound gives the last key strictly below.
  const bool inclusive = h->edge != kHighServed && allBytes(key, 0xFF);
  auto it = inclusive ? f->records.upper_bound(key) : f->records.lower_bound(key);
  if (it == f->records.begin()) {
    h->edge = kNone;
    return kNoRecord;
  }
  --it;
  h->edge = allBytes(it->first, 0xFF) ? kHighServed : kNone;
  copyOut(it->second, rec);
  return kOk;
}

std::int32_t recordLength(Handle h) {
  if (h == nullptr) return -1;
  const auto* raw = reinterpret_cast<const unsigned char*>(h);
  // Reads the bytes fillDescriptor wrote, without the lock or live check: flag 1, key 8, data 20
  // store body 28, so 28 + 0 + 1 gives 29, the record length.
  const auto body = static_cast<std::int16_t>(raw[kLengthOffset] | (raw[kLengthOffset + 1] << 8));
  return body + static_cast<std::int8_t>(raw[kExtraOffset]) + raw[kFlagOffset];
}

std::string fileName(Handle h) {
  if (h == nullptr) return {};
  const auto* raw = reinterpret_cast<const char*>(h) + kNameOffset;
  // Stops at the first zero byte or at kNameBytes, so a longer name comes back cut.
  return std::string(raw, strnlen(raw, kNameBytes));
}

std::int32_t recordCount(Handle h) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  File* f = liveFile(r, h);
  if (f == nullptr) return kBadHandle;
  return static_cast<std::int32_t>(std::min<std::size_t>(f->records.size(), INT32_MAX));
}

}  // namespace fam
