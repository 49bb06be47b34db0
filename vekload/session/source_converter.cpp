// The session's data-package and text source converters over vekload/data's converters.
#include "source_converter.h"

#include "client_context.h"
#include "job.h"
#include "load_site.h"
#include "vekload/image_steps.h"

namespace vek::load {

// Load or Run is enough, but Ignore overrides both. A converter without a job profile loads
// nothing.
bool CProfileSourceJob::Loads() const {
  const CJobProfile* profile = owner_.profile();
  return profile && (profile->flag(CJobProfile::Load) || profile->flag(CJobProfile::Run)) &&
         !profile->flag(CJobProfile::Ignore);
}

bool CProfileSourceJob::CodeFile() const { return owner_.profile() && owner_.profile()->flag(CJobProfile::CodeFile); }

void CProfileSourceJob::SetSwitches(const std::string& text) {
  if (owner_.profile()) owner_.profile()->SetSwitchText(text);  // its result does not count
}

// job_ is declared before core_, so it exists when the converter that receives it is created and
// is destroyed after it. It keeps a reference to this object and looks up the profile at each
// question, not now.
CSourceConv::CSourceConv(std::string path, CClientContext& context, bool texts)
    : CBinConv(std::move(path)), job_(*this), texts_(texts) {
  if (texts)
    core_ = CreateTextConverter(fileName_, context.loadSite(), job_);
  else
    core_ = CreateDPacConverter(fileName_, context.loadSite(), job_);
}

// The core runs the phase and hands its image header back to the lambda, which passes it to the
// loaders' step. The result is false in every case; without a context nothing runs.
bool CSourceConv::RunPhase(int n) {
  if (!context_) return false;
  CLoadSite& site = context_->loadSite();
  core_->RunPhase(n, [&](CImageHeader& header, int phase) {
    LoadContext ctx{site, site.client(), DisplayName()};
    // The casts hold because the constructor chose the core by the same flag: a text converter
    // brings text headers, a package converter package headers.
    if (texts_)
      TextsImagePhase(ctx, static_cast<CTextsHeader&>(header), phase);
    else
      PackageImagePhase(ctx, static_cast<CDPacImageHeader&>(header), phase);
  });
  return false;
}

void CSourceConv::Cancel() { core_->Cancel(); }

void CSourceConv::AddProgress(int n, float share) { core_->AddProgress(n, share); }

std::unique_ptr<CConv> CreateDPacSourceConv(const std::string&, const std::string& path, CClientContext* context) {
  if (!context) return nullptr;
  return std::make_unique<CSourceConv>(path, *context, false);
}

std::unique_ptr<CConv> CreateTextSourceConv(const std::string&, const std::string& path, CClientContext* context) {
  if (!context) return nullptr;
  return std::make_unique<CSourceConv>(path, *context, true);
}

}  // namespace vek::load
