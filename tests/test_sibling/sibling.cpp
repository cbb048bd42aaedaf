// A sibling module for the tests of the sibling calls, built in three forms: one that speaks the
// host's interface version (SIBLING_VERSION), one that answers another version, and one whose
// entry is exported under the wrong name.
//
// Commands: "CTRLVERDLL" answers the version. "THROW" throws std::runtime_error. Any other word
// echoes: slot 2 is a 512-byte text buffer receiving "host|count|path|word|slot5|...|slot11", slot 3 an
// optional callback run during the call with slot 4; the result is 42.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

int answer(void* host, int32_t count, const intptr_t* slots) {
  const char* word = reinterpret_cast<const char*>(slots[1]);
  if (std::strcmp(word, "CTRLVERDLL") == 0) return SIBLING_VERSION;
  if (std::strcmp(word, "THROW") == 0) throw std::runtime_error("sibling failed");
  if (const auto callback = reinterpret_cast<void (*)(intptr_t)>(slots[3])) callback(slots[4]);
  char* out = reinterpret_cast<char*>(slots[2]);
  int n = std::snprintf(out, 512, "%p|%d|%s|%s", host, static_cast<int>(count), reinterpret_cast<const char*>(slots[0]),
                        word);
  for (int i = 5; i < 12 && n > 0 && n < 512; ++i)
    n += std::snprintf(out + n, 512 - n, "|%ld", static_cast<long>(slots[i]));
  return 42;
}

}  // namespace

#ifdef SIBLING_WRONG_ENTRY
#define SIBLING_ENTRY_NAME "main_dll"
#else
#define SIBLING_ENTRY_NAME "_main_dll"
#endif

extern "C" __attribute__((visibility("default"))) int main_dll(void* host, int32_t count,
                                                               intptr_t* slots) __asm__(SIBLING_ENTRY_NAME);

extern "C" int main_dll(void* host, int32_t count, intptr_t* slots) {
  return answer(host, count, slots);
}
