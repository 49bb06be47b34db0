// The image headers: one compiled image (task, data package or texts) on its way from a
// converter to the loading phases, with its pages, its target controller and its failed flag.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vekload/code_file.h"

namespace vek::load {

/// The kinds an image header answers (`CImageHeader::Kind`).
enum ImageKind : int { kImagePackage = 0, kImageTask = 1, kImageTexts = 2 };

class CImageHeader {
 public:
  virtual ~CImageHeader() = default;

  /// Answers false in every class.
  virtual bool Query(int, int) { return false; }
  virtual int SegmentCount() const { return -1; }
  virtual int PageLength(int) const { return -1; }
  virtual int Kind() const = 0;
  /// Stores page `index` (`length` bytes of `bytes`, at most 120); the array grows to index + 1
  /// with zero-filled pages.
  virtual void SetSegment(int index, const uint8_t* bytes, int length);

  void MarkFailed() { failed_ = true; }
  bool Failed() const { return failed_; }

  /// The target controller and the object number (task or package number).
  uint8_t Pla() const { return pla_; }
  uint8_t Ela() const { return ela_; }
  uint8_t Number() const { return number_; }

  /// The pages held, from 0.
  const std::vector<CodePage>& Pages() const { return pages_; }
  int PagesHeld() const { return int(pages_.size()); }

  /// The converter that owns the image (not used by the header itself).
  const void* owner = nullptr;

 protected:
  uint8_t pla_ = 0, ela_ = 0, number_ = 0;
  std::vector<CodePage> pages_;

 private:
  bool failed_ = false;
};

/// The load values of a task image.
struct TaskLoadValues {
  uint8_t pla = 0, ela = 0, task = 0;
  uint8_t priority = 0, cycle = 0;
  bool callsLibrary = false;
  std::array<uint8_t, 4> apac{};
  std::bitset<256> packages;
  uint32_t libraryChecksum = 0, checksumOffset = 0;
};

class CTaskImageHeader : public CImageHeader {
 public:
  int SegmentCount() const override { return PagesHeld(); }
  int PageLength(int) const override { return int(kCodePageSize); }
  int Kind() const override { return kImageTask; }

  void Init(const TaskLoadValues& values);
  const TaskLoadValues& Values() const { return values_; }
  /// Set between phases 6 and 7 once the controller removed the task.
  bool removed = false;

 private:
  TaskLoadValues values_;
};

class CTextsHeader : public CImageHeader {
 public:
  int Kind() const override { return kImageTexts; }
  /// Text `n` (0 to 255) with its size byte; number 0 is not loaded.
  void SetText(int n, const std::string& text, uint8_t size);
  void SetAddress(uint8_t pla, uint8_t ela) { pla_ = pla, ela_ = ela; }
  /// Entries: the highest text number set plus 1 (0 when none).
  int Entries() const { return entries_; }
  const std::string& Text(int n) const;
  uint8_t Size(int n) const;

 private:
  std::map<int, std::pair<std::string, uint8_t>> texts_;
  int entries_ = 0;
};

class CDPacImageHeader : public CImageHeader {
 public:
  int SegmentCount() const override { return PagesHeld(); }
  int Kind() const override { return kImagePackage; }
  void SetAddress(uint8_t pla, uint8_t ela, uint8_t number) { pla_ = pla, ela_ = ela, number_ = number; }
  /// The length of the last page stored.
  uint8_t LastLength() const { return lastLength_; }
  /// The controller already holds a package that can be overwritten in place.
  bool unchanged = false;
  /// Whether the package is a variable one (its last page is compared entry by entry).
  virtual bool Variable() const { return false; }

 protected:
  uint8_t lastLength_ = 0;
  uint8_t flags_ = 0;
};

class CVPacImageHeader : public CDPacImageHeader {
 public:
  int PageLength(int i) const override;
  void SetSegment(int index, const uint8_t* bytes, int length) override;
  bool Variable() const override { return true; }
};

class CBPacImageHeader : public CVPacImageHeader {
 public:
  bool Variable() const override { return false; }
};

class CAPacImageHeader : public CDPacImageHeader {
 public:
  int PageLength(int) const override { return lastLength_; }
  void SetSegment(int index, const uint8_t* bytes, int length) override;
  bool Variable() const override { return true; }
};

}  // namespace vek::load
