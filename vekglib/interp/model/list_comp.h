// Splitting value lists and compound names in place, behind the list exports of
// vekglib/intp_vekl.h.
#pragma once

#include <cstdint>

namespace vek::intp {

/// The next component of a list of `separator`-separated values at `*cursor`, as
/// VEKintpGetNextListComp gives it: a terminator is written into the text and the cursor moves
/// past it. `flags` are the list flags without the separator (bit 31 quiet).
char* nextListComp(char** cursor, char** component, uint32_t flags, char separator);
char16_t* nextListComp(char16_t** cursor, char16_t** component, uint32_t flags, char16_t separator);
/// The same for a list of lines.
char* lineListComp(char** cursor, char** component, uint32_t flags);
char16_t* lineListComp(char16_t** cursor, char16_t** component, uint32_t flags);
/// The next component of a compound name ("[My module].Task(1).Var") with its index arguments,
/// as VEKintpGetNextCompoundVarComp gives them.
char* compoundComp(char** cursor, char** component, char** arguments, uint32_t flags);
char16_t* compoundComp(char16_t** cursor, char16_t** component, char16_t** arguments, uint32_t flags);

}  // namespace vek::intp
