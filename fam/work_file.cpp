/*
 * Gives each work file a scoped life: construction deletes any file of that name, creates it empty
 * and opens one handle, throwing when that fails; destruction closes and deletes it.
 */
#include "fam/work_file.h"

#include <string>
#include <vector>

namespace fam {

WorkFile::WorkFile(std::int32_t env, const WorkFileShape& shape) : env_(env), shape_(shape) {
  // A leftover file with this name would make _fmfe answer kFileExists, so it is removed first.
  _fmfd(env, shape.name);
  const std::int32_t made = _fmfe(env, shape.name, shape.flag, shape.keyLength, shape.dataLength);
  h_ = made == kOk ? _fmfo(env, shape.name) : nullptr;
  if (!h_) throw std::runtime_error(std::string("Не удалось создать рабочий файл ") + shape.name);
}

WorkFile::~WorkFile() {
  _fmfc(h_);
  _fmfd(env_, shape_.name);
}

void WorkFile::clear() {
  std::vector<unsigned char> rec(static_cast<std::size_t>(shape_.recordLength()), 0);
  while (_fmrg(h_, rec.data()) == kOk) _fmrd(h_, rec.data());
}

}  // namespace fam
