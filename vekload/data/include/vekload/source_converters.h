// The converters of data-package sources (.dpe: block packages, variable and queue packages)
// and of text sources (.txe): each reads its source through the interpretation library in
// phase 1, writes its list lines and its code file, and hands its image header to the loading
// phases. The session wraps each in a converter of its factory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vekglib/intp_api.h"
#include "vekload/dpac_image.h"
#include "vekload/image_header.h"

namespace vek::load {

/// The local time now as an automation date, written as the library's variants write dates: the
/// date of the list files' headers.
std::string ListDateText();
/// The three lines at the top of a data-package or text list file: 25001 with the file and the
/// section, 25000 with the computer (at most 15 characters; left out without one) and the local
/// time as the user's locale writes a date, and an empty line.
void WriteListHeader(SourceSite& site, const std::string& fileName, const std::string& section);

/// The common part of the source converters: the phase table, the image header and the progress.
class CSourceConvBase {
 public:
  /// The step an image header takes in phase n (the loaders' phase, wired in by the session).
  using HeaderPhase = std::function<void(CImageHeader& header, int n)>;

  CSourceConvBase(std::string fileName, SourceSite& site, SourceJob& job)
      : fileName_(std::move(fileName)), site_(site), job_(job) {}
  CSourceConvBase(const CSourceConvBase&) = delete;
  CSourceConvBase& operator=(const CSourceConvBase&) = delete;
  virtual ~CSourceConvBase() = default;

  /// Phase 1 converts (and writes the code file when the job asks for one); phase 18 gives the
  /// header its last step and deletes it; any other phase goes to the header when there is one.
  void RunPhase(int n, const HeaderPhase& headerPhase);
  /// Marks the image header failed when there is one.
  void Cancel() {
    if (header_) header_->MarkFailed();
  }
  /// The share of phase n in the session's progress.
  virtual void AddProgress(int n, float share) = 0;

  virtual bool Convert() = 0;
  /// The code file after a successful conversion.
  virtual void WriteCode() = 0;

  CImageHeader* header() const { return header_.get(); }
  const std::string& fileName() const { return fileName_; }

 protected:
  /// A list line that is also the current line.
  void ListAndSet(const std::string& line);
  void Report(uint32_t n, std::vector<std::pair<std::string, std::string>> placeholders = {}, uint32_t category = 0) {
    site_.Report({n, category, std::move(placeholders)});
  }
  /// The file name with `extension` in place of its own.
  std::string WithExtension(const char* extension) const;
  /// The file part of the name.
  std::string FilePart() const;

  std::string fileName_;
  SourceSite& site_;
  SourceJob& job_;
  std::unique_ptr<CImageHeader> header_;
};

/// The data-package converters' common fields and progress.
class CDPacConv : public CSourceConvBase {
 public:
  using CSourceConvBase::CSourceConvBase;
  /// Phase 12 the package's load share when the job loads; 11 and 13 nothing, unless the images
  /// go to other controllers too; else the phase's share.
  void AddProgress(int n, float share) override;

  int loadNumber = 0;  ///< as given (a number above 255 is refused)
  uint16_t kind = 4;
  int copies = 1;
  int ela = 0, pla = 0;
};

/// One column of a block package's ruler.
struct BPacColumn {
  std::string name, type;
  int width = 0;
  int end = 0;
};

/// One row of a block package as listed.
struct BPacRow {
  std::string comment, block;
  std::vector<std::string> values;
};

class CBPacConv : public CDPacConv {
 public:
  CBPacConv(std::string fileName, SourceSite& site, SourceJob& job);

  bool Convert() override;
  void WriteCode() override;

  void SetHeadParam(const std::string& name, const std::string& value);
  void AddColumn(const std::string& name, const std::string& type);
  /// "( NO     " and one ":" + type + name token per column, each its width + 1 long, then ")".
  std::string RulerLine();
  /// The image's load number; with a job that loads, the header of its pages for the module.
  void MakeImageHeader(int number);

  const CBPacImage& image() const { return image_; }
  const std::vector<BPacColumn>& columns() const { return columns_; }

  bool badType = false, blkSizeGiven = false, lnGiven = false;
  int blkSize = 0, rowSize = 0;
  std::string defL = "0", defX = "0", defI = "0", defR = "0.0";

 private:
  const std::string& DefaultOf(const std::string& type) const;
  std::vector<BPacColumn> columns_;
  CBPacImage image_;
  std::vector<BPacRow> rows_;
};

class CVPacConv : public CDPacConv {
 public:
  CVPacConv(std::string fileName, SourceSite& site, SourceJob& job);

  bool Convert() override;
  void WriteCode() override;

  void ListLine(const std::string& name, const std::string& type, const std::string& value, const std::string& comment,
                int cell);
  /// The image's load number; with a job that loads, a VPac header, or an APac header of
  /// `copyCount` copies of page 0 (20024 for a queue package, 20025 for a paged one over 60 cells).
  void MakeImageHeader(int copyCount, int number);

  const CVPacImage& image() const { return image_; }

  std::string typeText;
  bool pagesGiven = false, lnGiven = false;

 private:
  CVPacImage image_;
};

/// One text of a text source.
struct TextEntry {
  int number = 0;
  int size = 0;
  std::string text;
};

class CTextConv : public CSourceConvBase {
 public:
  CTextConv(std::string fileName, SourceSite& site, SourceJob& job) : CSourceConvBase(std::move(fileName), site, job) {}

  bool Convert() override;
  void WriteCode() override;
  /// Phase 11 the texts' load share when the job loads; 12 and 13 nothing, unless the images go
  /// to other controllers too; else the phase's share.
  void AddProgress(int n, float share) override;

  void ListLine(const std::string& name, const std::string& type, const std::string& value, const std::string& comment,
                int number, int size);
  /// The .txc file: the entries, an end mark, zeros to whole pages; false after 20021 or 20022.
  bool WriteCodeFile(const std::string& fileName);

  const std::vector<TextEntry>& entries() const { return entries_; }
  int unitCount() const { return units_; }

  /// The most texts an array gathers.
  static constexpr size_t kMostTexts = 240;

 private:
  std::vector<TextEntry> entries_;
  int units_ = 0;
};

/// The converter of a .dpe source: a block converter when its first section is "BPac", else a
/// variable one (also when it cannot be read). `path` is the translated name.
std::unique_ptr<CDPacConv> CreateDPacConverter(const std::string& path, SourceSite& site, SourceJob& job);
std::unique_ptr<CTextConv> CreateTextConverter(const std::string& path, SourceSite& site, SourceJob& job);

}  // namespace vek::load
