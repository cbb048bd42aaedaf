#pragma once
// The host context block: the host's live state handed to the module on every call. Its
// fields sit at fixed offsets shared by the host and all its modules; slots that held a
// pointer or a string object on the original 32-bit host hold a 32-bit handle of the host's
// HandleRegistry here. Member functions are non-virtual and leave the layout alone.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace db {
class Value;
}

namespace qz {

class HandleRegistry;
class Tdm;

class compark {
 public:
  // Texts of the members below are UTF-8; the database layer converts them.

  // The block's main data module, resolved through the host's registry; null when there is none.
  Tdm* dataModule() const;

  // Context refresh and enterprise passport (passport.cpp).
  void ref_comp();
  // 0, or the system's last error code (-1 when that is 0) after showing the failure.
  int ini_ZPPASP();
  // The generator's next value, or Null on failure when raise is false (otherwise throws).
  db::Value GetGEN_ID(int index, int step, bool raise);
  db::Value GetUND_ID(bool raise);
  db::Value GetUNSD_ID(bool raise);
  // System constants MONOPOL and DOPUSRMON, on this block's payroll connection. The writes
  // commit whatever is open on that connection first.
  std::string GetMonopol();
  void SetMonopol(const std::string& name);
  std::string GetDopUsrMon();
  void SetDopUsrMon(const std::string& name);

  // Department scope (dept_scope.cpp). The scope is the registry's int array `kpsew`:
  // element 0 the count N, then N department codes; handle 0 is the empty scope.
  int KpSewCount() const;
  int KpSew(int index) const;  // throws std::out_of_range with the Russian range message
  bool KpInKpSew(int code) const;
  std::vector<int32_t> GetCopyKpSew() const;  // N + 1 elements, empty when the scope is empty
  void SetKpSew(const int32_t* scope);        // laid out as kpsew; null empties the scope
  void SetKpSew(int code);                    // one code; a code below 1 empties the scope
  void LoadKpSewFromZPClients();
  std::string GetKpSewForWhere(const std::string& column) const;

  // Document locks in SPCONST (doc_locks.cpp).
  bool GetLocEx(const std::string& key);
  bool SetLocEx(const std::string& key, bool lock);

  // Messages, month names, amounts in words, rounding (formatting.cpp). Texts are UTF-8;
  // lengths count characters.
  static int armerr(const std::string& text);
  static int armerr(int kind, const std::string& text);
  static int armerr(int kind, const char* text);
  static int armerr(int kind, const char* caption, const std::string& text);
  static std::string getWriteMonthM(int month, int grammaticalCase);
  static std::string getWriteMonth(double date, int grammaticalCase);
  static int summa(double amount, std::string& out);
  static int zahls(const std::string& digits, std::string& out);
  static int dzero(double value);
  static void ldsd(std::string& out, double value, int decimals);
  static void sldd(const std::string& text, double* value);
  static void rndd(double* value, int decimals);

  // Sibling modules and report copies (sibling_calls.cpp).
  // Runs `command` of the sibling `prefix` with up to ten pointer-sized arguments.
  int l_call(const std::string& prefix, const std::string& command, std::initializer_list<intptr_t> args = {});
  // A fresh working copy of the report template `name`; 0 and its path in out, or -1.
  int mopenx(const std::string& name, std::string& out, const char* extension = nullptr);

  uint32_t reserved0;         // 0: the host's
  uint32_t dm;                // 4: handle of the main data module (Tdm)
  int32_t famEnv;             // 8: record-file environment
  char moduleDir[252];        // 12: folder of the sibling modules, ending with a separator
  double workDate;            // 264: working date (TDateTime)
  double periodFromDate;      // 272
  double periodToDate;        // 280
  uint16_t workDateParts[3];  // 288: day, month, year of workDate
  uint16_t periodFrom[3];     // 294
  uint16_t periodTo[3];       // 300
  char deptName[41];          // 306: name of the current department, zero-terminated
  uint8_t reserved347;
  int32_t deptTN;    // 348
  int32_t deptCode;  // 352: code of the current department
  uint8_t reserved356[132];
  double actualDate;  // 488: actuality date
  double spuukDate1;  // 496
  double spuukDate2;  // 504
  uint8_t reserved512[4];
  uint8_t htrMode;            // 516: 1 view only, 2 selection and transfer, other full access
  uint8_t showHeaders;        // 517
  uint8_t showAbolished;      // 518
  uint8_t showSupernumerary;  // 519
  uint32_t DMK;               // 520: handle of the personnel data module (TDMK), 0 when none
  uint8_t reserved524[260];
  int32_t oracleMode;  // 784
  int32_t formScale;   // 788: form scale in ten-thousandths
  uint32_t userName;   // 792: text handle
  uint8_t reserved796[8];
  int32_t traceCalls;  // 804
  uint8_t reserved808[8];
  // Enterprise passport (816 ... 1020); texts are handles.
  int32_t GNI;      // 816
  int32_t NASH;     // 820
  int32_t BUH;      // 824
  uint32_t INN;     // 828
  int32_t RASH;     // 832
  int32_t KASSIR;   // 836
  int32_t ZAMDIR;   // 840
  uint32_t N;       // 844
  uint32_t OGRN;    // 848
  uint32_t OKATO;   // 852
  uint32_t OKWED;   // 856
  uint32_t OKDP;    // 860
  uint32_t OKOGU;   // 864
  uint32_t OKONH;   // 868
  uint32_t OKOPF;   // 872
  uint32_t OKFS;    // 876
  uint32_t OKPO;    // 880
  uint32_t KPP;     // 884
  uint32_t RGPF;    // 888
  uint32_t RGFSS;   // 892
  uint32_t RGFOMS;  // 896
  uint32_t OKTMO;   // 900
  uint8_t BSKS;     // 904
  uint8_t BSKSS;    // 905
  uint8_t reserved906[2];
  int32_t BSKK;   // 908
  double NDFLFB;  // 912
  double TRAVM;   // 920
  double PROF;    // 928
  double PERKOP;  // 936
  double DOSTAV;  // 944
  double ESNKOP;  // 952
  uint8_t KBU;    // 960
  uint8_t reserved961[3];
  int32_t clientId;    // 964
  int32_t clientKpv;   // 968
  uint32_t BUHSNAME;   // 972
  uint32_t BUHFNAME;   // 976
  uint32_t KASSNAME;   // 980
  uint32_t KASFNAME;   // 984
  uint32_t ZAMDSNAME;  // 988
  uint32_t ZAMDFNAME;  // 992
  uint8_t reserved996[20];
  int32_t USN;   // 1016
  int32_t KBUO;  // 1020
  uint8_t reserved1024[12];
  int32_t calcState;     // 1036: 0 off, 1 started here, 2 found running
  uint32_t calcMapping;  // 1040: handle of the calculator's shared memory
  uint8_t reserved1044[12];
  uint32_t userText3;  // 1056: text handle
  uint32_t userText2;  // 1060: text handle
  uint8_t reserved1064[320];
  int32_t otzKdrMode;  // 1384
  int32_t NACHOK;      // 1388
  uint8_t reserved1392[8];
  int32_t scopeSwitch;  // 1400
  uint8_t flag1404;     // 1404
  uint8_t reserved1405[3];
  uint32_t kpsew;  // 1408: handle of the department scope (count, then codes), 0 empty
  uint8_t reserved1412[4];
  HandleRegistry* registry;  // 1416: the host's handle registry
};

}  // namespace qz

// The offsets are the contract between the host and its modules.
#define QZ_AT(field, off) static_assert(offsetof(qz::compark, field) == (off), #field)
QZ_AT(dm, 4);
QZ_AT(famEnv, 8);
QZ_AT(moduleDir, 12);
QZ_AT(workDate, 264);
QZ_AT(periodFromDate, 272);
QZ_AT(periodToDate, 280);
QZ_AT(workDateParts, 288);
QZ_AT(periodFrom, 294);
QZ_AT(periodTo, 300);
QZ_AT(deptName, 306);
QZ_AT(deptTN, 348);
QZ_AT(deptCode, 352);
QZ_AT(actualDate, 488);
QZ_AT(spuukDate1, 496);
QZ_AT(spuukDate2, 504);
QZ_AT(htrMode, 516);
QZ_AT(showHeaders, 517);
QZ_AT(showAbolished, 518);
QZ_AT(showSupernumerary, 519);
QZ_AT(DMK, 520);
QZ_AT(oracleMode, 784);
QZ_AT(formScale, 788);
QZ_AT(userName, 792);
QZ_AT(traceCalls, 804);
QZ_AT(GNI, 816);
QZ_AT(NASH, 820);
QZ_AT(BUH, 824);
QZ_AT(INN, 828);
QZ_AT(RASH, 832);
QZ_AT(KASSIR, 836);
QZ_AT(ZAMDIR, 840);
QZ_AT(N, 844);
QZ_AT(OGRN, 848);
QZ_AT(OKATO, 852);
QZ_AT(OKWED, 856);
QZ_AT(OKDP, 860);
QZ_AT(OKOGU, 864);
QZ_AT(OKONH, 868);
QZ_AT(OKOPF, 872);
QZ_AT(OKFS, 876);
QZ_AT(OKPO, 880);
QZ_AT(KPP, 884);
QZ_AT(RGPF, 888);
QZ_AT(RGFSS, 892);
QZ_AT(RGFOMS, 896);
QZ_AT(OKTMO, 900);
QZ_AT(BSKS, 904);
QZ_AT(BSKSS, 905);
QZ_AT(BSKK, 908);
QZ_AT(NDFLFB, 912);
QZ_AT(TRAVM, 920);
QZ_AT(PROF, 928);
QZ_AT(PERKOP, 936);
QZ_AT(DOSTAV, 944);
QZ_AT(ESNKOP, 952);
QZ_AT(KBU, 960);
QZ_AT(clientId, 964);
QZ_AT(clientKpv, 968);
QZ_AT(BUHSNAME, 972);
QZ_AT(BUHFNAME, 976);
QZ_AT(KASSNAME, 980);
QZ_AT(KASFNAME, 984);
QZ_AT(ZAMDSNAME, 988);
QZ_AT(ZAMDFNAME, 992);
QZ_AT(USN, 1016);
QZ_AT(KBUO, 1020);
QZ_AT(calcState, 1036);
QZ_AT(calcMapping, 1040);
QZ_AT(userText3, 1056);
QZ_AT(userText2, 1060);
QZ_AT(otzKdrMode, 1384);
QZ_AT(NACHOK, 1388);
QZ_AT(scopeSwitch, 1400);
QZ_AT(flag1404, 1404);
QZ_AT(kpsew, 1408);
QZ_AT(registry, 1416);
#undef QZ_AT
static_assert(std::is_standard_layout_v<qz::compark>);
static_assert(sizeof(qz::compark) == 1424);
