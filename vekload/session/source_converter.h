// The converters of data-package and text sources in the session's factory: each wraps the
// source's converter of vekload/data, gives it the session and the job's switches, and hands its
// image header to the loaders' steps.
#pragma once

#include <memory>
#include <string>

#include "converter.h"
#include "vekload/source_converters.h"

namespace vek::load {

/// The switches of a converter's job profile as a source converter asks for them.
class CProfileSourceJob : public SourceJob {
 public:
  explicit CProfileSourceJob(const CConv& owner) : owner_(owner) {}
  bool Loads() const override;
  bool CodeFile() const override;
  void SetSwitches(const std::string& text) override;

 private:
  const CConv& owner_;
};

/// A data-package or text source converter of a session. The image header is only marked failed
/// when the converter is cancelled; the converter goes on with its phases.
class CSourceConv : public CBinConv {
 public:
  CSourceConv(std::string path, CClientContext& context, bool texts);

  bool RunPhase(int n) override;
  void Cancel() override;
  void AddProgress(int n, float share) override;

  CSourceConvBase& core() const { return *core_; }

 private:
  CProfileSourceJob job_;
  std::unique_ptr<CSourceConvBase> core_;
  bool texts_;
};

/// The factory's rows of ".dpe" files (both the block and the variable row: the converter looks
/// at the first section itself) and of ".txe" files. Null outside a session.
std::unique_ptr<CConv> CreateDPacSourceConv(const std::string& fileName, const std::string& path,
                                            CClientContext* context);
std::unique_ptr<CConv> CreateTextSourceConv(const std::string& fileName, const std::string& path,
                                            CClientContext* context);

}  // namespace vek::load
