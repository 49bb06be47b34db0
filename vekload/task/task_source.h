// The input of the task scanner: a task source read whole, its CODE and CONST sections found,
// bytes handed out through the OEM-to-ANSI table, and scramble blocks deciphered on the way as
// further levels of input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vekglib/sapphire.h"
#include "vekl/scanner.h"

namespace vek::vekl {
class ITaskConv;
}

namespace vek::load {

/// The OEM (code page 850) to ANSI (Windows-1252) table of code text: bytes below 0x80 stay
/// (but 0x0F, 0x14 and 0x15), the box-drawing characters become "+", "-" and 0xA6.
const std::array<uint8_t, 256>& OemToAnsiTable();

/// The keyed Sapphire II state of scramble blocks: made once per process from [VEKload]
/// ScrambleKey of the machine's Morvane.ini (six decimal digits), else the built-in key. The key
/// itself is never shown.
const CSapphire& ScrambleKeyState();

/// The messages of damaged scramble blocks; they name no byte of the block.
extern const char kScrambleNoEnd[];
extern const char kScrambleIdOpen[];
extern const char kScrambleCorrupt[];
extern const char kScrambleTooDeep[];

class CTaskSource : public vekl::ITaskSource {
 public:
  /// The most scramble blocks inside one another.
  static constexpr size_t kMostNestedBlocks = 28;

  /// Reads `path` whole ("Internal error reading file " + path when it cannot be read), finds the
  /// CODE section (10001 when there is none) and its end from the back (10526 when there is
  /// none). Reports go through `converter` without a source line.
  CTaskSource(std::string path, vekl::ITaskConv& converter);
  /// Builds the source from bytes in memory (for readers that have the text already).
  CTaskSource(std::string path, std::vector<uint8_t> bytes, vekl::ITaskConv& converter);
  ~CTaskSource() override;

  /// Whether there is CODE text to scan.
  bool HasCode() const { return pos_ < end_; }
  /// The source's 1-based line of the current position (after FindSection).
  int32_t Line() const { return line_; }
  /// 0 while the file itself is read, else the number of scramble blocks being read.
  size_t Depth() const { return stack_.size(); }
  /// Whether line n of the scanner's count was read from a scramble block (its lines are counted
  /// as the scanner counts them: the text's line feeds as they were handed out).
  bool IsScrambledLine(int32_t n) const;

  // ITaskSource
  int NextByte() override;
  int Translate(int byte) override { return OemToAnsiTable()[uint8_t(byte)]; }
  bool ExpandScrambleBlock(size_t readAhead) override;
  int32_t FirstLine() const override { return line_; }

  /// Line n (from 1) of the file, without its line end, in the ANSI character set; "" past the end.
  std::string SourceLineText(int32_t n) const;
  /// Positions the source at the section `name` ("{" and the name, without regard to case);
  /// false (10001 reported, the position at the end) when there is none.
  bool FindSection(const std::string& name);

  /// The text of the CONST section up to the end of the code text; empty when there is none.
  /// Position, end and line stay as they were.
  std::string ConstSectionText();

  const std::string& path() const { return path_; }

 private:
  struct Level {
    const uint8_t* data;
    size_t resume;
    size_t end;
    std::unique_ptr<std::vector<uint8_t>> block;  // the text of the level above this entry
    size_t lines = 0;                             // its entry in scrambledLines_
  };
  void Locate();
  bool FindCodeEnd();
  void Fatal(const char* text);
  /// Drops the deciphered text of a block: its bytes are overwritten before they go.
  static void Wipe(std::vector<uint8_t>& bytes);

  std::string path_;
  vekl::ITaskConv& converter_;
  std::vector<uint8_t> file_;
  const uint8_t* data_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
  int32_t line_ = 1;
  std::vector<Level> stack_;
  int32_t handedLine_ = 1;                                   // the line of the next byte handed out
  std::vector<std::pair<int32_t, int32_t>> scrambledLines_;  // (first, last) of each block read
};

}  // namespace vek::load
