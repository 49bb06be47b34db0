// The picture object: its block and loading from a file; the built-in logo.
#include <cstring>
#include <memory>

#include "paths/host_path.h"
#include "paths/virtual_drives.h"
#include "platform/file.h"
#include "vekglib/pictures.h"

namespace vek {

void CEmbeddedPicture::Assign(std::span<const uint8_t> bytes) {
  Free();
  if (bytes.empty()) return;
  data = new uint8_t[bytes.size()];
  std::memcpy(data, bytes.data(), bytes.size());
  length = uint32_t(bytes.size());
}

void CEmbeddedPicture::Free() {
  delete[] data;
  data = nullptr;
  length = 0;
}

void CEmbeddedPicture::Load(const std::string& hostPath) {
  Free();
  platform::File file;
  platform::File::Options options;
  options.access = platform::FileAccess::Read;
  options.share = platform::FileShare::DenyNone;
  if (platform::File::open(hostPath, options, file)) return;
  uint64_t size = 0;
  if (file.size(size) || size == 0 || size > 0x7FFFFFFF) return;
  auto block = std::make_unique<uint8_t[]>(size_t(size));
  size_t got = 0, total = 0;
  while (total < size) {
    if (file.read(block.get() + total, size_t(size) - total, got) || got == 0) return;
    total += got;
  }
  data = block.release();
  length = uint32_t(size);
}

void CEmbeddedPicture::Unpack() {
  if (pictures::formatOf(bytes()) != pictures::Format::Compressed) return;
  std::vector<uint8_t> out(pictures::kUnpackCapacity);
  const size_t size = pictures::unpack(bytes(), out.data(), out.size());
  Assign({out.data(), size});
}

bool pictures::loadPicture(const std::u16string& path, CEmbeddedPicture& picture) {
  int32_t error = 0;
  picture.Load(paths::toHostPathW(paths::TransVirtDrive(path, 0, error)));
  picture.Unpack();
  return !picture.empty();
}

namespace {

uint8_t g_logoBytes[] = {
#include "pictures/logo_png.inc"
};

// The logo lives as long as the process: its holder never runs the picture's destructor.
union LogoHolder {
  CEmbeddedPicture picture;
  constexpr LogoHolder() : picture(g_logoBytes, sizeof g_logoBytes) {}
  ~LogoHolder() {}
};
constinit LogoHolder g_logo;

}  // namespace
}  // namespace vek

extern "C" {

// Both logo pictures of the product are one PNG here: every display of the desktop shows true
// colour, so the choice between them falls away.
__attribute__((visibility("default"))) constinit vek::CEmbeddedPicture* __1VEKlibMorvaneLogo = &vek::g_logo.picture;
}
