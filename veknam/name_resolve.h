// Compound object names taken apart and resolved inside one controller, addresses named back,
// and the catalogue messages of the name service.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "name_db_internal.h"

namespace vek::nam {

/// One component of a compound name: the text up to the next ".", "(" or "[", and what its
/// parentheses hold (empty without).
struct NameComponent {
  std::string text;
  std::string index;
};

/// Takes a name apart one component at a time.
class NameSplitter {
 public:
  NameSplitter(const std::string& text, uint32_t flags);
  /// False when no component is left or the name is composed incorrectly (Failed()).
  bool Next(NameComponent& out);
  /// Whether anything follows the components taken.
  bool More() const;
  std::string Rest() const;
  bool Failed() const { return failed_; }

 private:
  std::vector<char> buffer_;
  char* cursor_ = nullptr;
  uint32_t flags_;
  bool failed_ = false;
};

/// An index that begins with a digit, and its leading decimal value (0xFFFF otherwise).
bool IsNumber(const std::string& index);
int32_t NumberOf(const std::string& index);
/// The component begins with the word, ignoring case ("Texts" matches "Texts" and "TextsX").
bool MatchesWord(const std::string& component, const char* word);

/// Puts catalogue message `number` of the name service with its placeholders replaced; bit 31
/// of the flags suppresses the prompt.
void ReportMessage(int32_t number, const std::vector<std::pair<const char*, std::string>>& values, uint32_t flags);
/// "The compound variable '<name>' is composed incorrectly." unless bit 31 is set.
void ReportSyntax(const std::string& name, uint32_t flags);
/// The number of the catalogue message this thread put last (0 after clearing).
int32_t LastNameMessage();
void ClearLastNameMessage();

/// Where a variable lies in a controller. Before a resolution segment and cell are -1.
struct VarAddress {
  int16_t segment = -1;
  int16_t cell = -1;
  int32_t type = 0;
  int32_t kind = 0;
};

/// Resolves the object part of a name in the controller (locked meanwhile); `whole` is the name
/// as the caller gave it, for messages.
bool ResolveObjectName(CNameController& controller, const std::string& whole, const std::string& object, uint32_t flags,
                       int32_t& status, VarAddress& address);

/// What a DPac member names: a variable with a base (record's first cell or page; 0xFFFF none),
/// or a direct cell and type.
struct PackageMember {
  bool found = false;
  bool direct = false;
  VarInfo variable;
  int32_t base = 0xFFFF;
  int16_t cell = -1;
  int32_t type = 0;
};
PackageMember ResolvePackageMember(CNameDPac& dpac, NameSplitter& rest, const std::string& object, uint32_t flags);

/// The name of the variable at an address: the short form is the variable's name with its page
/// prefix, the full form adds controller and object names.
bool NameVarAddress(CNameProject& project, uint32_t pla, uint32_t ela, uint32_t segment, uint32_t cell, int32_t kind,
                    uint32_t flags, bool shortForm, int32_t& status, int32_t& type, std::string& name);

}  // namespace vek::nam
