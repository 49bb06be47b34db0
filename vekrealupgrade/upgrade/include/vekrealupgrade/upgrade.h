// The upgrade command of VEKrealUpgrade without COM or widgets: the image file's header and its
// checks, the block numbering, GetInfo and UpgradeNow over the VEKline request module, and the
// seams through which they reach the progress window, the pointer, the clock and the user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vek::vekrealupgrade {

// ---- the image file
inline constexpr size_t kHeaderSize = 64;
inline constexpr size_t kBlockSize = 64;
/// The header block's number; image blocks are numbered from 0 and must stay below it.
inline constexpr uint16_t kHeaderBlock = 0xFFFF;
/// The longest image whose blocks all get a number below the header's.
inline constexpr uint64_t kMaxImageLength = uint64_t(kHeaderBlock) * kBlockSize;

enum class HeaderCheck { Ok, BadSignature, BadVersion, BadLength };
/// Checks a header of `available` bytes of a file of `fileLength` bytes: signature "VRUI" (a
/// file shorter than the header fails here), format version 1, the length field equal to the
/// file length minus the header and no longer than kMaxImageLength.
HeaderCheck CheckHeader(const uint8_t* header, size_t available, uint64_t fileLength);
/// The header's revision, bytes 8 to 11: "3.2-1-9".
std::u16string HeaderRevision(const uint8_t* header);
/// How many 64-byte blocks carry an image of that length (the last one padded with zeros).
uint32_t ImageBlockCount(uint64_t imageLength);
/// The two bytes of a block number as the request carries them, low byte first.
inline void BlockNumberBytes(uint16_t number, uint8_t& low, uint8_t& high) {
  low = uint8_t(number & 0xFF);
  high = uint8_t(number >> 8);
}
/// Rounds to the nearest whole number, a half to the even neighbour.
int64_t RoundHalfEven(double value);
/// The feedback code's message after command 3 (0: none).
std::u16string FeedbackText(int code);

// ---- the progress window
/// What the command needs of FormProgressInfo: a window in a host with widgets, a plain record
/// otherwise.
class ProgressForm {
 public:
  virtual ~ProgressForm() = default;
  virtual void setBar(int percent) = 0;
  virtual void setText(const std::u16string& text) = 0;
  virtual void setButton(const std::u16string& caption, bool enabled) = 0;
  /// Shows the window: below `parent` (the host's window, may be null) or on its own.
  virtual void show(void* parent) = 0;
  /// Whether the user has closed the window (it is made again on next use).
  virtual bool closed() const = 0;
  /// The button's click: clears LFB_in_progress while blocks go out, else closes the window.
  void clickClose() {
    if (LFB_in_progress)
      LFB_in_progress = false;
    else
      closeWindow();
  }
  bool LFB_in_progress = false;

 protected:
  virtual void closeWindow() = 0;
};

/// The progress form without a window, for hosts without widgets and for tests.
class PlainProgressForm : public ProgressForm {
 public:
  void setBar(int percent) override { bar = percent; }
  void setText(const std::u16string& t) override { text = t; }
  void setButton(const std::u16string& c, bool e) override {
    caption = c;
    enabled = e;
  }
  void show(void*) override { visible = true; }
  bool closed() const override { return isClosed; }
  int bar = 0;
  std::u16string text = u"Progress Text";
  std::u16string caption = u"&Close";
  bool enabled = true, visible = false, isClosed = false;

 protected:
  void closeWindow() override {
    isClosed = true;
    visible = false;
  }
};

/// Mouse pointers of the command.
enum class Pointer { Wait, ArrowWait };

/// Everything the command reaches beyond the controller.
class UpgradeSite {
 public:
  virtual ~UpgradeSite() = default;
  /// Lets the message queue run once.
  virtual void pump() = 0;
  /// Milliseconds of a steady clock.
  virtual int64_t nowMs() = 0;
  virtual void sleepMs(int32_t ms) = 0;
  /// A plain message of the message system.
  virtual void showMessage(const std::u16string& text) = 0;
  /// An information box.
  virtual void showInformation(const std::u16string& text) = 0;
  /// Yes and No with No as the default; true for Yes.
  virtual bool askYesNoDefaultNo(const std::u16string& text) = 0;
  virtual void pushPointer(Pointer pointer) = 0;
  virtual void changePointer(Pointer pointer) = 0;
  virtual void restorePointer() = 0;
  virtual void enableParent(void* parent, bool enabled) = 0;
  virtual std::unique_ptr<ProgressForm> makeForm() = 0;
  /// Each progress step, after the window shows it (the ProgressInfo event).
  virtual void progressInfo(int16_t percent, const std::u16string& message) = 0;
};

/// The site of a real host: messages and questions through the message system, the steady
/// clock, no pointer, and a plain progress form; the component replaces the window parts.
class DefaultSite : public UpgradeSite {
 public:
  void pump() override;
  int64_t nowMs() override;
  void sleepMs(int32_t ms) override;
  void showMessage(const std::u16string& text) override;
  void showInformation(const std::u16string& text) override;
  bool askYesNoDefaultNo(const std::u16string& text) override;
  void pushPointer(Pointer) override {}
  void changePointer(Pointer) override {}
  void restorePointer() override {}
  void enableParent(void*, bool) override {}
  std::unique_ptr<ProgressForm> makeForm() override { return std::make_unique<PlainProgressForm>(); }
  void progressInfo(int16_t, const std::u16string&) override {}
};

/// What a host with widgets adds to the command (the component's Qt part): the progress window,
/// the pointers through the override cursor, the host's window and the message queue.
class WindowParts {
 public:
  virtual ~WindowParts() = default;
  virtual void pump() = 0;
  virtual void pushPointer(Pointer pointer) = 0;
  virtual void changePointer(Pointer pointer) = 0;
  virtual void restorePointer() = 0;
  virtual void enableParent(void* parent, bool enabled) = 0;
  virtual std::unique_ptr<ProgressForm> makeForm() = 0;
};
/// The Qt part's one export: its parts, or null when the process has no QApplication.
using MakeWindowParts = WindowParts* (*)();
inline constexpr const char* kMakeWindowParts = "VEKrealUpgradeMakeWindowParts";

/// A site whose window parts come from a host with widgets, when there are any.
class WindowedSite : public DefaultSite {
 public:
  /// `parts` may be null: then the default site's plain form and no pointers.
  explicit WindowedSite(std::unique_ptr<WindowParts> parts) : parts_(std::move(parts)) {}
  void pump() override { parts_ ? parts_->pump() : DefaultSite::pump(); }
  void pushPointer(Pointer p) override {
    if (parts_) parts_->pushPointer(p);
  }
  void changePointer(Pointer p) override {
    if (parts_) parts_->changePointer(p);
  }
  void restorePointer() override {
    if (parts_) parts_->restorePointer();
  }
  void enableParent(void* parent, bool enabled) override {
    if (parts_) parts_->enableParent(parent, enabled);
  }
  std::unique_ptr<ProgressForm> makeForm() override { return parts_ ? parts_->makeForm() : DefaultSite::makeForm(); }

 private:
  std::unique_ptr<WindowParts> parts_;
};

/// InFlags bit 31: quiet and lenient.
inline constexpr int32_t kQuiet = int32_t(0x80000000u);

/// CVEKrealUpgrade's state and its two operations.
class UpgradeCommand {
 public:
  explicit UpgradeCommand(UpgradeSite& site) : site_(site) {}

  std::u16string Module, Model, ModelVariant, ModuleRevison, UpgradeRevision;
  void* ParentWindow = nullptr;

  bool GetInfo(bool& visible, int32_t& inFlags);
  bool UpgradeNow(bool& visible, int32_t& inFlags);
  void ShowMyForm();

  ProgressForm* form() const { return form_.get(); }
  int16_t pla() const { return pla_; }
  int16_t ela() const { return ela_; }
  const std::u16string& imagePath() const { return imagePath_; }
  uint64_t imageLength() const { return imageLength_; }

  /// The cool start request, then a 3-second wait.
  void CoolStart(uint32_t port, int16_t pla, int16_t ela);
  /// Waits n seconds with the message queue running.
  void WaitSeconds(int16_t n);

 private:
  ProgressForm& ensureForm();
  void ReportProgress(int percent, const std::u16string& message);
  /// Sends the header and the image blocks; `p` is the percentage reached.
  bool transfer(int& p);
  bool waitFeedback(uint8_t wanted, bool test106, uint32_t flags, bool checks, const std::u16string& timeoutText);

  UpgradeSite& site_;
  std::unique_ptr<ProgressForm> form_;
  int16_t pla_ = 0, ela_ = 0;
  std::u16string imagePath_;
  uint64_t imageLength_ = 0;
};

/// Reads PLA and ELA from the "Exists.Mod" of a module folder (its second line); false when the
/// file cannot be read, with a message when `show`.
bool ReadModuleAddress(const std::u16string& folder, bool show, int16_t& pla, int16_t& ela, UpgradeSite& site);

}  // namespace vek::vekrealupgrade
