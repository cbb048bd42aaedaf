#pragma once

// In-memory keyed record files ("work files") grouped in environments.
//
// A record is `flag + keyLength + dataLength` bytes. Its key is the bytes
// [flag, flag + keyLength); with flag 1 the first byte is a row mark that is
// stored and returned with the record but is not part of the key. Keys compare
// bytewise as unsigned bytes (memcmp order), so numbers and dates stored high
// byte first sort by value.
//
// Every call takes one process-wide lock, so environments may be used from
// several threads; the intended caller is single-threaded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace fam {

// Result codes. Reads return kNoRecord when nothing matches or a walk ends.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNoRecord = 1;
inline constexpr std::int32_t kBadHandle = -1;      // null, closed or deleted file handle
inline constexpr std::int32_t kBadArgument = -2;    // null record/name or invalid file shape
inline constexpr std::int32_t kNoEnvironment = -3;  // unknown environment handle
inline constexpr std::int32_t kFileExists = -4;     // _fmfe on a name already in use

inline constexpr std::int32_t kMaxRecordLength = 32767;
inline constexpr std::size_t kMaxNameLength = 64;

// Byte contract of an open-file descriptor, read directly by other code.
// Record length = int16 LE at kLengthOffset (keyLength + dataLength)
//               + int8 at kExtraOffset (always 0)
//               + uint8 at kFlagOffset (the flag).
// The name's first 8 characters sit at kNameOffset, NUL-padded.
inline constexpr std::size_t kDescriptorBytes = 64;
inline constexpr std::size_t kLengthOffset = 36;
inline constexpr std::size_t kExtraOffset = 48;
inline constexpr std::size_t kFlagOffset = 51;
inline constexpr std::size_t kNameOffset = 53;
inline constexpr std::size_t kNameBytes = 8;

namespace detail {
struct File;
}

struct FileDescriptor {
  std::array<std::uint8_t, kDescriptorBytes> raw{};  // must stay the first member
  detail::File* file = nullptr;
  std::uint8_t edge = 0;  // whether the last walk step returned a boundary-key record
};
static_assert(std::is_standard_layout_v<FileDescriptor>);
static_assert(offsetof(FileDescriptor, raw) == 0);
static_assert(kNameOffset + kNameBytes <= kDescriptorBytes);

using Handle = FileDescriptor*;

// Returns a new non-zero environment handle.
std::int32_t createEnvironment();
// Frees the environment with all its files and their handles; unknown handles are ignored.
void destroyEnvironment(std::int32_t env);

// Library start-up check run at every module entry: makes sure the registry exists.
// The arguments (callers pass 2, 0) are ignored; always returns kOk.
std::int32_t _fmsc(std::int32_t a, std::int32_t b);

// Deletes the file and invalidates its handles. kOk when the file is now absent
// (deleted or never there); kNoEnvironment; kBadArgument for a null/empty name.
std::int32_t _fmfd(std::int32_t env, const char* name);

// Creates an empty file. Names are 1..kMaxNameLength characters, compared exactly
// and in full (only the first 8 show in the descriptor). flag is 0 or 1,
// keyLength >= 1, dataLength >= 0, record length <= kMaxRecordLength.
// kOk, kBadArgument, kNoEnvironment or kFileExists; nothing changes on error.
std::int32_t _fmfe(std::int32_t env, const char* name, std::int32_t flag, std::int32_t keyLength,
                   std::int32_t dataLength);

// Opens the file: each call returns a new descriptor with its own walk state,
// valid until _fmfc, deletion of the file or destruction of the environment.
// nullptr when the environment or file does not exist.
Handle _fmfo(std::int32_t env, const char* name);

// Closes a handle: kOk or kBadHandle.
std::int32_t _fmfc(Handle h);

// Record calls: `rec` is a full record buffer (recordLength bytes). All return
// kBadHandle for a null/stale handle and kBadArgument for a null rec.

// Stores rec under its key, replacing a record with that key. kOk.
std::int32_t _fmrw(Handle h, const void* rec);
// Deletes the record with rec's key. kOk or kNoRecord.
std::int32_t _fmrd(Handle h, const void* rec);
// Reads the record with rec's key into rec. kOk or kNoRecord (rec untouched).
std::int32_t _fmre(Handle h, void* rec);

// Walks. _fmrg reads the first record with a key above rec's key, _fmrl the last
// one below it; kNoRecord (rec untouched) at the end.
// A walk starts from a cleared key (all 0x00) forward or an all-0xFF key backward.
// So that such a walk still sees a record whose key is that boundary value, the
// step from a boundary key includes it, unless the previous walk step on this
// handle just returned it (then the walk moves on). Only _fmrg/_fmrl change that
// state, so rewriting or deleting records inside a walk is safe. Corner: a walk
// abandoned right after returning the boundary record and restarted on the same
// handle skips that record once.
std::int32_t _fmrg(Handle h, void* rec);
std::int32_t _fmrl(Handle h, void* rec);

// Readers of the descriptor bytes; h must be a live handle (-1 / "" for null).
std::int32_t recordLength(Handle h);
std::string fileName(Handle h);

// Number of records in the file, or kBadHandle.
std::int32_t recordCount(Handle h);

}  // namespace fam
