// Controller versions and kinds, the load sizes that follow from them, and the books of a run.
#include "controller_facts.h"

#include <vector>

namespace vek::load {

namespace {

// Asks controllers for their version and kind over a request block, and keeps the books of a load
// run. Compile registrations feed the totals and, for the module controller, the text size and the
// number maps; load registrations turn page counts into load sizes, which can trigger a version
// query. QueryVersion fills the version and kind caches together, and KindByte and the size
// methods go through it. StartSession has to come before the first registration of a run, or
// counts and numbers of the previous run carry over.
constexpr uint32_t kError = 0;
constexpr uint32_t kRetryCancel = 5;
constexpr int kIdCancel = 2;

std::string fill(std::string text, const std::string& placeholder, const std::string& value) {
  return ReplaceText(text, placeholder, value);
}

}  // namespace

int CompareVersions(const VersionValue& a, const VersionValue& b) {
  const int left[] = {a.major, a.minor, a.release, a.build}, right[] = {b.major, b.minor, b.release, b.build};
  for (int i = 0; i < 4; ++i)
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  return 0;
}

bool QueryControllerVersion(RequestClient& client, uint32_t route, uint8_t pla, uint8_t ela, const char* addressText,
                            int32_t* status, int* kind, VersionValue* version) {
  const char* text = addressText && *addressText ? addressText : "Version query";
  VersionValue v;
  int k = 0;
  RequestOutcome last;
  const uint32_t block = client.Allocate();
  bool ok = block != 0;
  // Runs one request of the chain. After a failure `ok` stays false, so later steps send nothing
  // and `last` keeps the error words of the step that failed.
  auto step = [&](const std::vector<uint8_t>& request, uint16_t capacity) {
    if (!ok) return false;
    if (!client.Start(block, request.data(), int(request.size()), 0, 0, text, route)) {
      last = RequestOutcome{};
      last.comErr = kNoRequestBlock;
      return ok = false;
    }
    last = client.Await(block, capacity);
    return ok = last.ok;
  };
  if (!block) last.comErr = kNoRequestBlock;
  if (step({pla, ela, 25}, 11)) {
    // Bytes the controller did not send count as zeros.
    std::vector<uint8_t> a = last.answer;
    a.resize(11, 0);
    const uint8_t major = uint8_t(a[5] - 48);
    if (major <= 128) {
      v.major = major;
      v.minor = int(a[6]) - 48;
      if (major < 2 || (major == 2 && a[6] < '6'))
        v.release = a[10] == ' ' ? 1 : 0;
      else
        v.release = a[7] == ' ' ? 1 : int(a[8]) - 48;
      v.build = 0;
      // Versions below 2.6 end here with build 0 and kind 0. From 2.6 on, a failed kind request
      // fails the whole query although the identification was already read.
      if (!(v.major < 2 || (v.major == 2 && v.minor < 6)) && step({pla, ela, 7, 241, 48}, 1)) {
        k = last.answer.empty() ? 0 : last.answer[0];
        if (k >= 1) {
          if (step({pla, ela, 200, 4, 52, 241, 0, 17, 4, 52, 241, 0, 16, 4, 52, 241, 0, 40, 4, 52, 241, 0, 41}, 120)) {
            const std::vector<uint8_t>& r = last.answer;
            // The answer must be four groups of three bytes, each 2, 0 and a value; another shape
            // fails the query. The second value is divided by ten, so 2, 80, 1, 6 gives 2.8.1.6.
            const bool items = r.size() == 12 && r[0] == 2 && r[1] == 0 && r[3] == 2 && r[4] == 0 && r[6] == 2 &&
                               r[7] == 0 && r[9] == 2 && r[10] == 0;
            if (items)
              v = {r[2], r[5] / 10, r[8], r[11]};
            else
              ok = false;
          }
        } else if (step({pla, ela, 7, 241, 41}, 1)) {
          v.build = last.answer.empty() ? 0 : last.answer[0];
        }
      }
    }
  }
  if (block) client.Free(block);
  if (!ok) {
    // Earlier steps may have filled in part of the version, so it is reset. Status packs both
    // error words: comErr 3 and modErr 5 give 0x305.
    v = VersionValue{};
    k = 0;
    if (status) *status = int32_t((uint32_t(last.comErr) << 8) | last.modErr);
  } else if (status) {
    *status = 0;
  }
  if (kind) *kind = k;
  if (version) *version = v;
  return ok;
}

void ControllerFacts::StartSession() {
  // With the versions gone, the next QueryVersion asks the controller again and overwrites the
  // kind that was kept.
  versions_.clear();
  compiledDPacs.clear();
  compiledTasks.clear();
  checked_.reset();
  verified_.clear();
  moduleTextSize = compiledSize = compiledImages = compileFailures = 0;
  loadedSegments = loadedImages = loadFailures = 0;
  foreignTargets = false;
}

// An image compiled without loading still enters the totals, but the false result keeps it out of
// the callers' books.
bool ControllerFacts::countCompiled(bool ok, bool load, int size) {
  if (ok) {
    compiledSize += size;
    compiledImages += 1;
  } else {
    compileFailures += 1;
  }
  return load && ok;
}

void ControllerFacts::RegisterCompiledText(bool ok, bool load, int size, uint8_t pla, uint8_t ela) {
  if (!countCompiled(ok, load, size)) return;
  if (isModule(pla, ela))
    moduleTextSize += size;
  else
    foreignTargets = true;
}

// A number may occur once per run among the module controller's images. A second one reports the
// message `duplicate` and cancels the session; the map keeps the first size, while the totals
// already include both.
void ControllerFacts::registerCompiled(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number,
                                       std::map<int, int>& compiled, uint32_t duplicate) {
  if (!countCompiled(ok, load, size)) return;
  if (!isModule(pla, ela)) {
    foreignTargets = true;
  } else if (compiled.count(number)) {
    session_.PutError(session_.Message(duplicate), kError);
    session_.Cancel();
  } else {
    compiled[number] = size;
  }
}

void ControllerFacts::RegisterCompiledDPac(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number) {
  registerCompiled(ok, load, size, pla, ela, number, compiledDPacs, 1101);
}

void ControllerFacts::RegisterCompiledTask(bool ok, bool load, int size, uint8_t pla, uint8_t ela, uint8_t number) {
  registerCompiled(ok, load, size, pla, ela, number, compiledTasks, 1102);
}

// Books the text pages summed up by RegisterCompiledText as one loaded image and returns that sum;
// a failure returns 0 and changes only the failure counter.
int ControllerFacts::RegisterLoadedText(bool ok, uint8_t pla, uint8_t ela) {
  if (!ok) {
    loadFailures += 1;
    return 0;
  }
  loadedSegments += moduleTextSize;
  loadedImages += 1;
  if (!isModule(pla, ela)) foreignTargets = true;
  return moduleTextSize;
}

void ControllerFacts::registerLoaded(bool ok, int size, uint8_t pla, uint8_t ela) {
  if (!ok) {
    loadFailures += 1;
    return;
  }
  loadedImages += 1;
  loadedSegments += size;
  if (!isModule(pla, ela)) foreignTargets = true;
}

void ControllerFacts::RegisterLoadedDPac(bool ok, int pages, uint8_t pla, uint8_t ela) {
  // The size is worked out only after a successful load, because DPacLoadSize may send a version
  // query.
  registerLoaded(ok, ok ? DPacLoadSize(pla, ela, pages) : 0, pla, ela);
}

void ControllerFacts::RegisterLoadedTask(bool ok, int pages, uint8_t pla, uint8_t ela) {
  registerLoaded(ok, ok ? TaskLoadSize(pla, ela, pages) : 0, pla, ela);
}

bool ControllerFacts::IsDPacCompiled(uint8_t pla, uint8_t ela, uint8_t number) const {
  // Numbers are kept for the module controller alone. For another controller the answer is merely
  // whether this run has registered an image for a foreign target.
  return isModule(pla, ela) ? compiledDPacs.count(number) != 0 : foreignTargets;
}

bool ControllerFacts::IsTaskCompiled(uint8_t pla, uint8_t ela, uint8_t number) const {
  return isModule(pla, ela) ? compiledTasks.count(number) != 0 : foreignTargets;
}

bool ControllerFacts::IsNumberChecked(uint8_t pla, uint8_t ela, uint8_t n) const {
  return isModule(pla, ela) && checked_.test(n);
}

void ControllerFacts::MarkNumberChecked(uint8_t pla, uint8_t ela, uint8_t n) {
  if (isModule(pla, ela)) checked_.set(n);
}

bool& ControllerFacts::VerifiedFlag(uint8_t pla, uint8_t ela, uint32_t first, uint32_t second) {
  if (!isModule(pla, ela)) {
    scratch_ = false;
    return scratch_;
  }
  // Creates the entry as false on first use. The reference stays valid while other pairs are
  // added, until StartSession clears the map.
  return verified_[{second, first}];
}

void ControllerFacts::CancelIfModule(uint8_t pla, uint8_t ela) {
  if (isModule(pla, ela)) session_.Cancel();
}

void ControllerFacts::AskRetryModule(uint8_t pla, uint8_t ela) {
  if (session_.VisibleWindow()) {
    const std::string text =
        fill(fill(session_.Message(1012), "@PLA", std::to_string(pla)), "@ELA", std::to_string(ela));
    if (session_.AskUser(text, "VEKload", kRetryCancel) != kIdCancel) return;
  }
  session_.Cancel();
}

VersionValue ControllerFacts::QueryVersion(uint8_t pla, uint8_t ela) {
  const auto key = std::make_pair(int(pla), int(ela));
  if (const auto it = versions_.find(key); it != versions_.end()) return it->second;
  const std::string address =
      isModule(pla, ela) ? session_.ModuleAddressText() : std::to_string(pla) + ":" + std::to_string(ela);
  int32_t status = 0;
  int kind = 0;
  VersionValue version;
  QueryControllerVersion(client_, session_.Route(), pla, ela, address.c_str(), &status, &kind, &version);
  versions_[key] = version;
  kinds_[key] = int16_t(kind != 0 || CompareVersions(version, {2, 8, 1, 6}) >= 0 ? kind : -1);
  return version;
}

int ControllerFacts::KindByte(uint8_t pla, uint8_t ela) {
  const auto key = std::make_pair(int(pla), int(ela));
  if (!kinds_.count(key)) QueryVersion(pla, ela);
  return kinds_[key];
}

// Adds one page for every 32 begun: 40 pages give 40 + 71 / 32 = 42. Zero pages count as one and
// give 2. A module controller below 2.8 gets no addition; other controllers get it without a
// version query.
int ControllerFacts::DPacLoadSize(uint8_t pla, uint8_t ela, int pages) {
  const int p = pages == 0 ? 1 : pages;
  if (isModule(pla, ela) && CompareVersions(QueryVersion(pla, ela), {2, 8, 0, 0}) < 0) return p;
  return p + (p + 31) / 32;
}

// Same addition as for data packages, but the limit is 2.7 and zero pages stay 0.
int ControllerFacts::TaskLoadSize(uint8_t pla, uint8_t ela, int pages) {
  if (isModule(pla, ela) && CompareVersions(QueryVersion(pla, ela), {2, 7, 0, 0}) < 0) return pages;
  return pages + (pages + 31) / 32;
}

}  // namespace vek::load
