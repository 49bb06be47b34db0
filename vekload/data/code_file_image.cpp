// Reading a code file into its image in phase 1 and handing the later phases to the image.
#include "vekload/code_file_image.h"

#include <algorithm>

#include "vekglib/file_api.h"
#include "vekglib/text.h"
#include "vekglib/vekfile.h"

namespace vek::load {

namespace {

constexpr uint32_t kNoMessage = 0;

uint8_t low(uint16_t word) { return uint8_t(word & 0xFF); }

/// A load number 0xFFFF stands for the number the load-module list registers for the file;
/// without one the file cannot be loaded. 0 or the refusing message.
uint32_t takeLoadNumber(CodeFileHeader& header, const std::string& file, CodeFileSite& site) {
  // Both zero means that no address was given and the module's is taken; if either is set, both
  // stay as they are.
  if (header.Pla() == 0 && header.Ela() == 0) {
    header.SetWord(12, site.ModulePla());
    header.SetWord(14, site.ModuleEla());
  }
  const std::optional<int> registered = site.GetRegisteredLn(file);
  // A number in the header is kept even when the list registers another one.
  if (header.LoadNumber() == 0xFFFF) {
    if (!registered) {
      site.Report({2004, 0, {}});
      return 2004;
    }
    // The image takes the registered number: the header's low byte (255) would make it the
    // procedure library.
    header.SetWord(16, uint16_t(*registered & 0xFF));
  }
  return kNoMessage;
}

}  // namespace

uint32_t CTSCheader::MakeImage(CTaskImageHeader& image, const std::string& file, const CodePage* lastPage,
                               CodeFileSite& site) {
  // Must come first, as it may rewrite the address and number that are read below; on refusal the
  // image is left untouched.
  if (const uint32_t refused = takeLoadNumber(*this, file, site)) return refused;
  TaskLoadValues v;
  v.pla = low(Pla());
  v.ela = low(Ela());
  v.task = low(LoadNumber());
  v.priority = Priority();
  v.cycle = Cycle();
  // A task without pages has no flags word: it calls no library.
  v.callsLibrary = lastPage && ((*lastPage)[118] & 1);
  v.apac = APacNumbers();
  // The package numbers are kept twice, as the list and as a set; entries of 0 are unused and stay
  // out of the set.
  for (uint8_t n : v.apac)
    if (n) v.packages.set(n);
  image.Init(v);
  return kNoMessage;
}

// The last page is of no use here, but the parameter keeps the call in ReadCodeFile the same for
// both header types.
uint32_t CDPCheader::MakeImage(CBPacImageHeader& image, const std::string& file, const CodePage*, CodeFileSite& site) {
  if (const uint32_t refused = takeLoadNumber(*this, file, site)) return refused;
  image.SetAddress(low(Pla()), low(Ela()), low(LoadNumber()));
  return kNoMessage;
}

CodeFileKindOfPath CodeFileKindOf(const std::string& translatedPath) {
  int32_t flags = 0;  // without regard to case
  if (VEKCompareString("*.TSC", translatedPath.c_str(), &flags)) return CodeFileKindOfPath::kTask;
  // The first call received the address of flags, so the value is set again before the second.
  flags = 0;
  if (VEKCompareString("*.DPC", translatedPath.c_str(), &flags)) return CodeFileKindOfPath::kDPac;
  return CodeFileKindOfPath::kNone;
}

// On failure the bytes are empty. An empty file succeeds with no bytes and is refused later by
// ReadCodeFileBytes for its length.
bool ReadCodeFileStart(const std::string& path, std::vector<uint8_t>& bytes, size_t& fileLength) {
  bytes.clear();
  fileLength = 0;
  VEKFILE handle = nullptr;
  uint32_t error = 0;
  const uint32_t flags = files::kModeRead | files::kShareDenyWrite | files::kModeNoInherit | files::kFileQuiet;
  if (!VEKfileOpenReadLock(path.c_str(), &handle, flags, &error, nullptr)) {
    // A failed open may still leave a handle, which has to be closed.
    if (handle) VEKfileClose(&handle);
    return false;
  }
  fileLength = VEKfileGetFileLength(handle);
  // The buffer is capped, while fileLength keeps the full length for the later check that it is a
  // multiple of the page size.
  const uint32_t length = uint32_t(std::min(fileLength, kCodeFileMaxUsed));
  bytes.resize(length);
  bool ok = true;
  // A short read counts as a failure.
  if (length) ok = VEKfileReadBuffer(handle, bytes.data(), length, files::kFileQuiet, &error) == length;
  VEKfileClose(&handle);
  if (!ok) bytes.clear();
  return ok;
}

// RunPhase passes library as true for load number 255. Such an image skips phases 5, 15 and 16,
// and phase 16 also needs run set and ignore clear.
bool ImageTakesPhase(int n, bool library, const CodeFileJob& job) {
  if ((n == 5 || n == 15) && library) return false;
  if (n == 16 && (!job.run || job.ignore || library)) return false;
  return true;
}

void AddImageShare(CodeFileSite& site, bool taskFile, bool loads, uint8_t number, int n, float share) {
  // Without foreign targets, phases 11 to 13 do not add their share. A loading task adds its load
  // weight in phase 13, a loading package in phase 12, and the other two phases add nothing.
  if (n >= 11 && n <= 13 && !site.ForeignTargets()) {
    if (n == (taskFile ? 13 : 12) && loads) {
      auto& weights = taskFile ? site.TaskLoadWeights() : site.DPacLoadWeights();
      site.AddProgress(weights[number]);
    }
    return;
  }
  site.AddProgress(share);
}

template <class Header>
void CBinFileImage<Header>::ReadCodeFile() {
  // Assumed until MakeImage succeeds, so each failing path below leaves the image out of the later
  // phases without further code.
  skipped_ = true;
  std::vector<uint8_t> bytes;
  size_t length = 0;
  int pages = 0;
  if (!ReadCodeFileStart(fileName_, bytes, length)) {
    site_.Report({2003, 0, {{"@file", fileName_}}});
  } else {
    const CodeFileContent content = ReadCodeFileBytes(bytes.data(), bytes.size(), Header::kTaskFile, length);
    // The cast assigns the base part alone, so header_ keeps its own type. It happens before the
    // checks because the registration below uses the fields for refused files too.
    static_cast<CodeFileHeader&>(header_) = content.header;
    pages = header_.PageCount();
    if (content.check == CodeFileCheck::kBadLength) {
      site_.Report({2001, 0, {{"@file", fileName_}}});
    } else if (content.check == CodeFileCheck::kInconsistent) {
      site_.Report({2002, 0, {{"@file", fileName_}}});
    } else {
      for (size_t i = 0; i < content.pages.size(); ++i)
        image_.SetSegment(int(i), content.pages[i].data(), int(kCodePageSize));
      // Points into content, so it may be used in this block only.
      const CodePage* last = content.pages.empty() ? nullptr : &content.pages.back();
      if (header_.MakeImage(image_, fileName_, last, site_) == kNoMessage) skipped_ = false;
    }
  }
  site_.SetLine("");
  if (!skipped_)
    site_.Report({2006, 2, {{"@name", site_.DisplayName(fileName_)}, {"@segments", std::to_string(pages)}}});
  // Has to be worked out, and the result registered, before the last line sets skipped_ for a job
  // that does not load.
  loads_ = !skipped_ && job_.Loads();
  // Read after MakeImage, which may have put the registered number or the module's address into
  // the header.
  const uint8_t pla = low(header_.Pla()), ela = low(header_.Ela()), number = low(header_.LoadNumber());
  if constexpr (Header::kTaskFile)
    site_.RegisterCompiledTask(!skipped_, loads_, pages, pla, ela, number);
  else
    site_.RegisterCompiledDPac(!skipped_, loads_, pages, pla, ela, number);
  // The file itself was fine, but without loading the later phases have nothing to do.
  if (!job_.Loads()) skipped_ = true;
}

template <class Header>
void CBinFileImage<Header>::RunPhase(int n, const ImagePhase& imagePhase) {
  // Phase 1 must run before the others, since it decides skipped_ for them.
  if (skipped_) return;
  if (n == 1) {
    ReadCodeFile();
    return;
  }
  if (!ImageTakesPhase(n, low(header_.LoadNumber()) == 255, job_)) return;
  if (imagePhase) imagePhase(n);
}

template <class Header>
void CBinFileImage<Header>::AddProgress(int n, float share) {
  AddImageShare(site_, Header::kTaskFile, loads_, low(header_.LoadNumber()), n, share);
}

// The template's bodies are in this source file, so each header type that is used elsewhere needs
// its instantiation here.
template class CBinFileImage<CTSCheader>;
template class CBinFileImage<CDPCheader>;

}  // namespace vek::load
