// Controller variables by name, resolved by the real name service over the fixture, sent
// through a fake of the communication client.
#include <gtest/gtest.h>

#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/model_codes.h"
#include "haldacomm/module_cls.h"
#include "test_support.h"

using namespace vek::halda;
using vek::halda::testing::FakeClient;
using vek::halda::testing::FixtureCore;
using vek::halda::testing::RecordedMessages;
using Bytes = FakeClient::Bytes;

namespace {

// The open project has address 12, 7, but the tests call with 1, 2. The requests start with 1, 2,
// so the project supplies only the variable's place and the caller decides which controller is
// addressed.
class Variables : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::halda::testing::isolateTemp();
    ModProj::SetCore(&core);
    VEKaptSub::InitWorkFolder("HaldaProgram");
    ASSERT_TRUE(ModProj::Open("Variables.rtc", 12, 7));
  }
  void TearDown() override {
    ModProj::Close();
    ModProj::SetCore(nullptr);
  }
  FixtureCore core;
  RecordedMessages messages;
  FakeClient client;
};

/// A resolver that knows one name at a fixed address.
class OneName : public NameResolver {
 public:
  // The resolver is installed for exactly the life of the object. The tests put it in a block of
  // its own so that the real name service is used again afterwards.
  explicit OneName(VarAddress a) : address(a) { ModuleCls::SetNameResolver(this); }
  ~OneName() override { ModuleCls::SetNameResolver(nullptr); }
  bool NameToAddr(const std::string&, VarAddress& out) override {
    out = address;
    return true;
  }
  VarAddress address;
};

}  // namespace

TEST_F(Variables, ReadsAndWritesPickTheRequestOfClassAndType) {
  client.answer = [](const Bytes&, Bytes& reply) {
    // One byte 0xC8 has to read as 200. Taken as signed it would be -56.
    reply = {0xC8};
    return true;
  };
  Variant v;
  int32_t error = -1;
  ASSERT_TRUE(ModuleCls::ReadVar(1, 2, "QSystem.PLA", v, 0x80000000, error));
  // A request is the two address numbers, the request code, the segment and the cell, followed by
  // the value when writing.
  EXPECT_EQ(client.sent.back(), (Bytes{1, 2, 7, 241, 0}));
  EXPECT_EQ(v, Variant(int16_t(200)));
  EXPECT_EQ(error, 0);

  ASSERT_TRUE(ModuleCls::WriteVar(1, 2, "QSystem.ELA", Variant(int16_t(300)), 0, error));
  // This cell is one byte wide, so only the low byte of 300 is sent: 300 - 256 = 44.
  EXPECT_EQ(client.sent.back(), (Bytes{1, 2, 2, 241, 1, 44}));
  ASSERT_TRUE(ModuleCls::WriteVar(1, 2, "Table.Rec1.Level", Variant(int16_t(0x1234)), 0, error));
  // Here the cell takes two bytes. Cell and value both go low byte first: 0x0102 as 02 01 and
  // 0x1234 as 34 12.
  EXPECT_EQ(client.sent.back(), (Bytes{1, 2, 186, 7, 0x02, 0x01, 0x34, 0x12}));
  ASSERT_TRUE(ModuleCls::WriteVar(1, 2, "HaldaSetpoint", Variant("21.5"), 0, error));
  // The text is converted to a number first. 21.5 as a 32-bit float is 0x41AC0000, sent low byte
  // first.
  EXPECT_EQ(client.sent.back(), (Bytes{1, 2, 4, 20, 14, 0x00, 0x00, 0xAC, 0x41}));

  // A logic byte 5 reads as -1.
  client.answer = [](const Bytes&, Bytes& reply) {
    reply = {5};
    return true;
  };
  ASSERT_TRUE(ModuleCls::ReadVar(1, 2, "HaldaOn", v, 0, error));
  // Any reader comparing with 1 would miss this: a nonzero logic byte becomes -1.
  EXPECT_EQ(v, Variant(int16_t(-1)));
  EXPECT_EQ(client.sent.back(), (Bytes{1, 2, 134, 20, 17}));
}

TEST_F(Variables, WhatHasNoRequestSendsNothing) {
  Variant v;
  int32_t error = 0;
  // The count is compared at the end, so each refusal in between has to happen before the client
  // is reached.
  const size_t before = client.sent.size();
  EXPECT_FALSE(ModuleCls::ReadVar(1, 2, "Table.Rec1.Level", v, 0, error));  // a BPac read
  EXPECT_FALSE(ModuleCls::ReadVar(1, 2, "QSystem.Unknown", v, 0, error));
  EXPECT_FALSE(ModuleCls::WriteVar(1, 2, "QSystem.Unknown", Variant(int16_t(1)), 0, error));
  // A value that is no number, or out of the 16-bit range, is refused before a request.
  EXPECT_FALSE(ModuleCls::WriteVar(1, 2, "QSystem.ELA", Variant("abc"), 0, error));
  EXPECT_EQ(error, 0x1000000);
  // 40000 exceeds 32767, the largest value of a 16-bit integer. It is refused and not cut down.
  EXPECT_FALSE(ModuleCls::WriteVar(1, 2, "HaldaRevision", Variant(int32_t(40000)), 0, error));
  {
    // The fields are two address numbers, segment, cell, data type and data class. The integer
    // type 3 is readable in other classes, so the refusal comes from class 6.
    OneName dpac({0, 0, 9, 4, 3, 6});
    EXPECT_FALSE(ModuleCls::ReadVar(1, 2, "x", v, 0, error));
    EXPECT_FALSE(ModuleCls::WriteVar(1, 2, "x", Variant(int16_t(1)), 0, error));
  }
  {
    // Type 5 is a text, which can be read and written in class 4, but not in class 1 as here.
    OneName textOnCell({0, 0, 9, 4, 5, 1});
    EXPECT_FALSE(ModuleCls::ReadVar(1, 2, "x", v, 0, error));
    EXPECT_FALSE(ModuleCls::WriteVar(1, 2, "x", Variant("t"), 0, error));
  }
  EXPECT_EQ(client.sent.size(), before);
}

TEST_F(Variables, TaskVariablesAndTextsGoByTheirNumbers) {
  int32_t error = 0;
  Variant v;
  {
    OneName task({0, 0, 3, 0x105, 3, 5});
    client.answer = [](const Bytes&, Bytes& reply) {
      reply = {0x34, 0x12};
      return true;
    };
    ASSERT_TRUE(ModuleCls::ReadVar(1, 2, "x", v, 0, error));
    // The request ends after two bytes that tell which variable is meant, and the two reply bytes
    // are joined low byte first to 0x1234.
    EXPECT_EQ(client.sent.back(), (Bytes{1, 2, 173, 3, 5}));
    EXPECT_EQ(v, Variant(int16_t(0x1234)));
  }
  {
    OneName text({0, 0, 6, 0, 5, 4});
    client.answer = [](const Bytes&, Bytes& reply) {
      reply = {'H', 'i'};
      return true;
    };
    ASSERT_TRUE(ModuleCls::ReadVar(1, 2, "x", v, 0, error));
    // A text is asked for by its segment alone, without a cell. Writing adds the characters
    // directly after the segment, with neither a length nor a closing zero.
    EXPECT_EQ(client.sent.back(), (Bytes{1, 2, 138, 6}));
    EXPECT_EQ(v, Variant("Hi"));
    ASSERT_TRUE(ModuleCls::WriteVar(1, 2, "x", Variant("Yo"), 0, error));
    EXPECT_EQ(client.sent.back(), (Bytes{1, 2, 133, 6, 'Y', 'o'}));
  }
}

TEST_F(Variables, PollModelAndVersion) {
  client.answer = [](const Bytes& request, Bytes& reply) {
    // Segment 20 holds the version: major 2 (cell 6), minor 1 (8), branch (10) missing,
    // revision 15 (12); segment 241 cell 36 the model.
    if (request.size() == 5 && request[2] == 8 && request[3] == 20) {
      // Returning false plays a controller that does not answer, which makes the version
      // incomplete in just one part.
      if (request[4] == 10) return false;
      reply = {request[4] == 6 ? uint8_t(2) : request[4] == 8 ? uint8_t(1) : uint8_t(15), 0};
      return true;
    }
    // The bytes are low first: 0x1AA4 is 6820. Any other request, such as the poll, succeeds with
    // an empty reply.
    if (request.size() == 5 && request[2] == 8 && request[3] == 241) reply = {0xA4, 0x1A};
    return true;
  };
  EXPECT_TRUE(ModuleCls::Poll(1, 2));
  EXPECT_EQ(client.sent.back(), (Bytes{1, 2, 152}));
  // A poll is tried once, so an address where nothing answers costs a single attempt.
  EXPECT_EQ(client.attempts.back(), 1);
  EXPECT_EQ(client.flags, 0x80000000u);
  int16_t model = -1;
  EXPECT_TRUE(ModuleCls::ReadModel(1, 2, model));
  EXPECT_EQ(model, 6820);
  EXPECT_EQ(client.sent.back(), (Bytes{1, 2, 8, 241, 36}));

  // The nines show which parts were written. The branch keeps its 9, and the revision is still
  // read after the failure, although the whole call returns false.
  ModuleCls::Version version{9, 9, 9, 9};
  EXPECT_FALSE(ModuleCls::GetVersion(1, 2, version));
  EXPECT_EQ(version, (ModuleCls::Version{2, 1, 9, 15}));
  // Minor, major, branch, revision, in that order.
  const size_t n = client.sent.size();
  // n - 4 is unsigned and would wrap around if fewer requests had been sent.
  ASSERT_GE(n, 4u);
  EXPECT_EQ(client.sent[n - 4], (Bytes{1, 2, 8, 20, 8}));
  EXPECT_EQ(client.sent[n - 3], (Bytes{1, 2, 8, 20, 6}));
  EXPECT_EQ(client.sent[n - 2], (Bytes{1, 2, 8, 20, 10}));
  EXPECT_EQ(client.sent[n - 1], (Bytes{1, 2, 8, 20, 12}));
  std::string text = "kept";
  EXPECT_FALSE(ModuleCls::GetVersionText(1, 2, text));
  // The text is replaced only when all four parts were read, so a partial version is never shown.
  EXPECT_EQ(text, "kept");
  ModuleCls::Version two{0, 0, 0, 0};
  // Only two cells are needed here, so the missing branch does not matter and the last two parts
  // stay 0.
  EXPECT_TRUE(ModuleCls::GetMajorMinor(1, 2, two));
  EXPECT_EQ(two, (ModuleCls::Version{2, 1, 0, 0}));

  // Now the branch answers too, with 0, and the text is complete as major.minor-branch-revision.
  client.answer = [](const Bytes& request, Bytes& reply) {
    const uint8_t cell = request.size() == 5 ? request[4] : 0;
    reply = {cell == 6 ? uint8_t(2) : cell == 8 ? uint8_t(1) : cell == 12 ? uint8_t(15) : uint8_t(0), 0};
    return true;
  };
  EXPECT_TRUE(ModuleCls::GetVersionText(1, 2, text));
  EXPECT_EQ(text, "2.1-0-15");
  client.answer = [](const Bytes&, Bytes&) { return false; };
  EXPECT_FALSE(ModuleCls::ReadModel(1, 2, model));
  // A failed read sets the model to 0, so the 6820 from the earlier read does not remain.
  EXPECT_EQ(model, 0);
}

TEST(SpecialModels, ThreeCodesOfTheModelTable) {
  int special = 0;
  // Each true result adds 1, so the sum is the number of special codes in the table.
  for (int32_t code : ModelCodes::kAll) special += ModuleCls::IsSpecialModel(code);
  EXPECT_EQ(special, 3);
  EXPECT_FALSE(ModuleCls::IsSpecialModel(0));
  EXPECT_FALSE(ModuleCls::IsSpecialModel(6804));
}
