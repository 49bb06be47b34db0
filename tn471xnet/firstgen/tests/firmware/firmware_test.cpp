// Send4710Firmware against a first-generation board of the simulator on 127.0.0.2: the image
// file of the product folder read as data, the questions by version, the refusals, the image
// sent. The cases share the program's own product folder, so they run one after another in one
// test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "firstgen/tests/firstgen_support.h"
#include "firstgen/tests/tarnos_writer.h"

using namespace vek;
using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

/// The image file in the program's own product folder (SLib:\VEKflex\TARNs\4700\TN4710.tarnos).
struct Product {
  std::string file;
  Product() {
    // Without the variable the path starts empty, and the folder is made below the working
    // directory.
    const char* product = std::getenv("VEK_PRODUCT_DIR");
    const std::filesystem::path folder = std::filesystem::path(product ? product : "") / "SLib/VEKflex/TARNs/4700";
    std::filesystem::create_directories(folder);
    file = (folder / "TN4710.tarnos").string();
  }
  ~Product() {
    // The error code overload keeps a missing or locked file from throwing out of the destructor.
    // The folders stay behind.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  // Binary mode keeps CR LF and other bytes as given. The stream is a temporary, closed at the end
  // of the statement, so the file is complete before the product opens it.
  void write(const std::string& bytes) const { std::ofstream(file, std::ios::binary) << bytes; }
};

}  // namespace

namespace {

// The board reports 2.1-3-07 by way of modelHex, and each file is older than, equal to or newer
// than that. The user does not press OK in any case, so the question is shown but nothing is
// loaded.
void TheVersionsDecideTheQuestion() {
  struct Case {
    const char* what;
    // The four parts in order of weight. 2.2-0-00 counts as newer than 2.1-3-07 because the second
    // part decides before the smaller last two are looked at. The last part is shown with two
    // digits, 5 as 05.
    std::array<uint16_t, 4> file;
    std::string text;
    uint32_t type;
  } cases[] = {
      {"older",
       {2, 1, 3, 5},
       "The revision of the TARN operating system you are about to load, 2.1-3-05, is older than the one already "
       "installed in the TARN, 2.1-3-07.\r\n\r\nDo you wish to proceed anyway?",
       kMbOkCancel | kMbDefButton2 | kMbIconExclamation},  // errors and warnings share the icon
      {"equal",
       {2, 1, 3, 7},
       "The revision of the TARN operating system you are about to load, 2.1-3-07, is the same as is already "
       "installed in the TARN.\r\n\r\nDo you wish to proceed anyway?",
       kMbOkCancel | kMbIconExclamation},
      {"newer", {2, 2, 0, 0}, "Do you wish to proceed?", kMbOkCancel | kMbIconInformation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Product product;
    product.write(TarnosFile(c.file[0], c.file[1], c.file[2], c.file[3], ":10000000\r\n"));
    Boards boards(firstGenBoard("00A0B1C2D3E4", kSerial, "tarn.site",
                                "\"tcp\": {\"codes\": {\"712\": {\"model\": \"" + modelHex(4710) + "\"}}}"));
    Sending s;
    int32_t out = 7, result = 7;
    ASSERT_EQ(s.config->Send4710Firmware(0, &out, nullptr, &result), VEK_S_OK);  // not OK: nothing sent
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, 0);
    ASSERT_EQ(s.boxes.shown().size(), 1u);
    const std::string text = s.boxes.shown()[0].text;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("Upgrade the TARN operating system of TN4710. Serial no 4242.\r\n\r\n", 0), 0u) << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    // The mask keeps buttons, icon and default button and drops higher flags. Only the older file
    // makes the second button, Cancel, the default.
    EXPECT_EQ(s.boxes.shown()[0].type & 0xFFF, c.type);
    // No close is awaited here: reading stops at the 712 event, the model query that supplies the
    // installed version.
    EXPECT_EQ(commands(boards, "\"code\": 712"), (std::vector<std::string>{"712:0:00000000"}));
  }
}

void OkSendsTheImageText() {
  Product product;
  // Two valid Intel HEX lines, an extended address record and the end record, 30 characters with
  // their line ends.
  const std::string hex = ":020000040000FA\r\n:00000001FF\r\n";
  product.write(TarnosFile(3, 0, 0, 0, hex));
  Boards boards(firstGenBoard("00A0B1C2D3E4", kSerial, "tarn.site",
                              "\"tcp\": {\"codes\": {\"712\": {\"model\": \"" + modelHex(4710) + "\"}}}"));
  Sending s;
  // Queued before the call, because the box is answered while Send4710Firmware runs.
  s.boxes.answer({kIdOk});
  int32_t out = 7, result = 7;
  ASSERT_EQ(s.config->Send4710Firmware(0, &out, nullptr, &result), VEK_S_OK);
  // The result is 0 here just as when the user declines, so the commands below are what shows that
  // the image went out.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(s.boxes.shown().size(), 1u);
  // The model number is stored low byte first: 0x66 + 0x12 * 256 = 4710.
  EXPECT_EQ(s.config->model()[0] | s.config->model()[1] << 8, 4710);
  // The model is queried first, then 4736 goes without data, then 8832 carries the HEX text
  // itself, unconverted, and 12928 closes.
  EXPECT_EQ(commands(boards),
            (std::vector<std::string>{"712:0:00000000", "4736:0:00000000",
                                      "8832:" + std::to_string(hex.size()) + ":" + crcText(hex), "12928:0:00000000"}));
}

void DamagedFilesAreRefused() {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
    // Tells whether the fault comes to light only after the question. A readable version block is
    // enough to ask; the image is examined once the user agrees. Without a version there is
    // nothing to ask about.
    bool asks;
  } cases[] = {
      {"an image that is no HEX text", TarnosFile(3, 0, 0, 0, "MZ\x90"),
       "The file @ is corrupt. Obtain a new file "
       "from Norrvik Morvane AB.",
       true},
      {"no HEX resource", ResourceModule({{u"", 16, 1, VersionBlock(3, 0, 0, 0)}}),
       "The file @ is corrupt. Obtain a new file from Norrvik Morvane AB.", true},
      {"resources that do not read", "MZ and nothing of a module",
       "Could not load the file @. File is probably corrupt. Obtain a new file from MORVANE.", false},
      {"no version block", ResourceModule({{u"HEX", 0, 100, ":00"}}),
       "Could not obtain the version from the file @. File is probably corrupt. Obtain a new file from MORVANE.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Product product;
    product.write(c.bytes);
    Boards boards(firstGenBoard("00A0B1C2D3E4", kSerial, "tarn.site",
                                "\"tcp\": {\"codes\": {\"712\": {\"model\": \"" + modelHex(4710) + "\"}}}"));
    Sending s;
    // Lets the asking cases get past the question to the fault; in the others the error is the
    // only box.
    s.boxes.answer({kIdOk});
    int32_t out = 7, result = 7;
    EXPECT_EQ(s.config->Send4710Firmware(0, &out, nullptr, &result), VEK_E_FAIL);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(s.boxes.shown().size(), c.asks ? 2u : 1u);
    std::string expected = c.text;
    // The @ stands for the full path, which is known only once Product has been made.
    expected.replace(expected.find('@'), 1, product.file);
    EXPECT_EQ(s.boxes.shown().back().text, expected + "\r\n\r\nFirmware upgrade");
    if (!c.asks) {
      // A file without a readable version is refused before the board is even searched for.
      EXPECT_TRUE(boards.requests().empty());
    }
  }
}

// The serial matches but the board reports model 4711, so it counts as not found: out becomes 1,
// both sinks are called, and the box asks for setup instead of offering the upgrade.
void ABoardOfAnotherModelNeedsSetup() {
  Product product;
  product.write(TarnosFile(3, 0, 0, 0, ":00"));
  Boards boards(firstGenBoard("00A0B1C2D3E4", kSerial, "tarn.site",
                              "\"tcp\": {\"codes\": {\"712\": {\"model\": \"" + modelHex(4711) + "\"}}}"));
  Sending s;
  int32_t out = 7, result = 7;
  ASSERT_EQ(s.config->Send4710Firmware(0, &out, nullptr, &result), VEK_S_OK)
      << (s.boxes.shown().empty() ? "" : s.boxes.shown()[0].text);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(s.first.sink->calls, 1);
  EXPECT_EQ(s.second.sink->calls, 1);
  ASSERT_EQ(s.boxes.shown().size(), 1u);
  EXPECT_TRUE(s.boxes.sawText("Could not find a TN4710 TARN with serial 4242. Try setting it up before upgrading it."));
  EXPECT_TRUE(s.boxes.sawText("Firmware upgrade"));
}

}  // namespace

// A failed ASSERT leaves only the helper it stands in, so the remaining helpers still run, and the
// trace names the one that failed. Each helper removes its image file on return, before the next
// writes its own.
TEST(Send4710Firmware, ReadsTheImageFileAsDataAndAsksBeforeSending) {
  NEED_SIMULATOR();
  {
    SCOPED_TRACE("TheVersionsDecideTheQuestion");
    TheVersionsDecideTheQuestion();
  }
  {
    SCOPED_TRACE("OkSendsTheImageText");
    OkSendsTheImageText();
  }
  {
    SCOPED_TRACE("DamagedFilesAreRefused");
    DamagedFilesAreRefused();
  }
  {
    SCOPED_TRACE("ABoardOfAnotherModelNeedsSetup");
    ABoardOfAnotherModelNeedsSetup();
  }
}
