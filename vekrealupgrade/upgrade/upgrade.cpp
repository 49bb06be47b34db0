// GetInfo and UpgradeNow of the upgrade command, the image header and the block numbering.
#include "vekrealupgrade/upgrade.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "toolcommon/gensub1.h"
#include "toolcommon/vekcom.h"
#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/models.h"

namespace vek::vekrealupgrade {

namespace VEKCOM = toolcommon::VEKCOM;
using toolcommon::fromAnsi;
using toolcommon::toAnsi;

namespace {

constexpr int16_t kSystemSegment = 241;
// Cell offsets within segment 241. The model is read through ReadCellI into an int16_t, while the
// other cells here go through ReadCellX or WriteCellX as single bytes.
constexpr int16_t kCellModel = 36, kCellVariant = 38, kCellVerMajor = 17, kCellVerMinor = 16, kCellVerBranch = 40,
                  kCellVerNumber = 41, kCellTestMode = 58, kCellUpgrade = 26, kCellFeedback = 27;
// The same bit as kQuiet. Masking inFlags with it leaves just the quiet bit, which is then passed
// on as the flags of the cell reads and writes.
constexpr uint32_t kNoMessage = 0x80000000u;
/// How long a wait without a time-out (InFlags bit 31) lasts at most.
constexpr int64_t kLenientWaitMs = 10 * 60 * 1000;
const std::u16string kCrLf = u"\r\n";
const std::u16string kTransfering = u"Transfering VEKreal image.";
const std::u16string kWaiting = u"Waiting for the controller to upgrade itself.";
const std::u16string kInitiating = u"Initiating upgrade.";

std::u16string number(int64_t value) { return fromAnsi(std::to_string(value)); }

// Assembles the value byte by byte, so the result doesn't depend on the host's byte order. The
// casts come before the shifts because a byte of 0x80 or more shifted by 24 would otherwise land
// in the sign bit of an int.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Falls back to the model number itself when the lookup has no name for it, so the messages still
// identify the model.
std::u16string modelName(const std::u16string& model) {
  const char* name = VEKlibModelNumberToName(toAnsi(model).c_str());
  return name ? fromAnsi(name) : model;
}

/// The minor version's byte divided by ten in its shortest form: 20 "2", 25 "2.5".
std::u16string minorText(uint8_t value) {
  std::string text = std::to_string(value / 10);
  if (value % 10) text += "." + std::to_string(value % 10);
  return fromAnsi(text);
}

// Reads at most `limit` bytes and cuts the buffer to what arrived. A longer file is truncated
// silently and an empty one still returns true; false means the file could not be opened.
bool readFile(const std::u16string& path, std::vector<uint8_t>& bytes, size_t limit) {
  std::ifstream in(files::toHostPath(toAnsi(path)), std::ios::binary);
  if (!in) return false;
  bytes.assign(limit, 0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(limit));
  bytes.resize(size_t(in.gcount()));
  return true;
}

}  // namespace

// ---- the image file

HeaderCheck CheckHeader(const uint8_t* header, size_t available, uint64_t fileLength) {
  // This test must come first: once 64 bytes are known to be there, the later header fields can be
  // read and the subtraction below can't wrap.
  if (available < kHeaderSize || header[0] != 'V' || header[1] != 'R' || header[2] != 'U' || header[3] != 'I')
    return HeaderCheck::BadSignature;
  if ((header[4] | header[5] << 8) != 1) return HeaderCheck::BadVersion;
  const uint64_t imageLength = fileLength - kHeaderSize;
  // The second condition keeps the block numbers below 0xFFFF: 65535 blocks of 64 bytes make
  // 4194240 bytes, whose last block gets number 65534.
  if (le32(header + 16) != imageLength || imageLength > kMaxImageLength) return HeaderCheck::BadLength;
  return HeaderCheck::Ok;
}

std::u16string HeaderRevision(const uint8_t* header) {
  return number(header[8]) + u"." + number(header[9]) + u"-" + number(header[10]) + u"-" + number(header[11]);
}

// Rounds up: 64 bytes give 1 block, 65 give (65 + 63) / 64 = 2, and an empty image gives 0.
uint32_t ImageBlockCount(uint64_t imageLength) { return uint32_t((imageLength + kBlockSize - 1) / kBlockSize); }

int64_t RoundHalfEven(double value) { return int64_t(std::nearbyint(value)); }

std::u16string FeedbackText(int code) {
  switch (code) {
    case 0: return {};
    case 100: return u"Checksum failed of the transferred VEKreal file!";
    case 101: return u"Checksum failed after decrypting the new VEKreal.";
    case 102:
    case 103:
      return u"Fatal error!" + kCrLf + u"while erasing bootflash!" + kCrLf +
             u"The controller must be handed in for service!";
    case 104:
      return u"File signature failed!" + kCrLf +
             u"Upgrade file might be corrupted or upgrade file format is not supported by this VEKreal version.";
    case 105:
      return u"The loaded upgrade file can not be used to upgrade this controller." + kCrLf +
             u"Update your upgrade tool.";
    case 106: return u"Upgrade not suported.";
    default:
      return u"Unknown error!" + kCrLf + u"The controller responded with an unknown errorcode!" + kCrLf +
             u"Please contact technical support,if another errormessage appears after tested upgrading once more!";
  }
}

// ---- the default site

void DefaultSite::pump() { VEKlibDoMsgQueue(); }

int64_t DefaultSite::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void DefaultSite::sleepMs(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void DefaultSite::showMessage(const std::u16string& text) { toolcommon::GenSub1::ShowMessage(text); }

void DefaultSite::showInformation(const std::u16string& text) { VEKmsgPut(toAnsi(text).c_str(), 2); }

bool DefaultSite::askYesNoDefaultNo(const std::u16string& text) { return toolcommon::GenSub1::AskYesNoDefaultNo(text); }

// ---- the module folder

bool ReadModuleAddress(const std::u16string& folder, bool show, int16_t& pla, int16_t& ela, UpgradeSite& site) {
  // The path is built before the folder is checked because the message below needs it in both
  // cases.
  const std::u16string path = toolcommon::GenSub1::PathAttach(u"Exists.Mod", folder);
  std::vector<uint8_t> bytes;
  if (folder.empty() || !readFile(path, bytes, 64 * 1024)) {
    if (show) site.showMessage(u"Can not open the file " + path + u".");
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  const size_t first = text.find('\n');
  // A file without a second line fails without a message, even when `show` is set; so does a line
  // with fewer than two numbers below.
  if (first == std::string::npos) return false;
  // When the second line has no line end of its own, find returns npos and the count becomes very
  // large, which substr limits to the rest of the text.
  const std::string second = text.substr(first + 1, text.find('\n', first + 1) - first - 1);
  long values[2] = {0, 0};
  const char* p = second.c_str();
  // Skips to the next digit or minus sign, converts, and goes on where strtol stopped, so the
  // separators don't matter: "4, 2" gives 4 and 2. The outputs are assigned after both conversions
  // and stay untouched on failure.
  for (long& value : values) {
    while (*p && !(*p >= '0' && *p <= '9') && *p != '-') ++p;
    if (!*p) return false;
    char* end = nullptr;
    value = std::strtol(p, &end, 10);
    p = end;
  }
  pla = int16_t(values[0]);
  ela = int16_t(values[1]);
  return true;
}

// ---- GetInfo

bool UpgradeCommand::GetInfo(bool& visible, int32_t& inFlags) {
  // GetInfo fills pla_, ela_, imagePath_ and imageLength_, which UpgradeNow and transfer use
  // without checking them again, so it has to succeed first.
  const uint32_t flags = uint32_t(inFlags) & kNoMessage;
  const bool quiet = flags != 0;
  if (!ReadModuleAddress(Module, !quiet, pla_, ela_, site_)) return false;

  int32_t error = 0;
  if (!VEKCOM::PollModule(0, pla_, ela_, kNoMessage, error, u"")) {
    // GetErrText takes the error's bytes in another arrangement: bytes 0 and 2 form the first
    // argument, byte 1 is the second. An error of 0x00030201 is passed as 0x0301 and 0x02.
    site_.showMessage(
        u"Can not upgrade VEKreal in the controller. " +
        VEKCOM::GetErrText(uint16_t((error & 0xFF) | ((error >> 8) & 0xFF00)), uint16_t((error >> 8) & 0xFF)));
    return false;
  }

  int16_t model = 0;
  uint8_t byte = 0;
  if (!VEKCOM::ReadCellI(0, pla_, ela_, kSystemSegment, 0, kCellModel, model, flags, error, u"QSystem.Model"))
    return false;
  Model = number(model);
  if (!VEKCOM::ReadCellX(0, pla_, ela_, kSystemSegment, 0, kCellVariant, byte, flags, error, u"QSystem.Variant"))
    return false;
  ModelVariant = number(byte);
  if (!VEKCOM::ReadCellX(0, pla_, ela_, kSystemSegment, 0, kCellVerMajor, byte, flags, error, u"QSystem.VerMajor"))
    return false;
  ModuleRevison = number(byte);
  if (!VEKCOM::ReadCellX(0, pla_, ela_, kSystemSegment, 0, kCellVerMinor, byte, flags, error, u"QSystem.VerMinor"))
    return false;
  // The cell holds ten times the minor version, whereas HeaderRevision prints its byte as it is.
  // Cells 3, 20, 1 and 9 give "3.2-1-9", in the same form as the file's revision; a minor cell of
  // 25 gives "3.2.5-1-9".
  ModuleRevison += u"." + minorText(byte);
  if (!VEKCOM::ReadCellX(0, pla_, ela_, kSystemSegment, 0, kCellVerBranch, byte, flags, error, u"QSystem.VerBranch"))
    return false;
  ModuleRevison += u"-" + number(byte);
  if (!VEKCOM::ReadCellX(0, pla_, ela_, kSystemSegment, 0, kCellVerNumber, byte, flags, error, u"QSystem.VerNumber"))
    return false;
  ModuleRevison += u"-" + number(byte);

  // Generation 1 uses the key without a number; generation 2 looks up "UpgradeFile2".
  const std::u16string key = ModelVariant == u"1" ? u"UpgradeFile" : u"UpgradeFile" + ModelVariant;
  const std::u16string file =
      toolcommon::GenSub1::GetProfileSetting(u"SLib:\\" + Model + u".Mdd", u"VEKreal", key, u"");
  if (file.empty()) {
    site_.showMessage(u"Can not upgrade VEKreal in the controller: It is not supported by " + modelName(Model) +
                      u" generation " + ModelVariant + u".");
    return false;
  }
  imagePath_ = toolcommon::VEKlibDLL::TransVirtDrive(file, kNoMessage);
  if (!toolcommon::GenSub1::FileExists(imagePath_)) {
    site_.showMessage(u"Can not open the VEKreal file " + imagePath_ + u". It does not exist.");
    return false;
  }
  std::ifstream in(files::toHostPath(toAnsi(imagePath_)), std::ios::binary | std::ios::ate);
  if (!in) {
    site_.showMessage(u"Could not find the VEKreal file " + imagePath_);
    return false;
  }
  // The stream was opened at its end, so the position is the file's length. It has to go back to
  // the start before the header is read.
  const uint64_t fileLength = uint64_t(in.tellg());
  in.seekg(0);
  uint8_t header[kHeaderSize] = {};
  in.read(reinterpret_cast<char*>(header), kHeaderSize);
  const size_t available = size_t(in.gcount());
  in.close();
  switch (CheckHeader(header, available, fileLength)) {
    case HeaderCheck::BadSignature:
      site_.showMessage(u"The VEKreal file " + imagePath_ + u" is incorrect." + kCrLf + u"Please download a new one.");
      return false;
    case HeaderCheck::BadVersion:
      site_.showMessage(u"This VEKreal file isn't supported by this version.");
      return false;
    case HeaderCheck::BadLength:
      site_.showMessage(u"Length of VEKreal file " + imagePath_ + u" is incorrect." + kCrLf +
                        u"Please download a new one.");
      return false;
    case HeaderCheck::Ok: break;
  }
  imageLength_ = fileLength - kHeaderSize;
  UpgradeRevision = HeaderRevision(header);
  // Without `visible` nobody is asked and the checks alone decide. With it, a No returns false
  // just as a failed check does.
  if (!visible) return true;
  return site_.askYesNoDefaultNo(
      u"Do you wish to upgrade VEKreal in this controller?" + kCrLf + kCrLf + u"Model: " + modelName(Model) + kCrLf +
      u"Revision in controller: " + ModuleRevison + kCrLf + u"Revision to upgrade to: " + UpgradeRevision + kCrLf +
      kCrLf +
      u"When VEKreal has been upgraded, the controller will be cool started, meaning that you will still be able to "
      u"communicate with it afterwards.");
}

// ---- the progress window and the request procedures

ProgressForm& UpgradeCommand::ensureForm() {
  // A closed form is replaced by a new one, which destroys the old object.
  if (!form_ || form_->closed()) form_ = site_.makeForm();
  return *form_;
}

void UpgradeCommand::ShowMyForm() { ensureForm().show(nullptr); }

void UpgradeCommand::ReportProgress(int percent, const std::u16string& message) {
  ProgressForm& form = ensureForm();
  form.setBar(percent);
  form.setText(message);
  // The event follows the window update, and the queue runs last so that the window can repaint
  // and a click on its button can arrive.
  site_.progressInfo(int16_t(percent), message);
  site_.pump();
}

void UpgradeCommand::WaitSeconds(int16_t n) {
  const int64_t end = site_.nowMs() + int64_t(n) * 1000;
  // The queue runs at least once, even for n = 0. The short sleep keeps the wait from occupying a
  // processor.
  do {
    site_.pump();
    site_.sleepMs(10);
  } while (site_.nowMs() < end);
}

void UpgradeCommand::CoolStart(uint32_t port, int16_t pla, int16_t ela) {
  VEKCOM::Bytes request{uint8_t(pla), uint8_t(ela), 69, 186}, answer;
  int16_t length = 0;
  int32_t error = 0;
  // The result is not examined here. UpgradeNow finds out whether the controller is back by
  // polling it afterwards.
  VEKCOM::SendRawRequest(port, pla, ela, request, answer, length, kNoMessage, error, u"Cool start", 2);
  WaitSeconds(3);
}

// ---- UpgradeNow

bool UpgradeCommand::waitFeedback(uint8_t wanted, bool test106, uint32_t flags, bool checks,
                                  const std::u16string& timeoutText) {
  // Polls the feedback cell until it shows `wanted`. A failed read ends the wait at once instead
  // of being retried, and the time limit is tested after the read, so the cell is read at least
  // once.
  const int64_t start = site_.nowMs();
  for (;;) {
    site_.pump();
    uint8_t value = 0;
    int32_t error = 0;
    if (!VEKCOM::ReadCellX(0, pla_, ela_, kSystemSegment, 0, kCellFeedback, value, flags, error,
                           u"QSystem.VEKrealUpgradeFeedBack"))
      return false;
    if (value == wanted) return true;
    // Code 106 is recognised just in the wait after command 1; the wait after command 2 passes
    // false and would run into its time-out.
    if (test106 && value == 106) {
      site_.showMessage(u"The controller doesn't support upgrading of VEKreal!");
      return false;
    }
    const int64_t elapsed = site_.nowMs() - start;
    if ((checks && elapsed > 1000) || elapsed > kLenientWaitMs) {
      site_.showMessage(timeoutText);
      return false;
    }
  }
}

bool UpgradeCommand::transfer(int& p) {
  ProgressForm& form = ensureForm();
  std::ifstream in(files::toHostPath(toAnsi(imagePath_)), std::ios::binary);
  if (!in) {
    site_.showMessage(u"Could not find the VEKreal file " + imagePath_);
    return false;
  }
  // From here a click on the button clears this flag instead of closing the window; the loop below
  // tests it. UpgradeNow resets it however the transfer ends.
  form.LFB_in_progress = true;
  form.setButton(u"Cancel", true);
  site_.changePointer(Pointer::ArrowWait);
  ReportProgress(3, kTransfering);

  // Builds a 69-byte request: 73 at index 2, the block number in bytes 3 and 4, low byte first,
  // and the 64 data bytes from index 5. Block 258 (0x0102) is carried as 2, 1.
  auto sendBlock = [&](uint16_t number, const uint8_t* data) {
    VEKCOM::Bytes request(5 + kBlockSize, 0), answer;
    request[2] = 73;
    BlockNumberBytes(number, request[3], request[4]);
    std::copy(data, data + kBlockSize, request.begin() + 5);
    int16_t length = 2;
    int32_t error = 0;
    if (VEKCOM::SendRawRequest(0, pla_, ela_, request, answer, length, kNoMessage, error, u"", 3)) return true;
    site_.showMessage(u"Could not load VEKreal into the controller: " + VEKCOM::GetComErrText(uint16_t(error & 0xFF)));
    return false;
  };

  // The file's header fills exactly one block and goes out first under its reserved number. This
  // read also leaves the stream at the first image byte.
  uint8_t block[kBlockSize] = {};
  in.read(reinterpret_cast<char*>(block), kBlockSize);
  if (!sendBlock(kHeaderBlock, block)) return false;

  // The count comes from the length GetInfo measured, not from the stream opened here.
  const uint32_t count = ImageBlockCount(imageLength_);
  const int64_t n = int64_t(count) + 1;  // the loop runs 2 … n, one value per image block
  // Before i reaches 12 no multiple of 50 occurs, so no step is reported until the measured value
  // replaces this one.
  int64_t step = 50;
  const int64_t t0 = site_.nowMs();
  uint16_t blockNumber = 0;
  for (int64_t i = 2; i <= n; ++i) {
    std::fill(block, block + kBlockSize, 0);
    in.read(reinterpret_cast<char*>(block), kBlockSize);  // the last block is padded with zeros
    site_.pump();
    // The flag is tested right after the queue has run, since that is where a click on Cancel
    // takes effect. Returning false makes UpgradeNow cool start the controller.
    if (!form.LFB_in_progress) {
      site_.showInformation(u"Transfer of VEKreal image cancelled.");
      return false;
    }
    // Ten image blocks have gone out, so their time times n / 10 estimates the whole transfer, e,
    // in seconds. The transfer gets the share e / (e + 60) of the bar, leaving 60 seconds for the
    // controller's own upgrade. With n = 1001 and 0.5 s measured, e = 50, share = 45 and step = 22
    // * 3 = 66: fifteen steps of 3 percent.
    if (i == 12) {
      const int64_t e = RoundHalfEven(double(site_.nowMs() - t0) / 1000.0 * double(n) / 10.0);
      const int64_t share = e + 60 > 0 ? RoundHalfEven(100.0 * double(e) / double(e + 60)) : 0;
      step = share == 0 ? 0 : RoundHalfEven(double(n) / double(share)) * 3;
    }
    // A step of 0 comes from a transfer too quick to earn a share. It means no reports, and
    // testing it first avoids a division by zero.
    if (step > 0 && i % step == 0) {
      p += 3;
      ReportProgress(std::min(p, 99), kTransfering);
    }
    if (!sendBlock(blockNumber, block)) return false;
    ++blockNumber;
  }
  return true;
}

bool UpgradeCommand::UpgradeNow(bool& visible, int32_t& inFlags) {
  const uint32_t flags = uint32_t(inFlags) & kNoMessage;
  const bool checks = flags == 0;
  site_.pushPointer(Pointer::Wait);
  if (ParentWindow) site_.enableParent(ParentWindow, false);
  // Made before run starts, and shown just when `visible` is set; the steps are reported to it
  // either way.
  ProgressForm& form = ensureForm();
  if (visible) form.show(ParentWindow);
  form.setButton(u"&Close", false);

  // The work sits in a lambda so that each early return still reaches the clean-up below, which
  // enables the parent and restores the pointer.
  auto run = [&]() -> bool {
    ReportProgress(0, u"Cool starting the controller.");
    CoolStart(0, pla_, ela_);
    const int64_t noted = site_.nowMs();
    for (;;) {
      site_.pump();
      int32_t error = 0;
      // A failed poll is expected while the controller restarts, so it is retried for 3 seconds,
      // or up to 10 minutes with bit 31 set.
      if (VEKCOM::PollModule(0, pla_, ela_, kNoMessage, error, u"")) break;
      const int64_t elapsed = site_.nowMs() - noted;
      if ((checks && elapsed > 3000) || elapsed > kLenientWaitMs) {
        site_.showMessage(u"Internal error!" + kCrLf + u"The controller doesn't respond after a coolstart.");
        return false;
      }
    }
    // The sequence is fixed: test mode, command 1 answered by feedback 1, command 2 answered by
    // feedback 2, then the blocks, then command 3.
    int32_t error = 0;
    ReportProgress(1, kInitiating);
    if (!VEKCOM::WriteCellX(0, pla_, ela_, kSystemSegment, 0, kCellTestMode, 1, flags, error, u"QSystem.TestMode"))
      return false;
    ReportProgress(1, kInitiating);
    if (!VEKCOM::WriteCellX(0, pla_, ela_, kSystemSegment, 0, kCellUpgrade, 1, flags, error, u"QSystem.VEKrealUpgrade"))
      return false;
    if (!waitFeedback(
            1, true, flags, checks,
            u"Internal error!" + kCrLf +
                u"'QSYstem.VEKrealUpgrade' set to 1, but 'QSYstem.VEKrealUpgradeFeedback' still not 1, after 1 "
                u"second."))
      return false;
    ReportProgress(1, kInitiating);
    if (!VEKCOM::WriteCellX(0, pla_, ela_, kSystemSegment, 0, kCellUpgrade, 2, flags, error, u"QSystem.VEKrealUpgrade"))
      return false;
    if (!waitFeedback(
            2, false, flags, checks,
            u"Internal error!" + kCrLf +
                u"'QSYstem.VEKrealUpgrade' set to 2, but 'QSYstem.VEKrealUpgradeFeedback' still not 2, after 1 "
                u"second."))
      return false;

    // transfer raises p by 3 per reported step; its opening report of 3 percent doesn't change it.
    // In the example with fifteen steps p ends at 46.
    int p = 1;
    const bool sent = transfer(p);
    site_.changePointer(Pointer::Wait);
    form.LFB_in_progress = false;
    form.setButton(u"Close", false);
    if (!sent) return false;

    // The result is ignored; the loop below judges the outcome by reading the feedback cell.
    VEKCOM::WriteCellX(0, pla_, ela_, kSystemSegment, 0, kCellUpgrade, 3, kNoMessage, error, u"QSystem.VEKrealUpgrade");
    // Seconds between steps of 3 percent, chosen so that the rest of the bar lasts about 60
    // seconds. With p = 80, 60 / 20 = 3 seconds per percent gives 9; with p = 46 it is 3, also the
    // least allowed.
    const int64_t w = 100 - p > 0 ? std::max<int64_t>(3, RoundHalfEven(60.0 / double(100 - p)) * 3) : 3;
    p += 3;
    ReportProgress(std::min(p, 99), kWaiting);
    // The first successful read below decides the result. A 2 left over from the previous phase
    // would be taken for an unknown error, so two seconds pass before reading starts.
    site_.sleepMs(2000);
    const int64_t noted2 = site_.nowMs();
    int64_t lastStep = -1;
    for (;;) {
      site_.pump();
      uint8_t value = 0;
      // A failed read means that the controller isn't back yet and is simply tried again.
      if (VEKCOM::ReadCellX(0, pla_, ela_, kSystemSegment, 0, kCellFeedback, value, kNoMessage, error,
                            u"QSystem.VEKrealUpgradeFeedBack")) {
        // With bit 31 set the code isn't evaluated: an answer from the controller is enough to
        // report success.
        if (value != 0 && checks) {
          site_.showMessage(FeedbackText(value));
          return false;
        }
        ReportProgress(100, u"VEKreal has been upgraded successfully!");
        form.setButton(u"Close", true);
        return true;
      }
      const int64_t elapsedMs = site_.nowMs() - noted2;
      const int64_t e = RoundHalfEven(double(elapsedMs) / 1000.0);
      // The loop runs many times within one rounded second; lastStep lets each such second count
      // once. The first pass, at e = 0, already reports a step.
      if (e != lastStep && e % w == 0) {
        lastStep = e;
        p += 3;
        ReportProgress(std::min(p, 99), kWaiting);
      }
      // Together with the two seconds slept before noted2 this makes the 2 minutes named in the
      // message.
      if ((checks && e > 118) || elapsedMs > kLenientWaitMs) {
        site_.showMessage(u"Fatal error!" + kCrLf + u"The controller isn't responding after 2 minutes." + kCrLf +
                          u"The controller must be handed in for service!");
        return false;
      }
    }
  };

  const bool ok = run();
  // A failure or a cancelled transfer leaves the controller cool started and the form destroyed,
  // so `form` must not be used after this. After success the window stays, with its Close button
  // enabled.
  if (!ok) {
    CoolStart(0, pla_, ela_);
    form_.reset();
  }
  if (ParentWindow) site_.enableParent(ParentWindow, true);
  site_.restorePointer();
  return ok;
}

}  // namespace vek::vekrealupgrade
