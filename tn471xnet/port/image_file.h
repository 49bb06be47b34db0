// A file to be sent to a second-generation port: a firmware image (a new operating system of the
// port) or a site archive (its web site), checked and held in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tn471xnet/tn471xnet.h"
#include "vekglib/com_server.h"

namespace vek::tn471x {

/// The reasons a load fails; the box shows the path followed directly by one of them.
constexpr char kImageDamaged[] = " appears to be damaged";
constexpr char kImageWrongModel[] = " is not a firmware upgrade file for the original 4712";
constexpr char kImageTruncated[] = " is corrupt, possibly by truncation";
constexpr char kImageIncompatible[] = " is incompatible with this upgrade tool";
constexpr char kImageUnreadable[] = " could not be read";
constexpr char kImageManipulated[] = " is corrupt, possibly by manipulation";
constexpr char kImageCaption[] = "Firmware upgrade";
constexpr char kImageDataCaption[] = "Problemo";

/// The limits of a firmware image: its info block and everything after its header.
constexpr int kLongestInfoBlock = 8192;
constexpr uint32_t kLongestImage = 0x30000;
constexpr size_t kImageHeaderLength = 20;
/// Where a site archive's content starts.
constexpr size_t kSiteContentOffset = 64;
constexpr uint16_t kFirmwareModel = 4712;
constexpr uint16_t kSiteArchiveMark = 49;

class CImageFile : public component::ServerObject<component::DispatchSlots<IImageFile>> {
 public:
  CImageFile(component::ComModule& module, IUnknown* outer);

  const std::string& imageData() const { return image_; }
  const std::string& infoBlock() const { return info_; }
  const std::string& header() const { return header_; }
  bool isSiteArchive() const { return siteArchive_; }

  /// Loads `path` as LoadImage does, without translating it: false when it is not usable.
  bool Load(const std::string& path);

  // ---- IImageFile ----
  HRESULT LoadImage(BSTR fileName, VARIANT_BOOL* ok) override;
  HRESULT get_IsValid(VARIANT_BOOL* valid) override;
  HRESULT get_Version(BSTR* version) override;
  HRESULT get_ModelType(int16_t* model) override;
  HRESULT get_HardwareVariant(int16_t* variant) override { return get_ModelType(variant); }

 protected:
  ~CImageFile() override = default;

 private:
  /// The failure's box, and the object left empty.
  bool refuse(const std::string& path, const char* reason, const char* caption = kImageCaption);

  std::string image_;
  std::string info_;
  std::string header_;
  std::array<uint8_t, 4> version_{};
  bool siteArchive_ = false;
};

}  // namespace vek::tn471x
