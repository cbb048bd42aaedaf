/*
 * Wraps four fam record calls in one check. checkedCall refuses a null handle or a record length
 * that differs from the file's own. In either case it shows a message box with the call's tag and
 * returns -1. Only when both checks pass does it run the given call and return the library's
 * result unchanged.
 */
#include "records/record_calls.h"

#include <cstdio>
#include <string>

#include "messages/messages.h"

namespace qz {
namespace {

template <typename Call>
int checkedCall(const char* tag, fam::Handle h, void* record, int length, Call call) {
  if (!h) {
    ShowBox(1, "Ошибка FAM_W", "Ошибка 40 !");
    return -1;
  }
  const int fileLength = fam::recordLength(h);
  if (length != fileLength) {
    char text[160];
    // %.8s prints at most eight characters of the file name. snprintf cuts the whole message to
    // fit the 160-byte buffer, so an overlong text is truncated rather than overflowing.
    std::snprintf(text, sizeof text, "%s длины записи %d!=%d файла %.8s!", tag, length, fileLength,
                  fam::fileName(h).c_str());
    ShowBox(1, "Ошибка FAM_W", text);
    return -1;
  }
  // Every public wrapper passes the same handle and record through, so they differ only in their
  // tag and the library function the lambda forwards to.
  return call(h, record);
}

}  // namespace

int FARWL(fam::Handle h, void* record, int length) {
  return checkedCall("FARWL:", h, record, length, [](fam::Handle f, void* r) { return fam::_fmrw(f, r); });
}
int FAREL(fam::Handle h, void* record, int length) {
  return checkedCall("FAREL:", h, record, length, [](fam::Handle f, void* r) { return fam::_fmre(f, r); });
}
int FARGL(fam::Handle h, void* record, int length) {
  return checkedCall("FARGL:", h, record, length, [](fam::Handle f, void* r) { return fam::_fmrg(f, r); });
}
int FARLL(fam::Handle h, void* record, int length) {
  return checkedCall("FARLL:", h, record, length, [](fam::Handle f, void* r) { return fam::_fmrl(f, r); });
}

}  // namespace qz
