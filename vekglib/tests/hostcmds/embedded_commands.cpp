// Test-host commands on embedded files.
#include <string>

#include "testkit/host_commands.h"
#include "vekglib/embedded_files.h"

// "embedloop <path> <rounds> <size>": replaces the block "data" after the point "P" `rounds`
// times, alternating between <size> bytes of 'a' and of 'b' lines; → the rounds done
VEK_HOST_COMMAND("embedloop") {
  const size_t rounds = size_t(vek::testkit::hostNumber(args.at(1)));
  const size_t size = size_t(vek::testkit::hostNumber(args.at(2)));
  size_t done = 0;
  for (; done < rounds; ++done) {
    const std::string content = std::string(size, done % 2 ? 'b' : 'a') + "\r\n";
    if (VEKfileOpenInsertEmbeddedFile(args.at(0).c_str(), "P", "data", content.c_str(), 0x80000000u, nullptr,
                                      nullptr) != -1)
      break;
  }
  return std::to_string(done);
}
