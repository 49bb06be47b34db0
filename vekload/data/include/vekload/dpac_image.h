// Data-package images: the pages of a block package (a plain byte stream) or of a variable
// package (the controller's tagged cells), the value texts of a source stored in them, and the
// .DPC code file written from them. What a converter needs of its session is SourceSite.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vekglib/intp_error.h"
#include "vekload/code_file_image.h"

namespace vek::load {

/// A source converter's session: the code files' site with the list file, the address keywords,
/// the catalogue texts, the readers' error sink and the texts' books.
class SourceSite : public CodeFileSite {
 public:
  /// An address keyword expression ("VarAddrL(x)") looked up in the project's name database.
  virtual bool ResolveAddressKeyword(const std::string& expression, int16_t& value) = 0;
  /// One line of the job's list file (dropped when none is open).
  virtual void WriteListLine(const std::string& line) = 0;
  /// Catalogue text n, placeholders unfilled.
  virtual std::string Message(uint32_t n) = 0;
  /// The sink the readers of the interpretation library report into.
  virtual IIntpError* IntpErrorHandler() = 0;
  /// The computer's name, "" when it cannot be had.
  virtual std::string ComputerName() = 0;
  virtual void RegisterCompiledText(bool ok, bool load, int size, uint8_t pla, uint8_t ela) = 0;
  /// The share of the module's texts in the load progress.
  virtual float& TextLoadWeight() = 0;
};

/// The job of a source converter: its switches as they stand when asked (a source's "Switches"
/// head parameter changes them).
class SourceJob {
 public:
  virtual ~SourceJob() = default;
  /// Load or Run set, Ignore clear.
  virtual bool Loads() const = 0;
  virtual bool CodeFile() const = 0;
  /// A switch string given to the job profile's switch parser ("/L /R").
  virtual void SetSwitches(const std::string& text) = 0;
};

/// The name of what a value belongs to (a column or a variable), for the value messages.
struct ValueOwner {
  std::string name;
};

class CDPacImage {
 public:
  /// Sizes of L, X, I and R in cursor units, the cursor limit, the page size in cursor units and
  /// the bytes of a cursor unit. PLA and ELA start as the module's.
  CDPacImage(int sizeL, int sizeX, int sizeI, int sizeR, int limit, int pageSize, int bytesPerUnit, SourceSite& site);
  CDPacImage(const CDPacImage&) = delete;
  CDPacImage& operator=(const CDPacImage&) = delete;
  virtual ~CDPacImage() = default;

  // Each stores one value at the cursor without moving it.
  virtual void PutReal(float value) = 0;
  virtual void PutInt(int16_t value) = 0;
  virtual void PutByte(uint8_t value) = 0;
  virtual void PutLogical(bool value) = 0;

  /// Converts one value text of `type` ("L", "X", "I", "R") and advances the cursor; its
  /// messages name the owner, `unit` ("block", "cell") and `count`. False when a message was
  /// reported; also when the image is full (20023, reported once), which stores nothing.
  bool AddValue(const ValueOwner& owner, const std::string& type, const std::string& value, const std::string& unit,
                const std::string& count);
  /// Writes the .DPC file: kind 4 (block) or 1 (variable; 5 when its last page is short), the
  /// head's PLA and ELA, `copies` copies of page 0 for a paged package (1: the pages in order).
  /// The file is written beside its place and renamed over it; false after 20021 or 20022.
  bool WriteCodeFile(const std::string& fileName, uint16_t kind, int pla, int ela, int copies);

  int cursor() const { return cursor_; }
  /// The cursor's limit in its units.
  int limit() const { return limit_; }
  int pageCount() const { return pageCount_; }
  /// Page i (120 bytes).
  const uint8_t* page(int i) const { return &pages_[size_t(i) * kCodePageSize]; }
  uint16_t loadNumber = 0xFFFF;
  uint8_t pla = 0, ela = 0;

 protected:
  uint8_t* at(int byteOffset) { return &pages_[size_t(byteOffset)]; }
  /// Moves the cursor by `units` without storing anything or counting a page.
  void advance(int units) { cursor_ += units; }

  SourceSite& site_;

 private:
  int cursor_ = 0;
  int pageCount_ = 0;
  std::array<uint8_t, 40000> pages_;
  bool overflowPending_ = true;
  int sizeL_, sizeX_, sizeI_, sizeR_;
  int limit_, pageSize_, bytesPerUnit_;
};

/// A block package: values follow each other byte by byte.
class CBPacImage : public CDPacImage {
 public:
  explicit CBPacImage(SourceSite& site) : CDPacImage(1, 1, 2, 4, 30600, 120, 1, site) {}
  void PutReal(float value) override;
  void PutInt(int16_t value) override;
  void PutByte(uint8_t value) override;
  void PutLogical(bool value) override;
};

/// A variable or queue package: each value in tagged cells of two bytes.
class CVPacImage : public CDPacImage {
 public:
  explicit CVPacImage(SourceSite& site) : CDPacImage(1, 1, 2, 3, 15300, 60, 2, site) {}
  void PutReal(float value) override;
  void PutInt(int16_t value) override;
  void PutByte(uint8_t value) override;
  void PutLogical(bool value) override;
  /// A filler cell (0xA4 0x00) at the cursor, which moves on by one cell.
  void PutFiller();
};

/// A code file `bytes` written beside `fileName` and renamed over it; 20021 or 20022 reported
/// (with "@file") when it cannot be. False then, and the old file stays.
bool ReplaceCodeFile(const std::string& fileName, const std::string& bytes, SourceSite& site);

}  // namespace vek::load
