// The port image file: the firmware image with its enciphered info block and image data and their
// checksums, and the site archive.
#include "port/image_file.h"

#include <cstdio>
#include <fstream>

#include "platform/filesystem.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"
#include "vekglib/message_box.h"
#include "vekglib/virtual_drives.h"

namespace vek::tn471x {

namespace {

// Loads a firmware image or a site archive into memory and lets COM callers ask about the result.
// Load reads the fixed header first, and its opening letters choose the path: an archive's content
// is kept as it stands, while a firmware image is measured, deciphered and compared with two
// checksums. A check of the contents that fails goes through refuse, which empties the data. The
// property getters judge by image_ alone whether something is loaded.
uint16_t u16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
// Low half first: the bytes 78 56 34 12 give 0x12345678. The caller makes sure that at + 3 lies
// inside the string.
uint32_t u32(const std::string& b, size_t at) { return uint32_t(u16(b, at)) | uint32_t(u16(b, at + 2)) << 16; }

uint32_t crcOf(const std::string& b, size_t from, size_t to) {
  return frameCrc(reinterpret_cast<const uint8_t*>(b.data()) + from, to - from);
}

bool readExactly(std::ifstream& in, std::string& out, size_t length) {
  out.assign(length, '\0');
  in.read(out.data(), std::streamsize(length));
  return size_t(in.gcount()) == length;
}

}  // namespace

CImageFile::CImageFile(component::ComModule& module, IUnknown* outer) : ServerObject(module, outer, IID_IImageFile) {}

// Clearing image_ is what makes get_IsValid report false afterwards. The constant false lets Load
// refuse and return in one statement.
bool CImageFile::refuse(const std::string& path, const char* reason, const char* caption) {
  showMessageBox(path + reason, caption, kMbOk, 0);
  image_.clear();
  info_.clear();
  return false;
}

bool CImageFile::Load(const std::string& path) {
  image_.clear();
  info_.clear();
  // A path that is no file, or cannot be opened, fails without a message box.
  if (platform::fileKind(path) != platform::FileKind::File) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const auto size = uint64_t(in.tellg());
  in.seekg(0);
  if (!readExactly(in, header_, kImageHeaderLength)) return refuse(path, kImageDamaged);
  if (header_.compare(0, 4, "WSIH") == 0 && u16(header_, 4) == kSiteArchiveMark) {
    siteArchive_ = true;
    // Ours: an archive without its whole header has no content to read.
    if (size < kSiteContentOffset) return refuse(path, kImageDamaged);
    in.seekg(std::streamoff(kSiteContentOffset));
    if (!readExactly(in, image_, size_t(size - kSiteContentOffset))) return refuse(path, kImageUnreadable);
    return true;
  }
  siteArchive_ = false;
  if (header_.compare(0, 4, "VRUF") != 0) return refuse(path, kImageDamaged);
  if (u16(header_, 6) != kFirmwareModel) return refuse(path, kImageWrongModel);
  const uint32_t length = u32(header_, 16);
  // The sum is taken in 64 bits, so a huge length field cannot wrap round and match a small file.
  if (size != kImageHeaderLength + uint64_t(length)) return refuse(path, kImageTruncated);
  for (int i = 0; i < 4; ++i) version_[size_t(i)] = uint8_t(header_[size_t(8 + i)]);
  // Read as signed: a field of 0x8000 or more turns negative, passes the upper limit and is caught
  // by the check against 16.
  const int infoLength = int16_t(u16(header_, 4));
  if (length > kLongestImage || infoLength > kLongestInfoBlock) return refuse(path, kImageIncompatible);
  // Ours: the info block holds both checksums (the image's at bytes 12 to 15) and lies inside
  // what follows the header; anything else would be read out of range.
  if (infoLength < 16 || uint32_t(infoLength) > length) return refuse(path, kImageDamaged);
  // With a length of 1000 and an info block of 100 bytes, the file has 1020 bytes and the image
  // data takes the last 900.
  if (!readExactly(in, info_, size_t(infoLength)) || !readExactly(in, image_, length - uint32_t(infoLength)))
    return refuse(path, kImageUnreadable);
  CSapphire cipher;
  cipher.Initialize(reinterpret_cast<const uint8_t*>(BoardKeyText().data()), 4);
  uint8_t spare[4];
  // One cipher object runs over header bytes 12 to 15, the info block and the image data, in file
  // order. The result of the first call is dropped; it is made for its effect on the cipher's
  // state.
  cipher.DecryptBuffer(spare, reinterpret_cast<const uint8_t*>(header_.data()) + 12, 4);
  auto* info = reinterpret_cast<uint8_t*>(info_.data());
  auto* image = reinterpret_cast<uint8_t*>(image_.data());
  cipher.DecryptBuffer(info, info, info_.size());
  cipher.DecryptBuffer(image, image, image_.size());
  // Both checksums cover deciphered bytes. This one leaves out the first four, which hold it, but
  // covers bytes 12 to 15, so the image's checksum is itself verified before the next line uses
  // it.
  if (crcOf(info_, 4, info_.size()) != u32(info_, 0)) return refuse(path, kImageManipulated);
  if (crcOf(image_, 0, image_.size()) != u32(info_, 12)) return refuse(path, kImageManipulated, kImageDataCaption);
  return true;
}

// A failed load still returns VEK_S_OK; only `ok` tells the outcome, and it may be null. A name
// without a translation is loaded as given.
HRESULT CImageFile::LoadImage(BSTR fileName, VARIANT_BOOL* ok) {
  const std::string name = ToUtf8(bstrView(fileName));
  int32_t error = 0;
  const char* translated = VEKTransVirtDrive(name.c_str(), 0, &error);
  const bool loaded = Load(translated ? std::string(translated) : name);
  if (ok) *ok = loaded ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CImageFile::get_IsValid(VARIANT_BOOL* valid) {
  if (!valid) return VEK_E_POINTER;
  *valid = image_.empty() ? VARIANT_FALSE : VARIANT_TRUE;
  return image_.empty() ? VEK_S_FALSE : VEK_S_OK;
}

HRESULT CImageFile::get_Version(BSTR* version) {
  if (!version) return VEK_E_POINTER;
  char text[32];
  // The bytes 1, 2, 3, 4 give "1.2-3-04".
  std::snprintf(text, sizeof text, "%d.%d-%d-%.2d", version_[0], version_[1], version_[2], version_[3]);
  *version = bstrAlloc(FromUtf8(text));
  return image_.empty() ? VEK_S_FALSE : VEK_S_OK;
}

HRESULT CImageFile::get_ModelType(int16_t* model) {
  if (!model) return VEK_E_POINTER;
  // An image carries no model of its own: the result tells only whether one is loaded.
  *model = 0;
  return image_.empty() ? VEK_S_FALSE : VEK_S_OK;
}

}  // namespace vek::tn471x
