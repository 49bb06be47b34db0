// The library's own single-byte code-page tables against the C library's converters.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/text_encoding.h"
#include "vekglib/codepages.h"

namespace {

// 0xFFFF: the converter refuses the byte.
char16_t iconvUnit(unsigned page, unsigned char byte) {
  std::string out;
  const std::string name = "CP" + std::to_string(page);
  if (!vek::platform::convertEncoding(name.c_str(), "UTF-16LE", std::string(1, char(byte)), out) || out.size() != 2)
    return 0xFFFF;
  return char16_t((unsigned char)out[0] | ((unsigned char)out[1] << 8));
}

}  // namespace

TEST(CodePageTables, AgreeWithTheSystemConverter) {
  // Where the tables knowingly differ: Windows maps the five undefined bytes of 1252 to the C1
  // controls of the same value, while the converter refuses them.
  const std::map<unsigned, std::vector<unsigned>> knownDifferences = {
      {1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
  };
  for (unsigned page : {1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u, 874u, 437u, 850u, 852u, 866u}) {
    const char16_t* table = vek::cp::singleByteTable(page);
    ASSERT_NE(table, nullptr) << page;
    std::vector<unsigned> differences;
    for (unsigned b = 0; b < 256; ++b)
      if (table[b] != iconvUnit(page, (unsigned char)b)) differences.push_back(b);
    auto known = knownDifferences.find(page);
    EXPECT_EQ(differences, known == knownDifferences.end() ? std::vector<unsigned>() : known->second)
        << "code page " << page;
  }
  for (unsigned b : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) {
    EXPECT_EQ(iconvUnit(1252, (unsigned char)b), 0xFFFF);
    EXPECT_EQ(vek::cp::singleByteTable(1252)[b], b);
  }
}
