#pragma once
// What the host and its modules agree on before any command: a module asked with the version word
// answers the interface version, and a caller refuses a module of another version.

namespace qz {

inline constexpr int kModuleVersion = 61145;
inline constexpr char kModuleVersionWord[] = "CTRLVERDLL";

}  // namespace qz
