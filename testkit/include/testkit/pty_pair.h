// A pseudo-terminal pair standing in for a serial cable: the port under test opens the device
// end by its path, the test speaks through the other end.
#pragma once

#include <string>
#include <string_view>

namespace vek::testkit {

class PtyPair {
 public:
  /// Opens a new pair; `ok()` says whether that worked.
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0; }
  /// The device end's path ("/dev/pts/N").
  const std::string& devicePath() const { return device_; }

  /// Writes all of `data` to the far end.
  bool write(std::string_view data);
  /// What the device end sent, waiting at most `timeoutMs` for the first byte and then taking
  /// what follows within 20 ms.
  std::string read(int timeoutMs);
  /// Reads until `count` bytes came or `timeoutMs` passed.
  std::string readExactly(size_t count, int timeoutMs);

  /// The far end's descriptor, for plain read and write beside the platform layer.
  int masterFd() const { return master_; }

 private:
  int master_ = -1;
  std::string device_;
};

/// Opens a terminal device raw (8 bits, no echo, no line editing) for plain read and write;
/// -1 on failure. The caller closes it with closeRawTty.
int openRawTty(const std::string& path);
void closeRawTty(int fd);

}  // namespace vek::testkit
