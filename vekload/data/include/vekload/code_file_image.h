// A code file's image: reading a .TSC or .DPC file into its image header in phase 1, the phase
// table that hands the later phases to the image, and its share of the load progress. The
// code-file converter wraps it; the session and the loaders reach it through the site below.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vekload/code_file.h"
#include "vekload/image_header.h"

namespace vek::load {

/// A catalogue message as the reader reports it: number, category (0 error, 2 information) and
/// its placeholders with their values.
struct CodeFileMessage {
  uint32_t number = 0;
  uint32_t category = 0;
  std::vector<std::pair<std::string, std::string>> placeholders;
};

/// What a code file's image needs of its session.
class CodeFileSite {
 public:
  virtual ~CodeFileSite() = default;
  virtual uint8_t ModulePla() const = 0;
  virtual uint8_t ModuleEla() const = 0;
  /// The "Ln" switch of the file's entry in the module's load-module list, if any.
  virtual std::optional<int> GetRegisteredLn(const std::string& file) = 0;
  virtual void Report(const CodeFileMessage& message) = 0;
  /// The error handler's current line.
  virtual void SetLine(const std::string& line) = 0;
  virtual std::string DisplayName(const std::string& file) = 0;
  virtual void RegisterCompiledTask(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number) = 0;
  virtual void RegisterCompiledDPac(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number) = 0;
  virtual bool ForeignTargets() const = 0;
  /// The shares of the tasks and packages to load, by number (phase 2 fills them).
  virtual std::map<int, float>& TaskLoadWeights() = 0;
  virtual std::map<int, float>& DPacLoadWeights() = 0;
  virtual void AddProgress(float share) = 0;
};

/// The job's switches that the image looks at.
struct CodeFileJob {
  bool load = false, run = false, ignore = false;
  /// Whether the job loads its image.
  bool Loads() const { return (load || run) && !ignore; }
};

/// The headers of the two kinds of code files.
class CTSCheader : public CodeFileHeader {
 public:
  CTSCheader() : CodeFileHeader(Default(kKindTask)) {}
  static constexpr bool kTaskFile = true;
  using Image = CTaskImageHeader;
  /// Gives the header's load values to the image; 0, or the message number that refuses them.
  uint32_t MakeImage(CTaskImageHeader& image, const std::string& file, const CodePage* lastPage, CodeFileSite& site);
};

class CDPCheader : public CodeFileHeader {
 public:
  CDPCheader() : CodeFileHeader(Default(kKindBPac)) {}
  static constexpr bool kTaskFile = false;
  using Image = CBPacImageHeader;
  uint32_t MakeImage(CBPacImageHeader& image, const std::string& file, const CodePage* lastPage, CodeFileSite& site);
};

/// Whether an image to load takes part in phase n: phases 5 and 15 (stop and start) are not
/// for a procedure library (load number 255), phase 16 only for a job with Run and without Ignore.
bool ImageTakesPhase(int n, bool library, const CodeFileJob& job);
/// An image's share of phase n: with the module controller's own targets the load phases 11 to
/// 13 add only the image's share by load number, in its own phase (13 tasks, 12 packages) and
/// when it is loaded; every other phase adds `share`.
void AddImageShare(CodeFileSite& site, bool taskFile, bool loads, uint8_t number, int n, float share);

/// One code file read into its image. `Header` is CTSCheader or CDPCheader.
template <class Header>
class CBinFileImage {
 public:
  using Image = typename Header::Image;
  /// The image's step of phase n (the loaders' phase, wired in by the converter).
  using ImagePhase = std::function<void(int n)>;

  CBinFileImage(std::string fileName, CodeFileSite& site, CodeFileJob job)
      : fileName_(std::move(fileName)), site_(site), job_(job) {}

  /// Phase 1: reads the file, reports it and registers the image with the session.
  void ReadCodeFile();
  /// The phase table: phase 1 reads, every other phase goes to `imagePhase` unless the image is
  /// skipped (phases 5 and 15 also not for load number 255, phase 16 only with Run and without
  /// Ignore).
  void RunPhase(int n, const ImagePhase& imagePhase);
  /// The job's share of the load progress in phase n.
  void AddProgress(int n, float share);

  bool Skipped() const { return skipped_; }
  /// The base Cancel: the converter is skipped, the image is not marked failed.
  void Cancel() { skipped_ = true; }
  const Header& header() const { return header_; }
  Image& image() { return image_; }
  const std::string& fileName() const { return fileName_; }

 private:
  std::string fileName_;
  CodeFileSite& site_;
  CodeFileJob job_;
  Header header_;
  Image image_;
  bool skipped_ = false;
  bool loads_ = false;
};

using CTaskCodeFileImage = CBinFileImage<CTSCheader>;
using CDPacCodeFileImage = CBinFileImage<CDPCheader>;

extern template class CBinFileImage<CTSCheader>;
extern template class CBinFileImage<CDPCheader>;

/// Which code-file image serves a translated path: its extension ".TSC" or ".DPC", compared
/// without regard to case; none for any other.
enum class CodeFileKindOfPath { kNone, kTask, kDPac };
CodeFileKindOfPath CodeFileKindOf(const std::string& translatedPath);

/// The first bytes of a file in its library form (a Windows-form path), at most
/// kCodeFileMaxUsed, and its length, through the general library's files: read-only, others
/// denied writing. False when it cannot be opened or read.
bool ReadCodeFileStart(const std::string& path, std::vector<uint8_t>& bytes, size_t& fileLength);

}  // namespace vek::load
