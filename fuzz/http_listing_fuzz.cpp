// Fuzzing the HTTP server's URL mapping and folder listing: any decoded URL, for a file request,
// a program's query or the host's request, mapped below a small root folder that holds documents,
// default documents, programs, a hidden file and symbolic links that lead in and out of it. Nothing
// maps outside the root; every answer given is one the server knows; a listing shows every name
// and the URL only escaped.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_file.h"
#include "loops/http/http_request.h"
#include "loops/http/http_server.h"

using namespace vek::loops;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path, const std::string& text = "x") { std::ofstream(path, std::ios::binary) << text; }

// The root folder, made once per process, and its real path.
const std::string& realRoot() {
  static const std::string root = [] {
    const fs::path base = fuzzFilePath("http_listing_fuzz", "");
    fs::remove_all(base);
    const fs::path root = base / "root";
    fs::create_directories(root / "docs" / "deep");
    fs::create_directories(root / "site");
    fs::create_directories(root / "prog");
    fs::create_directories(base / "root2");
    touch(root / "docs" / "a b.txt");
    touch(root / "docs" / "<x>&.htm");
    touch(root / "docs" / ".hidden");
    touch(root / "docs" / "big.bin", std::string(3000, 'b'));
    touch(root / "site" / "index.html");
    touch(root / "prog" / "default.exe");
    touch(root / "tool.exe");
    touch(root / "lib.DLL");
    touch(root / "page.htm");
    touch(base / "root2" / "secret.txt");
    std::error_code ec;
    fs::create_directory_symlink("/", root / "out", ec);
    fs::create_directory_symlink("../root2", root / "sneak", ec);
    fs::create_directory_symlink("docs", root / "in", ec);
    return fs::canonical(root).string();
  }();
  return root;
}

bool below(const std::string& path, const std::string& root) {
  return path == root ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& root = realRoot();
  static const int kKinds[] = {0, 4, 8};
  const int kind = kKinds[(data[0] & 3) % 3];
  const bool fileMode = !(data[0] & 4);
  std::string url(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 8) url = decodeUrl(url);

  const UrlMapping m = mapUrlToRoot(root, fileMode, url, kind);
  if (m.kind != 0 && m.kind != 2 && m.kind != 4 && m.kind != 8) std::abort();
  if (!m.status.empty() && m.status != "400 Bad Request" && m.status != "404 Not Found" &&
      m.status != "302 Redirection")
    std::abort();
  if (!m.redirect.empty() && m.status != "302 Redirection") std::abort();
  if (!m.translatedPath.empty() && !below(m.translatedPath, root)) std::abort();
  if (!m.translatedPathInfo.empty() && !below(m.translatedPathInfo, root)) std::abort();
  if (m.status.empty() && fileMode && m.translatedPath.empty() && kind != 8) std::abort();

  std::error_code ec;
  if (m.status.empty() && !m.translatedPath.empty() && fs::is_directory(m.translatedPath, ec)) {
    const std::string listing = folderListing("VEKlib", url, m.translatedPath);
    if (listing.find("<x>") != std::string::npos) std::abort();
    std::string shown = url;
    if (shown.empty() || shown.back() != '/') shown += '/';
    if (listing.find("<h1>http://VEKlib" + htmlEscape(shown) + "</h1>") != 6) std::abort();
    if (listing.find("height=16>.hidden</a>") != std::string::npos) std::abort();
  }
  return 0;
}
