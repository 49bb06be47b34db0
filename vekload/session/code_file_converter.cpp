// The code-file converters over the code file's image and the loaders' steps.
#include "code_file_converter.h"

#include "client_context.h"
#include "job.h"
#include "load_site.h"
#include "vekload/image_steps.h"

namespace vek::load {

// The old image is dropped first, so without a context there is none afterwards and RunPhase
// stops. Without a profile the three job switches keep the defaults of CodeFileJob.
template <class Header>
void CBinFileConv<Header>::makeImage() {
  CodeFileJob job;
  if (profile_) {
    job.load = profile_->flag(CJobProfile::Load);
    job.run = profile_->flag(CJobProfile::Run);
    job.ignore = profile_->flag(CJobProfile::Ignore);
  }
  image_.reset();
  if (context_) image_.emplace(fileName_, context_->loadSite(), job);
}

template <class Header>
bool CBinFileConv<Header>::RunPhase(int n) {
  // Phase 0 builds a fresh image even when one exists, so a repeated run starts over; a later
  // phase builds one only if it is missing.
  if (n == 0 || !image_) makeImage();
  if (!image_ || !context_) return false;
  CLoadSite& site = context_->loadSite();
  LoadContext ctx{site, site.client(), DisplayName()};
  image_->RunPhase(n, [&](int phase) {
    // Decided at compile time: each instantiation contains only the loader call that fits its own
    // image type.
    if constexpr (Header::kTaskFile)
      TaskImagePhase(ctx, image_->image(), phase);
    else
      PackageImagePhase(ctx, image_->image(), phase);
  });
  return false;
}

// Before phase 0 there is no image, and the base Cancel alone applies.
template <class Header>
void CBinFileConv<Header>::Cancel() {
  CBinConv::Cancel();
  if (image_) image_->Cancel();
}

template <class Header>
void CBinFileConv<Header>::AddProgress(int n, float share) {
  if (image_)
    image_->AddProgress(n, share);
  else
    CBinConv::AddProgress(n, share);
}

template class CBinFileConv<CTSCheader>;
template class CBinFileConv<CDPCheader>;

// Only the translated path decides the kind; null means that the path names no code file.
std::unique_ptr<CConv> CreateCodeFileConverter(const std::string&, const std::string& path, CClientContext*) {
  switch (CodeFileKindOf(path)) {
    case CodeFileKindOfPath::kTask: return std::make_unique<CTaskCodeFileConv>(path);
    case CodeFileKindOfPath::kDPac: return std::make_unique<CDPacCodeFileConv>(path);
    case CodeFileKindOfPath::kNone: break;
  }
  return nullptr;
}

}  // namespace vek::load
