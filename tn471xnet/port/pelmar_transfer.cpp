// The port's upgrade with a new operating system and the loading of its site, over one board
// TCP session, with the port found again and its temporary sessions restored afterwards.
#include <chrono>
#include <thread>

#include "port/image_file.h"
#include "port/pelmar.h"
#include "search/find_pelmar.h"
#include "search/vekcom_connection.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/tcp_stream.h"

namespace vek::tn471x {

namespace {

// Transfers an operating system image or a site archive to the port as a sequence of coded
// messages, each of which must be accepted before the next goes out. Both transfers share one
// course: openTransfer stops the temporary session and gets a stream, the messages are sent, the
// stream is closed, the port is found again, and restoreSessions brings back what was stopped. Any
// refused step leads to failTransfer instead. The Transfer record carries what was stopped or
// taken over from the first stage to the last.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint16_t kUpgradeStart = 4736;
constexpr uint16_t kUpgradeInfo = 6784;
constexpr uint16_t kUpgradeImage = 10880;
constexpr uint16_t kUpgradeEnd = 12928;
constexpr uint16_t kSiteStart = 4762;
constexpr uint16_t kSiteContent = 8858;
constexpr uint16_t kSiteEnd = 12954;

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void deleteArp(uint32_t address) {
  if (address != kNone) DeleteArpEntries(address);
}

/// One transfer message (the data is enciphered on a copy): false when the socket closed or the
/// port refused it, in which case the connection is shut down, whatever still waited discarded.
bool sendStep(CFirmwareStream& stream, uint16_t code, std::string data) {
  stream.SendCommand(code, reinterpret_cast<uint8_t*>(data.data()), uint32_t(data.size()));
  if (!stream.IsOpen()) return false;
  if (stream.status == 0) return true;
  stream.FlushAndClose();
  return false;
}

}  // namespace

struct CPelmar::Transfer {
  std::unique_ptr<CFirmwareStream> stream;
  bool sessionStopped = false;
  bool tookOver = false;
  std::string password;
};

// Must run before any step, as it creates the stream the steps use. An existing temporary stream
// is handed over and leaves tempStream_ null; otherwise a new connection goes to the running
// address.
void CPelmar::openTransfer(Transfer& t, TransferMode mode) {
  if (link_->tempPort()) {
    link_->CloseTempSession();
    t.sessionStopped = true;
  }
  t.password = byPassword_ ? searchPassword() : std::string();
  // The stream holds only a raw pointer to this object, which stays a member so that it outlives
  // the transfer.
  progress_ = std::make_unique<CFirmwareProgress>(mode);
  if (tempStream_) {
    t.stream = std::make_unique<CFirmwareStream>(tempStream_.release(), progress_.get());
    t.tookOver = true;
  } else {
    t.stream = std::make_unique<CFirmwareStream>(ItemAddress(kTagRunningIP), t.password, progress_.get());
  }
  t.stream->showErrors = true;
}

// Tries up to ten times, 300 ms apart, and stops as soon as the port reports a running address.
// The MAC text is read beforehand because a refresh can change the items.
void CPelmar::refindAfterTransfer(uint32_t address, bool keep) {
  const std::string mac = MacText();
  for (int attempt = 0; attempt < 10; ++attempt) {
    pause(300);
    RefreshPort(mac, address, keep);
    if (ItemAddress(kTagRunningIP) != kNone) break;
  }
}

// Also serves when no stream was ever opened, hence the null check. ARP entries go for the address
// before and after the search, as the port may have come back under another one.
HRESULT CPelmar::failTransfer(Transfer& t, VARIANT_BOOL* ok) {
  if (ok) *ok = VARIANT_FALSE;
  if (t.stream) t.stream->Close();
  t.stream.reset();
  const uint32_t a = ItemAddress(kTagRunningIP);
  refindAfterTransfer(a, false);
  deleteArp(a);
  deleteArp(ItemAddress(kTagRunningIP));
  return VEK_S_FALSE;
}

// A taken-over stream is gone, so a full commit sends the configuration again and opens the
// session itself; that is why this case comes before sessionStopped. If neither flag is set, there
// is nothing to restore.
void CPelmar::restoreSessions(Transfer& t, uint32_t address, bool keep) {
  if (t.tookOver) {
    Commit(VARIANT_TRUE);
    pause(400);
  } else if (t.sessionStopped) {
    RefreshPort(MacText(), address, keep);
    deleteArp(ItemAddress(kTagRunningIP));
    link_->OpenTempSession(ItemAddress(kTagRunningIP), commPla_, commMinEla_, commMaxEla_, FromUtf8(t.password));
  }
}

HRESULT CPelmar::Upgrade(IImageFile* file, VARIANT_BOOL* ok) {
  if (!file) return VEK_E_POINTER;
  // Only this component's image objects reach here: their parts are read directly.
  const auto* image = static_cast<CImageFile*>(file);
  AddRef();
  Transfer t;
  if (ok) *ok = VARIANT_TRUE;
  HRESULT result = VEK_S_OK;
  const auto step = [&](uint16_t code, std::string data) { return sendStep(*t.stream, code, std::move(data)); };
  // A site archive or a port without a running address fails before any connection is made.
  if (image->isSiteArchive() || ItemAddress(kTagRunningIP) == kNone) {
    result = failTransfer(t, ok);
  } else {
    openTransfer(t, TransferMode::OperatingSystem);
    // The chain stops at the first refused message, so the image is sent only after the start and
    // the info block were accepted.
    if (!t.stream->IsOpen() || !step(kUpgradeStart, {}) || !step(kUpgradeInfo, image->infoBlock()) ||
        !step(kUpgradeImage, image->imageData())) {
      result = failTransfer(t, ok);
    } else {
      t.stream->SendCommand(kUpgradeEnd, nullptr, 0);  // a port that restarts at once still counts
      t.stream->Close();
      t.stream.reset();
      pause(500);
      // Read before the refreshes, which can replace it; the old address is still needed for the
      // search and the ARP clean-up.
      const uint32_t a = ItemAddress(kTagRunningIP);
      refindAfterTransfer(a, true);
      deleteArp(a);
      deleteArp(ItemAddress(kTagRunningIP));
      restoreSessions(t, a, false);
    }
  }
  Release();
  return result;
}

HRESULT CPelmar::LoadFiles(IImageFile* file, VARIANT_BOOL* ok) {
  if (!file) return VEK_E_POINTER;
  const auto* image = static_cast<CImageFile*>(file);
  AddRef();
  Transfer t;
  if (ok) *ok = VARIANT_TRUE;
  HRESULT result = VEK_S_OK;
  const auto step = [&](uint16_t code, std::string data) { return sendStep(*t.stream, code, std::move(data)); };
  if (!image->isSiteArchive() || ItemAddress(kTagRunningIP) == kNone) {
    result = failTransfer(t, ok);
  } else {
    openTransfer(t, TransferMode::Site);
    const uint32_t n = uint32_t(image->imageData().size());
    // The content length goes first as four bytes, highest first: 70000 is 0x00011170 and becomes
    // 00 01 11 70.
    const std::string length{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    // Unlike in Upgrade, the end message must be accepted too.
    if (!t.stream->IsOpen() || !step(kSiteStart, length) || !step(kSiteContent, image->imageData()) ||
        !step(kSiteEnd, {})) {
      result = failTransfer(t, ok);
    } else {
      // The connection stays open for four seconds after the port accepted the end message, and
      // the search starts a second after closing.
      pause(4000);
      t.stream->Close();
      t.stream.reset();
      pause(1000);
      const uint32_t a = ItemAddress(kTagRunningIP);
      refindAfterTransfer(a, false);
      deleteArp(a);
      deleteArp(ItemAddress(kTagRunningIP));
      restoreSessions(t, a, true);
      pause(300);
    }
  }
  // Releases the hold taken at the start; only the local result is used afterwards.
  Release();
  return result;
}

}  // namespace vek::tn471x
