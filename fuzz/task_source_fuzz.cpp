// Fuzzing the task scanner's input: any bytes as a task source, scanned to its end through the
// task source with its scramble blocks. The first byte chooses the form: bit 0 puts the rest,
// enciphered as a writer would (4 filler bytes, the text, its CRC-32), into a scramble block of a
// CODE section, so that the deciphered paths are reached; otherwise the rest is the whole source.
// Every line of the source is also asked for. Whatever the bytes, the scan ends.
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "task_image.h"
#include "task_source.h"
#include "tests/harness/compile_harness.h"
#include "vekl/identifiers.h"
#include "vekl/scanner.h"

using vek::vekl::test::CCompileHarness;

namespace {

std::string scrambled(const uint8_t* data, size_t size) {
  std::vector<uint8_t> payload = {0, 0, 0, 0};
  payload.insert(payload.end(), data, data + size);
  const uint32_t crc = vek::load::Crc32(payload.data(), payload.size());
  for (int i = 0; i < 4; ++i) payload.push_back(uint8_t(crc >> (8 * i)));
  vek::CSapphire state = vek::load::ScrambleKeyState();
  state.EncryptBuffer(payload.data(), payload.data(), payload.size());
  std::string encoded;
  CryptoPP::StringSource(payload.data(), payload.size(), true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), true, 64));
  return "{ CODE\r\nScrambleStart\r\n" + encoded + "ScrambleEnd\r\n}\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text =
      (data[0] & 1) ? scrambled(data + 1, size - 1) : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  static CCompileHarness* const harness = new CCompileHarness;
  vek::vekl::CCompileContextScope scope(harness->Context());
  vek::vekl::CreateUserAtomTable();
  vek::vekl::CreateReservedWordsTable();
  {
    vek::load::CTaskSource source("fuzz", std::vector<uint8_t>(text.begin(), text.end()), *harness);
    for (int32_t line = 1; line < 64; ++line) (void)source.SourceLineText(line);
    if (source.HasCode()) {
      vek::vekl::CTaskCodeScanner scanner(source, *harness);
      size_t tokens = 0;
      for (int32_t token; (token = scanner.NextToken()) > 0;) {
        if (token == vek::vekl::kTokString) delete scanner.Value().atom;
        if (++tokens > text.size() + 16) std::abort();  // every token takes at least one byte
      }
    }
    if (source.Depth() > vek::load::CTaskSource::kMostNestedBlocks) std::abort();
  }
  vek::vekl::DestroyThreadAtomTables();
  return 0;
}
