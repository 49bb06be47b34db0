// The code-file converters: a job that names a .TSC or .DPC file reads it back into its image
// in phase 1 and loads that image in the later phases, through the session's loaders.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "converter.h"
#include "vekload/code_file_image.h"

namespace vek::load {

/// One code file's converter. `Header` is CTSCheader (tasks) or CDPCheader (data packages).
template <class Header>
class CBinFileConv : public CBinConv {
 public:
  using CBinConv::CBinConv;

  /// Phase 0 takes the job's switches; phase 1 reads the file; the later phases go to the image's
  /// loading steps (the code file's phase table decides which).
  bool RunPhase(int n) override;
  /// The base Cancel; the image is not marked failed.
  void Cancel() override;
  /// The load phases' share by the image's load number, else the base share.
  void AddProgress(int n, float share) override;

  /// The image once phase 0 ran.
  const CBinFileImage<Header>* image() const { return image_ ? &*image_ : nullptr; }

 private:
  void makeImage();

  std::optional<CBinFileImage<Header>> image_;
};

using CTaskCodeFileConv = CBinFileConv<CTSCheader>;
using CDPacCodeFileConv = CBinFileConv<CDPCheader>;

extern template class CBinFileConv<CTSCheader>;
extern template class CBinFileConv<CDPCheader>;

/// The factory's code-file row: a task converter for a translated path ending in ".TSC", a
/// data-package converter for ".DPC" (without regard to case), none for any other. The
/// converter's file name is the translated path.
std::unique_ptr<CConv> CreateCodeFileConverter(const std::string& fileName, const std::string& path,
                                               CClientContext* context);

}  // namespace vek::load
