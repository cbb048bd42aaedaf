/*
 * Maps 32-bit handles to typed entries: module pointers it does not own, texts or int arrays. Each
 * add takes the next free nonzero handle, and lookups return null or an empty text when a handle
 * is unknown or of another kind, so a mistyped handle does not yield the wrong object.
 */
#include "common/handle_registry.h"

namespace qz {

uint32_t HandleRegistry::add(Entry e) {
  while (next_ == 0 || entries_.count(next_)) ++next_;
  const uint32_t h = next_++;
  entries_.emplace(h, std::move(e));
  return h;
}

uint32_t HandleRegistry::addDataModule(Tdm* dm) {
  return add(Entry{Kind::DataModule, dm, {}, {}});
}
uint32_t HandleRegistry::addPersonnelModule(TDMK* dmk) {
  return add(Entry{Kind::PersonnelModule, dmk, {}, {}});
}
uint32_t HandleRegistry::addText(std::string value) {
  return add(Entry{Kind::Text, nullptr, std::move(value), {}});
}
uint32_t HandleRegistry::addIntArray(std::vector<int32_t> values) {
  return add(Entry{Kind::IntArray, nullptr, {}, std::move(values)});
}

const HandleRegistry::Entry* HandleRegistry::find(uint32_t h, Kind kind) const {
  const auto it = entries_.find(h);
  return it != entries_.end() && it->second.kind == kind ? &it->second : nullptr;
}

Tdm* HandleRegistry::dataModule(uint32_t h) const {
  const Entry* e = find(h, Kind::DataModule);
  return e ? static_cast<Tdm*>(e->object) : nullptr;
}

TDMK* HandleRegistry::personnelModule(uint32_t h) const {
  const Entry* e = find(h, Kind::PersonnelModule);
  return e ? static_cast<TDMK*>(e->object) : nullptr;
}

std::string HandleRegistry::text(uint32_t h) const {
  const Entry* e = find(h, Kind::Text);
  return e ? e->text : std::string();
}

// Keeps the handle when it already names a text; otherwise a new entry is made, so callers must
// store the returned handle.
uint32_t HandleRegistry::setText(uint32_t h, std::string value) {
  auto it = entries_.find(h);
  if (it != entries_.end() && it->second.kind == Kind::Text) {
    it->second.text = std::move(value);
    return h;
  }
  return addText(std::move(value));
}

std::vector<int32_t>* HandleRegistry::intArray(uint32_t h) {
  auto it = entries_.find(h);
  return it != entries_.end() && it->second.kind == Kind::IntArray ? &it->second.ints : nullptr;
}

void HandleRegistry::remove(uint32_t h) {
  entries_.erase(h);
}

}  // namespace qz
