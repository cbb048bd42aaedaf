#pragma once
// The demo enterprise as a model in memory: departments, employees, positions with their
// versions, and the arrangement with its orders. Built once from the options, then written
// into each database by its writer.
#include <string>
#include <vector>

#include "schema/demo_internal.h"
#include "schema/schema.h"

namespace schema::detail {

enum class DeptKind { Root, Division, Office, Shop, Section, AuxShop, Store, Social, Abolished };

struct Dept {
  int kp = 0, owner = 0, level = 0, division = 0, shopNo = 0;
  std::string sname, fname;
  DeptKind kind = DeptKind::Office;
  int head = 0;           // job of the head position, 0 for none
  std::vector<int> pool;  // jobs of the other positions
  int weight = 0;         // share of the employees
  int vd = 9, ut = 1, rr = 1, iff = 1, cotz = 26, mst = 3;
  Date founded;
  int quota = 0;
  bool ordered = false;  // positions carry a display order NN
};

struct Person {
  int kp = 0, tn = 0, owner = 0;
  std::string sname, fname;
  Date hired, left;  // left: no date while employed
  bool current = false;
};

struct Holder {
  int person = 0;  // index in persons
  Date from, to;   // to: no date while holding the place
  double stv = 1.0;
  Date raise;                   // individual raise, if any
  Date leaveFrom, leaveTo;      // parental leave of the holder (a replacement holds Z 1)
  std::vector<int> allowances;  // indexes in kAllowances
  std::vector<int> allowanceValues;
};

struct Place {
  int ns = 0, z = 0;
  std::vector<Holder> holders;  // in time order
};

struct Version {
  Date fd;
  int kp = 0;
  double stv = 0, okl = 0;
  int arh = 0, vid = 0, kdht = 0;
  Date fdu;
  std::string np;
  bool fromIndexation = false;
};

struct Position {
  int dept = 0, pr = 1, nkd = 0, nn = 0, lineNo = 0;
  int kd = 0, kat = 0, opl = 1, rz = 0;
  int ut = 1, rr = 1, vd = 9, iff = 1, kzu = 4, kurc = 0, cotz = 26, kpvz = 1, chz = 0, vzz = 9;
  int ts = 1, mst = 0, ktpd = 1, svht = 0;
  Date created, abolished;
  bool longUnused = false, arh98 = false, indexedI2 = false;
  double vacantUnits = 0;
  std::string comment, np;
  std::vector<Place> places;
  std::vector<int> headerAllowances;
  std::vector<int> headerAllowanceValues;
  // built from the above
  std::vector<Version> header;
  std::vector<std::vector<Version>> placeVersions;
};

// One row of the arrangement, with local numbers for UNSD until the generator is drawn.
struct ArrRow {
  int owner = 0, kd = 0, nkd = 0, kp = 0;
  Date dto;
  int ktd = 0, unsd = 0;
  int nn = 0, ktht = 0;
  double okl = 0, stv = 0;
  int kat = 0, rz = 0, opl = 0, kut = 0, krr = 0, ktpd = 0;
  std::string nmdd, primd;
  int ktdk = 0, unsdk = 0;
  Date dtok;
  int vd = 0, iff = 0, cotz = 0, kpvz = 0, chz = 0, vzz = 0, kzu = 0, kurc = 0;
  Date dtps, fdpsk;
  int prps = -1, kodpr = 0, ts = 0, mst = 0;
  int order = 0;  // local order (KDSDJZ) number, 0 when the row has no order line
  std::string motive;
  const Holder* holder = nullptr;  // the row that carries the holder's allowances
};

struct Order {
  int ktd = 0;
  Date dtv;
  std::string nd, komm;
};

struct Enterprise {
  Enterprise() = default;
  // Arrangement rows point at holders inside the positions: a move keeps them valid, a copy
  // would not.
  Enterprise(Enterprise&&) = default;
  Enterprise(const Enterprise&) = delete;
  Enterprise& operator=(const Enterprise&) = delete;

  Date r;        // the reference date
  int year = 0;  // its year
  Date i1;       // the indexation of 1 January R-2
  Date i2;       // the applied indexation document of 1 October R-1

  std::vector<Dept> depts;  // KP = index + 1
  std::vector<Person> persons;
  std::vector<Position> positions;
  std::vector<ArrRow> arrangement;
  std::vector<Order> orders;  // local order numbers are index + 1
  int repairShop = -1;        // department of the applied indexation document
  int firstShop = -1;         // department of the open document and of the user
  int abolishedDept = -1;

  // The department and every department below it, as indexes.
  std::vector<int> subtreeOf(int deptIndex) const;
  // Levels from the department up to top.
  int depthBelow(int deptIndex, int top) const;
};

// Builds the enterprise, drawing from rnd; the writers go on drawing from the same stream.
Enterprise buildEnterprise(const DemoOptions& options, Random& rnd);

}  // namespace schema::detail
