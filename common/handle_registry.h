#pragma once
// The host's table of objects that the context block names by 32-bit handle: its data
// modules, texts and the department-scope array. The block travels between separately
// built modules, so it carries handles, never pointers to library types.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qz {

class Tdm;
class TDMK;

class HandleRegistry {
 public:
  // 0 is never a valid handle: it stands for "none".
  uint32_t addDataModule(Tdm* dm);
  uint32_t addPersonnelModule(TDMK* dmk);
  uint32_t addText(std::string value = {});
  uint32_t addIntArray(std::vector<int32_t> values);

  Tdm* dataModule(uint32_t h) const;
  TDMK* personnelModule(uint32_t h) const;
  // The text of a handle; an unknown handle reads as an empty text.
  std::string text(uint32_t h) const;
  // Sets the text of a handle; a handle of 0 or of another kind gets a new text handle.
  uint32_t setText(uint32_t h, std::string value);
  std::vector<int32_t>* intArray(uint32_t h);

  void remove(uint32_t h);
  std::size_t size() const { return entries_.size(); }

 private:
  enum class Kind { DataModule, PersonnelModule, Text, IntArray };
  struct Entry {
    Kind kind;
    void* object = nullptr;  // not owned
    std::string text;
    std::vector<int32_t> ints;
  };
  uint32_t add(Entry e);
  const Entry* find(uint32_t h, Kind kind) const;

  std::unordered_map<uint32_t, Entry> entries_;
  uint32_t next_ = 1;
};

}  // namespace qz
