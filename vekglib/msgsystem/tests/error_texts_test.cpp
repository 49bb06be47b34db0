// Texts of Windows error codes and of COM, OLE and OPC result codes.
#include <gtest/gtest.h>

#include <string>

#include "vekglib/messages.h"

TEST(ErrorTexts, WindowsErrorCodes) {
  EXPECT_STREQ(VEKmsgGetSystemErrorMessage(2, 0), "The system cannot find the file specified.");
  EXPECT_STREQ(VEKmsgGetSystemErrorMessage(32, 0x409),
               "The process cannot access the file because it is being used by another process.");
  EXPECT_STREQ(VEKmsgGetSystemErrorMessage(123456, 0), "");
  EXPECT_EQ(std::u16string(VEKmsgGetSystemErrorMessageW(5, 0)), u"Access is denied.");
}

TEST(ErrorTexts, OleResultCodes) {
  struct Case {
    uint32_t code;
    const char16_t* text;
  } cases[] = {
      {0x80070005u, u"Access is denied."},  // a Win32 code inside a result code
      {0x80020005u, u"Type mismatch"},
      {0x80049103u, u"The value is a constant."},
      {1722u, u"The RPC server is unavailable."},
      {0u, u"No error"},
      {0x8ABCDEF0u, u"8ABCDEF0"},
      {0x80070000u | 54321u, u"8007D431"},  // a Win32 code without a text
  };
  for (const Case& c : cases) EXPECT_EQ(std::u16string(VEKmsgGetOleErrorW(c.code, 0)), c.text) << std::hex << c.code;
}
