// The seam between a job and its converter: the converter base and its factory come with the
// converters; until then no file has a converter.
#pragma once

#include <memory>
#include <string>

namespace vek::load {

class CJob;
class CJobProfile;
class CClientContext;

/// A converter of one job's file through the phases 0 to 19 of DoJobs.
class CConv {
 public:
  virtual ~CConv() = default;
  virtual void Attach(CJob& job, CJobProfile& profile, CClientContext* context) = 0;
  /// The common phase entry.
  virtual void Phase(int n) = 0;
  virtual void AddProgress(int n, int share) = 0;
  virtual void Cancel() = 0;
};

/// The converter for a file by its extension; null when none converts it.
std::unique_ptr<CConv> CreateConverter(const std::string& fileName);

}  // namespace vek::load
