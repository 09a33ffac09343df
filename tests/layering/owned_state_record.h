// The record the owned-state plugin (owned_state_plugin.cpp) writes for a unit, as the scan
// (static_storage_scan.cpp) reads it back. One line each, paths absolute and last:
//   tavro-owned-state 1
//   defines <hash>               the unit's -D and -U options, in order
//   read <hash> <path>           each file of the unit outside the system headers, the plugin too
//   static <line> <name> <path>  each mutable variable of static or thread storage it defines there
//   end
// A record is current while each file it names still has the content it was made from and the
// unit is compiled with the same definitions; else the unit is read again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tavro::owned_state_record {

inline constexpr std::string_view kHeader = "tavro-owned-state 1";
inline constexpr std::string_view kPluginName = "tavro_owned_state";

// FNV-1a, 64 bits, as 16 hex digits: it tells a file changed since, nothing more is asked of it.
class Hash {
 public:
  void add(std::string_view bytes) {
    for (const unsigned char c : bytes) value_ = (value_ ^ c) * 0x100000001b3ULL;
  }
  std::string hex() const {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(value_));
    return out;
  }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

// What `defines` stands for: each definition as the compiler takes it ("NAME" or "NAME=VALUE"),
// with whether it is an undefinition. The compiler adds definitions of its own to those of the
// command line (__GCC_HAVE_DWARF2_CFI_ASM): names of that form, reserved to it, are left out.
inline void add_definition(Hash& hash, std::string_view definition, bool undefine) {
  if (definition.starts_with("__")) return;
  hash.add(undefine ? "U " : "D ");
  hash.add(definition);
  hash.add("\n");
}

}  // namespace tavro::owned_state_record
