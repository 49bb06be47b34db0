// The command-line reader and the command-line handle's text form.
#include <string>

#include "interp/cmdline/cmdline_intp.h"
#include "interp/lexer/gen_lex.h"
#include "text/undefined_marker.h"

namespace vek {

namespace {

constexpr const char* kParameterExpected = "Identifier (parameter) in command line ";
constexpr const char* kArgumentExpected = "Identifier (argument) in command line ";

// Keeps one token of lookahead: at the start of each round in Read, lookahead_ holds the first
// token not yet used. The handle is made in the constructor, so the entries read before a syntax
// error can still be handed out; the destructor deletes it unless TakeHandle has given it away.
class CCmdLineIntp : public CGenSyntax<char> {
 public:
  CCmdLineIntp(const char* text, uint32_t flags, IIntpError* sink, uint32_t* status, const char* description)
      : CGenSyntax<char>(LexText<char>{text}, flags, sink, status, description),
        handle_(new CCmdLineIntpHandle("string", sink, flags & kReadCreationMask, description)),
        entrySink_(sink) {
    // The lexer sets line ends up as tokens of their own; here they only part words, like a space.
    // The classes can still be changed at this point because no token has been read yet.
    SetClass('\r', kLexBlank);
    SetClass('\n', kLexBlank);
    SetClass('/', kLexSymbol);
    SetClass('-', kLexSymbol);
    SetClass('=', kLexSymbol);
    SetClass('"', kLexQuote);
  }
  ~CCmdLineIntp() override { delete handle_; }

  bool Read();
  CCmdLineIntpHandle* TakeHandle() {
    CCmdLineIntpHandle* handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  bool IsSymbol(char c) const { return kind_ == kLexSymbol && lookahead_.size() == 1 && lookahead_[0] == c; }
  /// After "=": the value must follow.
  void ReadArgument(IIntpObjectHandle& entry);

  CCmdLineIntpHandle* handle_;
  IIntpError* entrySink_;
};

// Entered with "=" as the current token, left with the token after the value. On a syntax error
// the entry's value stays as the caller set it.
void CCmdLineIntp::ReadArgument(IIntpObjectHandle& entry) {
  GetLookahead();
  if (kind_ != kLexIdentifier) {
    SyntaxError(kArgumentExpected);
    return;
  }
  entry.Set(1, lookahead_.c_str());
  GetLookahead();
}

bool CCmdLineIntp::Read() {
  if (status_ & kStatusFailed) return false;
  GetLookahead();
  while (IsOk()) {
    // A quoted "/" or "-" comes from the lexer as an identifier, so it is taken as a word and
    // starts no switch.
    const bool isSwitch = IsSymbol('/') || IsSymbol('-');
    if (!isSwitch && kind_ != kLexIdentifier) break;
    // Belongs to this loop until InsertLast accepts it; when that fails, it is deleted at the end
    // of the round.
    auto* entry = new CIntpObjectHandleA(2, entrySink_);
    if (isSwitch) {
      GetLookahead();
      if (kind_ == kLexIdentifier) {
        entry->Set(0, lookahead_.c_str());
        GetLookahead();
        if (IsSymbol('=')) ReadArgument(*entry);
      } else {
        SyntaxError(kParameterExpected);
      }
    } else {
      // Whether the word is a name or a plain argument shows only at the next token, and reading
      // that overwrites lookahead_. So the word goes into both attributes first and one is cleared
      // afterwards: "a=b" gives name a and value b, "a" alone gives no name and value a.
      entry->Set(0, lookahead_.c_str());
      entry->Set(1, lookahead_.c_str());
      GetLookahead();
      if (IsSymbol('=')) {
        // Cleared before the argument is read, so that "a=" with nothing usable behind it leaves
        // an undefined value and not a second copy of the name.
        entry->Set(1, intp::undefinedAttr());
        ReadArgument(*entry);
      } else {
        entry->Set(0, intp::undefinedAttr());
      }
    }
    // Kept also when it ended in a syntax error.
    if (!handle_->InsertLast(entry)) delete entry;
  }
  return IsOk();
}

// A word that holds a character the reader splits words at goes in double quotes.
std::string writtenWord(const std::string& word) {
  // An empty word needs the quotes too: without them nothing would be written, while "" is read
  // back as an empty word.
  bool quote = word.empty();
  for (char c : word)
    if (c == '/' || c == '-' || c == '=' || c == ' ' || (c >= 9 && c <= 13)) quote = true;
  if (!quote || word.find('"') != std::string::npos) return word;
  return "\"" + word + "\"";
}

}  // namespace

CCmdLineIntpHandle::CCmdLineIntpHandle(const char* name, IIntpError* sink, uint32_t creationFlags,
                                       const char* description)
    : CIntpHandle2D(name, sink, creationFlags, description && *description ? description : "the command line") {}

std::string CCmdLineIntpHandle::WriteToString(uint32_t) {
  std::string out;
  bool glued = false;  // the text ends with a switch's name
  while (IIntpObjectHandle* entry = GetNext()) {
    const std::string name = entry->GetSize() > 0 ? entry->PeekAttribute(0) : std::string(intp::undefinedAttr());
    const std::string value = entry->GetSize() > 1 ? entry->PeekAttribute(1) : std::string(intp::undefinedAttr());
    const bool hasName = name != intp::undefinedAttr(), hasValue = value != intp::undefinedAttr();
    if (hasName) {
      // The reader skips blanks after "/", so "/ L" is read as the switch L. Two switches without
      // values come out as "/ A/ B", which still splits, because "/" ends a word.
      out += "/ " + writtenWord(name);
      glued = !hasValue;
      if (hasValue) out += " = " + writtenWord(value) + " ";
    } else if (hasValue) {
      // A plain argument after a switch without value would join the switch's name.
      if (glued) out += ' ';
      out += writtenWord(value) + " ";
      glued = false;
    }
    entry->ResetCursor();
  }
  return out;
}

namespace intp {

bool readCommandLine(const char* text, CCmdLineIntpHandle** handle, uint32_t flags, uint32_t* status,
                     const char* description, IIntpError* sink) {
  CCmdLineIntp reader(text ? text : "", flags | kReadFromText, sink, status, description);
  const bool ok = reader.Read();
  // Taken after a failed read as well, and before the reader goes out of scope, whose destructor
  // would delete it.
  CCmdLineIntpHandle* made = reader.TakeHandle();
  if (handle) {
    *handle = made;
  } else {
    delete made;
  }
  return ok;
}

}  // namespace intp

}  // namespace vek
