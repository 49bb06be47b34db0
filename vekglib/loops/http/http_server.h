// The HTTP server for the library's own C++ code: the function behind its export, and what tests
// and the fuzz target reach beyond it.
#pragma once

#include <cstdint>
#include <string>

#include "vekglib/http.h"

namespace vek::loops {

/// The port a listener listens on (the one the system chose when it was made with port 0).
uint16_t httpListenerPort(VEKlib::IVEKlibHTTPListen* listener);

/// Bounds of one listener: connections open at once, and processed requests it keeps.
constexpr size_t kMaxHttpConnections = 256;
constexpr size_t kMaxKeptRequests = 64;
/// Seconds a connection may go without progress (its request not yet whole, or its answer not
/// taken) before it is closed.
constexpr int kHttpIdleSeconds = 20;

/// The bounds in force: VEK_HTTP_MAX_CONNECTIONS (1 to 100000) and VEK_HTTP_IDLE_TIMEOUT
/// (seconds, 1 to 86400) change the defaults above. At the limit a new connection takes the
/// place of the one whose request has waited longest; when every connection is being answered
/// the new one is closed at once.
struct HttpLimits {
  size_t maxConnections = kMaxHttpConnections;
  int idleSeconds = kHttpIdleSeconds;
};
HttpLimits httpLimits();

/// What a request's URL maps to below the server's root folder.
struct UrlMapping {
  /// The answer the mapping gave already ("400 Bad Request", "404 Not Found", "302 Redirection");
  /// empty when the request goes on to its file, folder or program.
  std::string status;
  std::string redirect;            ///< for "302 Redirection": the path below the root of a folder's default document
  bool redirectToProgram = false;  ///< the default document is a program: its location ends with "?"
  std::string translatedPath;      ///< the real path found below the root
  std::string pathInfo;            ///< the part of the URL behind it that names nothing
  std::string translatedPathInfo;  ///< that part below the root
  int kind = 0;                    ///< the request's kind: 0 file, 2 or 4 program, 8 the host's
};
/// Maps the decoded `url` of a request of `kind` to the file or folder below `root` (its real
/// path) that it names; nothing ever maps outside the root, not through ".." nor through a
/// symbolic link. Without `fileMode` only the host answers (kind 8 goes on, others are refused).
UrlMapping mapUrlToRoot(const std::string& root, bool fileMode, const std::string& url, int kind);
/// The HTML listing of `folder` for the request `url` on the server `serverName`.
std::string folderListing(const std::string& serverName, const std::string& url, const std::string& folder);

/// Behind VEKlibCreateHTTPListner (vekglib/http.h).
VEKlib::IVEKlibHTTPListen* createHttpListener(uint16_t port, VEKlib::IVEKlibHTTPHitHandler* handler, uint32_t flags,
                                              uint32_t* status, const char16_t* name);

}  // namespace vek::loops
