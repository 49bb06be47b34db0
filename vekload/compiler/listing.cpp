// The ".exml" listing: hex dump and disassembly driven by the mnemonic tables.
#include "vekl/listing.h"

#include <cstdio>
#include <cstring>

#include "vekglib/file_api.h"
#include "vekglib/paths.h"
#include "vekl/instruction_set.h"

namespace vek::vekl {

namespace {

// Turns a compiled image into text: a hex dump in rows of 16 bytes, then a disassembly. Decoder
// pulls bytes through Reader, finds each opcode in the mnemonic tables and lets the entry's format
// choose how the operands are read; every value read goes both into the hex field and into the
// operand text of a fixed-width Line. Jump tables and variable lists continue on lines of their
// own, so Decoder carries pending counts from one step to the next.
constexpr int kLineWidth = 132;
constexpr int kHexRight = 30;
constexpr int kOffsetColumn = 34;
constexpr int kTypeColumn = 40;
constexpr int kNameColumn = 44;
constexpr int kOperandColumn = 56;

// Indexed by the segment byte; the check for values above 8 in Variable must match the number of
// entries.
const char* const kSegmentNames[] = {"NULL", "VPac[", "BPac[", "Loc[", "Code[", "$VP[", "APac[", "Proc[", "SP["};

// One disassembly line in the making.
class Line {
 public:
  explicit Line(int offset) {
    // Blanks everywhere let the fields be filled in any order, and columns never written print as
    // spaces.
    std::memset(text_, ' ', sizeof text_);
    char digits[8];
    // The mask keeps the offset to four digits, so offset 65536 prints as 0000.
    std::snprintf(digits, sizeof digits, "%04X", offset & 0xFFFF);
    std::memcpy(text_ + kOffsetColumn, digits, 4);
    end_ = kOffsetColumn + 4;
  }
  /// One element of the hex field, right to left; `gap` leaves a blank column before it.
  void Hex(uint32_t value, int digits, bool gap = true) {
    // The first element starts at the right edge and gets no blank.
    if (gap && hex_ < kHexRight) --hex_;
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    // Later elements land to the left of earlier ones. Opcode 7C fills columns 29 and 30; a
    // following word 1234 skips column 28 and fills 24 to 27. Digits that would fall left of
    // column 0 are dropped.
    for (int i = digits - 1; i >= 0; --i, --hex_)
      if (hex_ >= 0) text_[hex_] = buffer[i];
  }
  void Mnemonic(const char* mnemonic) {
    // The first character of a mnemonic goes into the type column and the rest into the name
    // column; an empty mnemonic leaves both blank.
    text_[kTypeColumn] = mnemonic[0] ? mnemonic[0] : ' ';
    end_ = kTypeColumn + 1;
    if (mnemonic[0]) {
      column_ = kNameColumn;
      Text(mnemonic + 1);
    }
    column_ = kOperandColumn;
  }
  void StartOperands() { column_ = kOperandColumn; }
  void Text(const char* text) {
    for (; *text; ++text) {
      if (column_ < kLineWidth) text_[column_] = *text;
      // The column keeps counting past the line width while the characters are dropped, and end_
      // is capped at the width.
      ++column_;
    }
    if (column_ > end_) end_ = column_ < kLineWidth ? column_ : kLineWidth;
  }
  void Number(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    Text(buffer);
  }
  void Address(uint16_t value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", value);
    Text("ADR[ ");
    Text(buffer);
    Text(" ]");
  }
  std::string Finish() const { return std::string(text_, end_) + "\n"; }

 private:
  char text_[kLineWidth];
  int hex_ = kHexRight;  // next column of the hex field, right to left
  int column_ = kOperandColumn;
  int end_ = 0;
};

// Reads the image; a read past its end gives 0 and ends the disassembly after the line.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> image) : image_(image) {}
  // Decoding starts at offset 7, so the bytes before it show only in the hex dump, and an image of
  // seven bytes or fewer gives no lines.
  size_t position = 7;
  bool overrun = false;
  bool AtEnd() const { return position >= image_.size(); }
  uint8_t Byte() {
    if (position >= image_.size()) {
      overrun = true;
      ++position;
      return 0;
    }
    return image_[position++];
  }
  uint16_t Word() {
    // The low byte is read in a statement of its own, because two Byte calls within one expression
    // could run in either order.
    const uint8_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }

 private:
  std::span<const uint8_t> image_;
};

class Decoder {
 public:
  explicit Decoder(std::span<const uint8_t> image) : in_(image) {}

  std::vector<std::string> Run() {
    std::vector<std::string> lines;
    bool last = false;
    while (!last && !in_.AtEnd()) {
      Line line(static_cast<int>(in_.position));
      last = Step(line);
      // The line that ran past the end is still listed, with zeros for its absent bytes, and then
      // decoding stops.
      if (in_.overrun) last = true;
      lines.push_back(line.Finish());
    }
    return lines;
  }

 private:
  // Decodes one line; true when it is the last.
  bool Step(Line& line) {
    // Entries left over from a jump table or a variable list come before the next opcode. Only one
    // of the two counters can be non-zero, since an opcode is decoded only when both are used up.
    if (pendingTargets_ > 0) {
      --pendingTargets_;
      const uint16_t word = in_.Word();
      line.Hex(word, 4, false);
      line.StartOperands();
      line.Address(word);
      return false;
    }
    if (pendingVariables_ > 0) {
      --pendingVariables_;
      line.StartOperands();
      Variable(line, true);
      return false;
    }
    const uint8_t opcode = in_.Byte();
    line.Hex(opcode, 2, false);
    MnemonicEntry entry = MnemonicTable[opcode];
    if (entry.format == kFormatPrefix) {
      const uint8_t second = in_.Byte();
      // Without a gap the second byte stands directly left of the first, so the pair reads as one
      // word with its high byte first.
      line.Hex(second, 2, false);
      // Only kPrefixOpcode switches to the second table; another opcode with the prefix format
      // keeps its entry from the first.
      if (opcode == kPrefixOpcode) entry = PrefixMnemonicTable[second];
    }
    line.Mnemonic(entry.mnemonic);
    if (opcode == kOpEndOfTask) return true;
    // Operands has no case for formats above kFormatRemoteApc, so the length of the instruction is
    // unknown and decoding cannot go on.
    if (entry.format > kFormatRemoteApc) {
      line.Text("Internal error: argument mnemonic coding");
      return true;
    }
    Operands(line, entry.format);
    return false;
  }

  uint8_t HexByte(Line& line) {
    const uint8_t b = in_.Byte();
    line.Hex(b, 2);
    return b;
  }
  uint16_t HexWord(Line& line) {
    const uint16_t w = in_.Word();
    line.Hex(w, 4);
    return w;
  }
  void Bracketed(Line& line, const char* prefix, int value) {
    line.Text(prefix);
    line.Number(value);
    line.Text(" ]");
  }

  // Bit 7 marks an indirect operand, bits 0 and 1 select From and To, and bit 2 the side, which is
  // printed only with From or To. Mode 87 gives "Ind.From To Right ".
  static void StringMode(Line& line, uint8_t mode) {
    if (mode & 0x80) line.Text("Ind.");
    if (mode & 0x03) {
      if (mode & 0x01) line.Text("From ");
      if (mode & 0x02) line.Text("To ");
      line.Text(mode & 0x04 ? "Right " : "Left ");
    }
  }

  void Text(Line& line) {
    StringMode(line, HexByte(line));
    Bracketed(line, "$VP[ ", HexByte(line));
  }

  // A variable operand; `first` keeps the first hex element without a blank before it.
  void Variable(Line& line, bool first = false) {
    const uint8_t m = in_.Byte();
    line.Hex(m, 2, !first);
    // The mask ignores bits 1, 6 and 7, so 7D, 7F, BD, BF, FD and FF count as indirect while 7C,
    // BC and FE do not.
    if ((m & 0x3D) == 0x3D) line.Text("Ind.");
    if (m >= 0x7C && m <= 0x7F) {
      Bracketed(line, "Loc[ ", HexByte(line));
    } else if (m == 0xBC || m == 0xBD) {
      const uint8_t b1 = HexByte(line);
      const uint8_t b2 = HexByte(line);
      line.Text("VPAC[ ");
      line.Number(b1 & 0x3F);
      line.Text(":");
      // The top two bits of the first byte extend the page number of the second. Bytes 54 and 4B
      // give 20 from the low six bits, page 1 * 4 + 75 / 60 = 5 and cell 75 % 60 = 15, printed as
      // "VPAC[ 20:5:15 ]".
      line.Number((b1 >> 6) * 4 + b2 / 60);
      line.Text(":");
      line.Number(b2 % 60);
      line.Text(" ]");
    } else if (m == 0xBE || m == 0xBF) {
      const uint8_t p = HexByte(line);
      const int16_t w = static_cast<int16_t>(HexWord(line));
      line.Text("VPAC[ ");
      line.Number(p);
      line.Text(":");
      line.Number(w);
      line.Text(" ]");
    } else if (m == kModeSegmentByte) {
      const uint8_t s = HexByte(line);
      // Keeps the index within kSegmentNames.
      if (s > 8) {
        line.Text("???");
        return;
      }
      line.Text(kSegmentNames[s]);
      line.Number(HexByte(line));
      line.Text(":");
      line.Number(static_cast<int16_t>(HexWord(line)));
      line.Text(" ]");
    } else if (m == 0xFD) {
      const uint8_t a = HexByte(line);
      APac(line, a);
    } else if (m == 0xFE || m == 0xFF) {
      const int16_t w = static_cast<int16_t>(HexWord(line));
      line.Text("I/O[ ");
      // The word is split at bit 7: 0111 hex is 273, giving 2 + 192 = 194 and (17 - 7) >> 1 = 5,
      // printed as "I/O[ 194:5 ]".
      line.Number((w >> 7) + 192);
      line.Text(":");
      line.Number(((w & 0x7F) - 7) >> 1);
      line.Text(" ]");
    } else {
      APac(line, m);
    }
  }
  // The top two bits and the low six bits are printed apart: 45 hex gives "APAC[ 1:5 ]".
  static void APac(Line& line, uint8_t a) {
    line.Text("APAC[ ");
    line.Number(a >> 6);
    line.Text(":");
    line.Number(a & 0x3F);
    line.Text(" ]");
  }

  void Operands(Line& line, uint8_t format) {
    switch (format) {
      case kFormatNone: break;
      case kFormatVariable: Variable(line); break;
      case kFormatLoadNumber: Bracketed(line, "LNo[ ", HexByte(line)); break;
      case kFormatApc: Bracketed(line, "APC[ ", HexByte(line)); break;
      // The byte holds the number of targets less one, as VcSwitch::Emit writes it: a 2 makes the
      // next three lines jump targets.
      case kFormatJumpTable: pendingTargets_ = HexByte(line) + 1; break;
      case kFormatTwoVariables:
        Variable(line);
        line.Text("  ");
        Variable(line);
        break;
      case kFormatVariableList: {
        const uint8_t count = in_.Byte();
        // The hex field shows the real number of variables, not the stored byte: a stored 02
        // prints as 03 and three variable lines follow.
        line.Hex(static_cast<uint8_t>(count + 1), 2);
        pendingVariables_ = count + 1;
        break;
      }
      case kFormatAddress: line.Address(HexWord(line)); break;
      case kFormatByte: Bracketed(line, "[ ", HexByte(line)); break;
      case kFormatWord: Bracketed(line, "[ ", static_cast<int16_t>(HexWord(line))); break;
      case kFormatFloat: {
        const uint16_t low = in_.Word();
        // The low word comes first. Words 0000 and 3F80 join to 3F800000, which prints as "[ 1 ]".
        const uint32_t bits = low | (static_cast<uint32_t>(in_.Word()) << 16);
        line.Hex(bits, 8);
        float value;
        std::memcpy(&value, &bits, 4);
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
        line.Text("[ ");
        line.Text(buffer);
        line.Text(" ]");
        break;
      }
      case kFormatStringMode: StringMode(line, HexByte(line)); break;
      case kFormatText: Text(line); break;
      case kFormatVariableAddress:
        Variable(line);
        line.Text("  ");
        line.Address(HexWord(line));
        break;
      case kFormatGet:
      case kFormatSet:
        Bracketed(line, "ELA[ ", HexByte(line));
        line.Text("  ");
        Bracketed(line, "LNo[ ", HexByte(line));
        line.Text("  ");
        Variable(line);
        // Get and Set share their layout up to the first variable; only Get has a second one.
        if (format == kFormatGet) {
          line.Text("  ");
          Variable(line);
        }
        break;
      case kFormatTextTransfer:
        Bracketed(line, "ELA[ ", HexByte(line));
        line.Text("  ");
        Text(line);
        Text(line);
        break;
      case kFormatTwoBytes:
        Bracketed(line, "[ ", HexByte(line));
        line.Text("  ");
        Bracketed(line, "[ ", HexByte(line));
        break;
      case kFormatStringConstant:
        StringMode(line, HexByte(line));
        line.Address(HexWord(line));
        break;
      case kFormatRemoteApc:
        Bracketed(line, "ELA[ ", HexByte(line));
        line.Text("  ");
        Bracketed(line, "LNo[ ", HexByte(line));
        line.Text("  ");
        Bracketed(line, "APC[ ", HexByte(line));
        break;
      default: break;
    }
  }

  static constexpr uint8_t kModeSegmentByte = 0xFC;
  Reader in_;
  int pendingTargets_ = 0;
  int pendingVariables_ = 0;
};

// The block count, not the image size, sets the length of the dump: bytes past the end of the
// image print as zeros, and image bytes past the last block are left out.
void AppendDump(std::string& out, std::span<const uint8_t> image, uint16_t blockCount) {
  char buffer[160];
  for (size_t block = 0; block < blockCount; ++block) {
    for (size_t row = 0; row < 8; ++row) {
      // A block is 128 bytes in eight rows, so row 2 of block 1 starts at 128 + 32 = 160 and is
      // labelled 00A0.
      const size_t offset = block * 128 + row * 16;
      uint8_t b[16] = {};
      for (size_t i = 0; i < 16; ++i) b[i] = offset + i < image.size() ? image[offset + i] : 0;
      std::snprintf(buffer, sizeof buffer,
                    "%.4X: %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X   %.2X %.2X %.2X %.2X %.2X %.2X %.2X %.2X   ",
                    static_cast<unsigned>(offset), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10],
                    b[11], b[12], b[13], b[14], b[15]);
      out += buffer;
      for (size_t i = 0; i < 16; ++i) {
        if (i == 8) out += ' ';
        // Control characters become dots to keep each row on one line; bytes from 7F up go out
        // unchanged.
        out += b[i] < 0x20 ? '.' : static_cast<char>(b[i]);
      }
      out += '\n';
    }
  }
}

}  // namespace

std::vector<std::string> DisassembleImage(std::span<const uint8_t> image) { return Decoder(image).Run(); }

std::string FormatExmlListing(std::span<const uint8_t> image, uint16_t blockCount) {
  std::string out;
  AppendDump(out, image, blockCount);
  out += "\n\n";
  for (const std::string& line : DisassembleImage(image)) out += line;
  out += "\n\n";
  return out;
}

void WriteExmlListing(const char* fileName, std::span<const uint8_t> image, uint16_t blockCount) {
  if (!fileName) return;
  // The file layer's open flags: no messages, no backup of an older listing.
  constexpr uint32_t kQuiet = 0x80000000;
  constexpr uint32_t kNoBackup = 0x4000000;
  const std::string path = VEKlibSetExtension(fileName, ".exml");
  const std::string text = FormatExmlListing(image, blockCount);
  VEKFILE file = nullptr;
  uint32_t error = 0;
  if (VEKfileOpenWrite(path.c_str(), &file, kQuiet | kNoBackup, &error, nullptr))
    VEKfileWriteBuffer(file, text.data(), static_cast<uint32_t>(text.size()), kQuiet, &error);
  // Tested apart from the result of the open, so a handle that was set is closed whatever the
  // write returned.
  if (file) VEKfileClose(&file);
}

}  // namespace vek::vekl
