// Config: the configuration block of a first-generation board, its sending, and the upgrade of
// the board's operating system from the image file.
#include "firstgen/config.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "firstgen/tarn_search.h"
#include "firstgen/tarnos_file.h"
#include "shell/tn471xnet_app.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"
#include "tn471xnet/tcp_stream.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"
#include "vekglib/version.h"
#include "vekglib/virtual_drives.h"

namespace vek::tn471x {

namespace {

// Keeps the settings of one board as properties, lays them out as a binary block, sends that
// block, and upgrades the board's operating system. SendConfig goes through BuildBlock,
// LocateBoard and SendConfigBlock in that order; Send4710Firmware reads the image file, locates
// the board, compares versions and asks the user before it sends anything. LocateBoard knows the
// board by serial_, so the serial must be set before either operation. Both share record_:
// BuildBlock fills it from kConfigBlockAt on, and the upgrade has the board's model answer written
// to its start.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr int32_t kNoMsgDoSetup = 1;
constexpr int32_t kOutflagDoSetup = 1;
constexpr uint16_t kTn4710 = 4710;

std::string narrow(BSTR text) { return cp::wideToAnsi(bstrView(text)); }

// The caller receives a newly allocated string and has to free it.
HRESULT giveText(const std::string& text, BSTR* out) {
  if (!out) return VEK_E_POINTER;
  *out = bstrAlloc(cp::ansiToWide(text));
  return VEK_S_OK;
}

/// A serial number as the user reads it: whole numbers without a fraction.
std::string serialText(float serial) {
  // Whole serials below 1e15 are printed in full: 12345678 stays "12345678", where %g would make
  // it "1.23457e+07". Infinities, NaN and fractions take the other branch.
  char text[64];
  if (std::isfinite(serial) && std::floor(serial) == serial && std::fabs(serial) < 1e15)
    std::snprintf(text, sizeof text, "%.0f", double(serial));
  else
    std::snprintf(text, sizeof text, "%g", double(serial));
  return text;
}

/// The text form of a version of four numbers.
std::string versionText(const std::array<uint16_t, 4>& v) {
  // The text is copied before the string is freed and the object released; without an object the
  // result is empty.
  IVersion* version = CreateVersionObjectFromNumbers(v[0], v[1], v[2], v[3]);
  if (!version) return {};
  BSTR text = nullptr;
  version->ToText(&text);
  const std::string result = cp::wideToAnsi(bstrView(text));
  bstrFree(text);
  version->Release();
  return result;
}

int compareVersions(const std::array<uint16_t, 4>& a, const std::array<uint16_t, 4>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

void putWithPrompt(const std::string& text, uint32_t attributes, const char* prompt, uint32_t style) {
  VEKmsgPutWithPrompt(text.c_str(), attributes, prompt, style);
}

}  // namespace

// record_ gets its full size here: the bytes ahead of the block plus 65536, more than the block's
// 16-bit length can count, so BuildBlock can write without growing it.
CConfig::CConfig(component::ComModule& module, IUnknown* outer)
    : ServerObject(module, outer, IID_IConfig, component::IID_IConnectionPointContainer),
      record_(kConfigBlockAt + 65536, 0),
      events_(*this, DIID__IConfigEvents) {
  mask_ = toNetworkOrder(0xFFFFFF00u);
}

// ---- properties ----

HRESULT CConfig::put_IP_addr(BSTR address) {
  // The name is resolved now and only the number is kept. If that fails, the former address stays.
  const uint32_t resolved = ResolveHost(narrow(address));
  if (resolved == kAllOnes) return component::kEInvalidArg;
  ip_ = resolved;
  return VEK_S_OK;
}

HRESULT CConfig::get_Serial(float* serial) {
  if (!serial) return VEK_E_POINTER;
  *serial = serial_;
  return VEK_S_OK;
}

HRESULT CConfig::put_Serial(float serial) {
  serial_ = serial;
  return VEK_S_OK;
}

// The value comes as a signed 16-bit number; one outside 0 to 255 is refused and leaves the field
// as it was.
HRESULT CConfig::takeAddressByte(uint8_t& field, int16_t value) {
  if (value < 0 || value > 255) return component::kEInvalidArg;
  field = uint8_t(value);
  return VEK_S_OK;
}

HRESULT CConfig::giveAddress(uint32_t address, BSTR* out) { return giveText(DottedAddress(address), out); }

HRESULT CConfig::takeDotted(uint32_t& field, BSTR text) {
  const uint32_t parsed = ParseDotted(narrow(text));
  if (parsed == kAllOnes) return component::kEInvalidArg;
  field = parsed;
  return VEK_S_OK;
}

HRESULT CConfig::get_baud(int32_t* value) {
  if (!value) return VEK_E_POINTER;
  *value = baud_;
  return VEK_S_OK;
}

HRESULT CConfig::put_baud(int32_t value) {
  baud_ = value;
  return VEK_S_OK;
}

HRESULT CConfig::get_HostName(BSTR* name) { return giveText(host_, name); }

HRESULT CConfig::put_HostName(BSTR name) {
  host_ = narrow(name);
  // An emptied name falls back to this pattern, which is stored as it stands, its % marks
  // included.
  if (host_.empty()) host_ = "VEK_%PLA%_%ELA%";
  return VEK_S_OK;
}

HRESULT CConfig::get_DomainName(BSTR* name) { return giveText(domain_, name); }

HRESULT CConfig::put_DomainName(BSTR name) {
  domain_ = narrow(name);
  // The leading dot lets LocateBoard join the two parts directly: "press" and "plant.example" give
  // "press.plant.example". An empty domain stays empty.
  if (!domain_.empty() && domain_[0] != '.') domain_.insert(domain_.begin(), '.');
  return VEK_S_OK;
}

// Only `n` is checked; `which` must be a valid index into the limits of a route.
HRESULT CConfig::giveRoute(int16_t n, int which, int16_t* value) {
  if (n < 0 || size_t(n) >= routes_.size()) return component::kEInvalidArg;
  return give(routes_[size_t(n)].limits[which], value);
}

HRESULT CConfig::takeRoute(int16_t n, int which, int16_t value) {
  if (n < 0 || size_t(n) >= routes_.size()) return component::kEInvalidArg;
  // Keeps the low eight bits, so 256 becomes 0 and -1 becomes 255, unlike takeAddressByte, which
  // refuses such values.
  routes_[size_t(n)].limits[which] = uint8_t(value & 0xFF);
  return VEK_S_OK;
}

HRESULT CConfig::get_MRTaddr(int16_t n, BSTR* address) {
  if (n < 0 || size_t(n) >= routes_.size()) return component::kEInvalidArg;
  return giveText(routes_[size_t(n)].address, address);
}

HRESULT CConfig::put_MRTaddr(int16_t n, BSTR address) {
  if (n < 0 || size_t(n) >= routes_.size()) return component::kEInvalidArg;
  routes_[size_t(n)].address = narrow(address);
  return VEK_S_OK;
}

HRESULT CConfig::put_nMRTentries(int16_t count) {
  if (count < 0) return component::kEInvalidArg;
  // Entries below the new count are kept, those above are dropped, and new ones start with default
  // values. The entry setters do not lengthen the list, so the count has to be set first.
  routes_.resize(size_t(count));
  return VEK_S_OK;
}

HRESULT CConfig::put_nAMentries(int16_t count) {
  if (count < 0) return component::kEInvalidArg;
  masters_.resize(size_t(count));
  return VEK_S_OK;
}

HRESULT CConfig::get_AMentry(int16_t n, BSTR* address) {
  if (n < 0 || size_t(n) >= masters_.size()) return component::kEInvalidArg;
  return giveText(masters_[size_t(n)], address);
}

HRESULT CConfig::put_AMentry(int16_t n, BSTR address) {
  if (n < 0 || size_t(n) >= masters_.size()) return component::kEInvalidArg;
  masters_[size_t(n)] = narrow(address);
  return VEK_S_OK;
}

HRESULT CConfig::get_NoMsgDoSetup(int32_t* value) {
  if (!value) return VEK_E_POINTER;
  *value = kNoMsgDoSetup;
  return VEK_S_OK;
}

HRESULT CConfig::get_OutflagDoSetup(int32_t* value) {
  if (!value) return VEK_E_POINTER;
  *value = kOutflagDoSetup;
  return VEK_S_OK;
}

HRESULT CConfig::EnumConnectionPoints(void** points) {
  // The caller's pointer is cleared before the refusal, so it does not keep a stale value.
  if (points) *points = nullptr;
  return component::kENotImpl;
}

HRESULT CConfig::FindConnectionPoint(const GUID& iid, component::IConnectionPoint** point) {
  return component::findConnectionPoint({&events_}, iid, point);
}

// ---- the configuration block ----

bool CConfig::BuildBlock() {
  // All offsets below count from here and not from the start of record_.
  uint8_t* const block = record_.data() + kConfigBlockAt;
  // Clears what an earlier, longer build left behind. The texts rely on it too, as their closing
  // zero is reserved but not written.
  std::memset(block, 0, record_.size() - kConfigBlockAt);
  size_t end = kConfigHeaderLength;
  // A part that would end beyond what the 16-bit length field counts is left out (offset 0).
  const auto place = [&](size_t length) -> uint16_t {
    // `end` does not move when a part is refused, so a shorter one after it may still fit. Offset
    // 0 is free as a mark because the header lies there.
    if (end + length > kConfigLongest) return 0;
    const size_t at = end;
    end += length;
    return uint16_t(at);
  };
  // Copies the number in this machine's byte order; the IP addresses are already kept in network
  // order.
  const auto put16 = [&](size_t at, uint16_t value) { std::memcpy(block + at, &value, 2); };
  const auto put32 = [&](size_t at, uint32_t value) { std::memcpy(block + at, &value, 4); };
  const auto placeText = [&](const std::string& text) -> uint16_t {
    // One byte more than the text for the closing zero: "press" takes six.
    const uint16_t at = place(text.size() + 1);
    if (at) std::memcpy(block + at, text.data(), text.size());
    return at;
  };

  put16(0, kConfigMagic);
  put16(4, uint16_t(dhcp_));
  block[6] = pla_;
  block[7] = ela_;
  put32(8, ip_);
  put32(12, mask_);
  put32(16, gw1_);
  put32(20, gw2_);
  put32(24, dns1_);
  put32(28, dns2_);
  put32(32, uint32_t(baud_));
  put16(40, uint16_t(port_));

  // Four bytes of head, the count in the first two, then six per route: four limits and the 16-bit
  // offset of its address text. Three routes take 4 + 18 = 22 bytes.
  const uint16_t routes = place(4 + 6 * routes_.size());
  if (routes) {
    put16(routes, uint16_t(routes_.size()));
    for (size_t i = 0; i < routes_.size(); ++i) std::memcpy(block + routes + 4 + 6 * i, routes_[i].limits, 4);
  }
  put16(54, routes);
  // The same head with the slave mode in its second half, then a 16-bit text offset for each
  // master.
  const uint16_t masters = place(4 + 2 * masters_.size());
  if (masters) {
    put16(masters, uint16_t(masters_.size()));
    put16(masters + 2, uint16_t(slaveMode_));
  }
  put16(56, masters);
  // The texts come after both tables, so when space runs short a text is left out before a table
  // is.
  put16(36, placeText(host_));
  put16(38, placeText(domain_));
  // The offset field sits behind the four limits of its route: for route 1 that is routes + 4 + 6
  // + 4 = routes + 14.
  if (routes)
    for (size_t i = 0; i < routes_.size(); ++i) put16(routes + 4 + 6 * i + 4, placeText(routes_[i].address));
  if (masters)
    for (size_t i = 0; i < masters_.size(); ++i) put16(masters + 4 + 2 * i, placeText(masters_[i]));
  // The length is known only now that every part has its place; `place` has kept it within
  // kConfigLongest.
  put16(2, uint16_t(end));
  filled_ = end;
  // The same length once more in 32 bits, at byte 20 of record_ itself and not of the block.
  const uint32_t fill = uint32_t(end);
  std::memcpy(record_.data() + 20, &fill, 4);
  // The result speaks for the two tables only; a text without room is marked by its offset 0
  // alone.
  return routes != 0 && masters != 0;
}

// A copy of what the last BuildBlock laid out; properties changed since then show only after the
// next build.
std::vector<uint8_t> CConfig::block() const {
  return std::vector<uint8_t>(record_.begin() + kConfigBlockAt, record_.begin() + long(kConfigBlockAt + filled_));
}

// ---- the operations ----

uint32_t CConfig::LocateBoard() {
  platform::UdpSocket socket;
  if (!OpenTarnSocket(socket)) return 0;
  // Each round asks by broadcast and also asks one address directly, since a limited or subnet
  // broadcast does not normally pass routers. With DHCP off that is ip_, otherwise whatever the
  // host and domain name resolve to; a name that does not resolve is skipped.
  const auto requests = [&] {
    SendTarnSearch(socket, toNetworkOrder(boardBroadcastAddress()));
    if (dhcp_ == 0) {
      if (ip_ != 0 && ip_ != kAllOnes) SendTarnSearch(socket, ip_);
    } else if (!host_.empty() || !domain_.empty()) {
      const uint32_t named = ResolveHost(host_ + domain_);
      if (named != kAllOnes) SendTarnSearch(socket, named);
    }
  };
  uint32_t board = 0;
  // Other boards answer the broadcast as well; only the one with exactly the wanted serial sets
  // `board`.
  const auto take = [&](const std::string& payload) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(payload.data());
    if (TarnSerialAt(p, kTarnSerialOffset) != serial_) return false;
    board = TarnWordAt(p, kTarnAddressOffset);
    return true;
  };
  requests();
  ReceiveTarnReplies(socket, 1000, take);
  if (board) return board;
  // Datagrams may get lost, so the search is sent a second time, with a limit of 2000 in place of
  // 1000. Still no match gives 0.
  requests();
  ReceiveTarnReplies(socket, 2000, take);
  return board;
}

void CConfig::raiseNeedsSetup() {
  events_.fire([](_IConfigEvents& sink) { sink.NeedsSetup(); });
}

// The event is fired and the out flag set in any case; kNoMsgDoSetup silences the message box
// alone.
void CConfig::notFound(const std::string& text, int32_t inFlags, int32_t* outFlags, const char* prompt) {
  raiseNeedsSetup();
  if (!(inFlags & kNoMsgDoSetup)) putWithPrompt(text, 0, prompt, 0);
  *outFlags = kOutflagDoSetup;
}

// A block that does not fit, a board not found and a refused block all return VEK_S_OK with
// *result 0; failure codes are left to null pointers and a missing network. Callers must therefore
// look at *result too.
HRESULT CConfig::SendConfig(int32_t inFlags, int32_t* outFlags, BSTR, int32_t* result) {
  if (!outFlags || !result) return VEK_E_POINTER;
  *outFlags = 0;
  *result = 0;
  EnsureWinSock();
  if (!NetworkAvailable()) return kEUnexpected;
  // Built before the search, so that settings that do not fit are reported without waiting for a
  // board.
  if (!BuildBlock()) {
    putWithPrompt(kDoesNotFitText, 0, kRedoLoadConfigPrompt, 0);
    return VEK_S_OK;
  }
  const uint32_t board = LocateBoard();
  if (!board) {
    notFound(kNotFoundText, inFlags, outFlags, kRedoSetupPrompt);
    return VEK_S_OK;
  }
  *result = SendConfigBlock(board, record_.data(), uint32_t(filled_)) ? 1 : 0;
  if (!*result)
    putWithPrompt(IsAddressOnLocalSubnet(board) ? kNotAcceptedText : kNotOnSubnetText, 0, kRedoLoadConfigPrompt, 0);
  return VEK_S_OK;
}

HRESULT CConfig::Send4710Firmware(int32_t inFlags, int32_t* outFlags, BSTR, int32_t* result) {
  if (!outFlags || !result) return VEK_E_POINTER;
  *result = 0;
  *outFlags = 0;
  EnsureWinSock();
  if (!NetworkAvailable()) return kEUnexpected;

  int32_t error = 0;
  // Without a translation the name is used as it is.
  const char* translated = VEKTransVirtDrive(kTarnosFile, 0, &error);
  const std::string path = files::toHostPath(translated ? std::string(translated) : std::string(kTarnosFile));
  // The file is read as data: its resources are taken from its resource section, and nothing of
  // it is ever loaded or run.
  TarnosResources file;
  if (!ReadTarnosFile(path, file)) {
    putWithPrompt("Could not load the file " + path + ". File is probably corrupt. Obtain a new file from MORVANE.", 0,
                  kFirmwarePrompt, 0);
    return VEK_E_FAIL;
  }
  if (!file.hasVersion) {
    putWithPrompt("Could not obtain the version from the file " + path +
                      ". File is probably corrupt. Obtain a new file from "
                      "MORVANE.",
                  0, kFirmwarePrompt, 0);
    return VEK_E_FAIL;
  }

  const uint32_t board = LocateBoard();
  // Stays 0 when no board was found or the query failed, so the one comparison below covers those
  // cases along with a board of another model.
  uint16_t model = 0;
  if (board && QueryModel(board, record_.data())) std::memcpy(&model, record_.data(), 2);
  if (!board || model != kTn4710) {
    notFound(
        "Could not find a TN4710 TARN with serial " + serialText(serial_) + ". Try setting it up before upgrading it.",
        inFlags, outFlags, kFirmwarePrompt);
    return VEK_S_OK;
  }

  // The board's answer holds its version as four single bytes from 12 on, widened here to compare
  // with the file's 16-bit numbers; the serial stands before them at 8.
  const std::array<uint16_t, 4> installed = {record_[12], record_[13], record_[14], record_[15]};
  std::string intro = "Upgrade the TARN operating system of TN" + std::to_string(model) + ". Serial no " +
                      serialText(TarnSerialAt(record_.data(), 8));
  if (intro.back() != '.') intro += '.';
  intro += "\r\n\r\n";
  const std::string fileVersion = versionText(file.version);
  const int order = compareVersions(installed, file.version);
  int answer;
  if (order > 0)
    answer =
        VEKmsgPutWithPrompt((intro + "The revision of the TARN operating system you are about to load, " + fileVersion +
                             ", is older than the one already installed in the TARN, " + versionText(installed) + ".")
                                .c_str(),
                            0, "Do you wish to proceed anyway?", kMbOkCancel | kMbDefButton2);
  else if (order < 0)
    answer = VEKmsgPutWithPrompt(intro.c_str(), 2, "Do you wish to proceed?", kMbOkCancel);
  else
    answer = VEKmsgPutWithPrompt((intro + "The revision of the TARN operating system you are about to load, " +
                                  fileVersion + ", is the same as is already installed in the TARN.")
                                     .c_str(),
                                 1, "Do you wish to proceed anyway?", kMbOkCancel);
  // Declining is not an error, and nothing has been sent to the board yet.
  if (answer != kIdOk) return VEK_S_OK;

  // The image is checked before the first byte goes out, so a file without a usable one leaves the
  // board as it was.
  if (!file.hasImage || file.image.empty() || file.image[0] != ':') {
    putWithPrompt("The file " + path + " is corrupt. Obtain a new file from Norrvik Morvane AB.", 0, kFirmwarePrompt,
                  0);
    return VEK_E_FAIL;
  }
  return SendOSImage(board, reinterpret_cast<const uint8_t*>(file.image.data()), uint32_t(file.image.size()));
}

}  // namespace vek::tn471x
