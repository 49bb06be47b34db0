// Version objects: file versions, text form and parsing, comparison, fields, the object's
// interface, the library's identification and the controller's version query.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "comclient/synch_seam.h"
#include "product/version_object.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/comsynch.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"
#include "vekglib/messages.h"
#include "vekglib/version.h"

using vek::files::CIVersion;
using vek::files::VersionRecord;

namespace {

// Runs version objects through their exported interface against files and controllers that the
// tests make up. Small files with a fixed version block are written under VEK_TEST_ROOT, which
// must be set and writable, and read back. The controller tests put fakeExchange in place of the
// real exchange; it plays back the answers held by g_controller and records the requests, so that
// both the bytes sent and the resulting version can be checked. The last test installs no fake and
// expects the request to fail.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }

// A file that is not ELF with a fixed version block somewhere inside, as a version resource of a
// Windows program holds it.
void writeVersionedFile(const std::string& path, uint32_t ms, uint32_t ls, uint32_t productMs = 0,
                        uint32_t productLs = 0) {
  // The zero start leaves the other fields at 0; signature and structVersion are the two values
  // the scan checks before it accepts a block.
  VEKFixedFileInfo info{};
  info.signature = kFixedFileInfoSignature;
  info.structVersion = 0x00010000;
  info.fileVersionMS = ms;
  info.fileVersionLS = ls;
  info.productVersionMS = productMs;
  info.productVersionLS = productLs;
  std::string bytes = "MZ" + std::string(126, '\0') + "VS_VERSION_INFO";
  // The scan looks only at offsets divisible by 4. The bytes so far come to 2 + 126 + 15 = 143, so
  // padding to 160 puts the block where it is found.
  bytes.resize(160, '\0');
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  bytes.append(40, '\0');
  std::ofstream(path, std::ios::binary) << bytes;
}

// A BSTR for one call.
struct Text {
  explicit Text(const char16_t* s) : b(vek::bstrAlloc(s)) {}
  ~Text() { vek::bstrFree(b); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return b; }
  BSTR b;
};
// Returned without a copy, since copying is deleted. The temporary lives to the end of the full
// expression, so the BSTR is freed only after the call that uses it has returned.
Text text(const char16_t* s) { return Text(s); }

std::string textOf(IVersion* v) {
  // Starts with a real string because ToText frees what the pointer holds before it stores the new
  // text.
  BSTR out = vek::bstrAlloc(u"old");
  v->ToText(&out);
  std::string s;
  for (char16_t c : vek::bstrView(out)) s.push_back(char(c));
  vek::bstrFree(out);
  return s;
}

}  // namespace

TEST(Versions, FileVersionsMapToTheRecord) {
  // A minor above 9 is divided by 10, so 30 gives 3 while 3 stays 3. When the upper half of ls is
  // zero, the lower half is split by 100: 1204 becomes build 12 and revision 4, and 7 becomes
  // build 0 and revision 7.
  struct Case {
    uint32_t ms, ls;
    const char* expected;
  } cases[] = {
      {(4u << 16) | 30, (12u << 16) | 4, "4.3-12-04"},
      {(4u << 16) | 3, 1204, "4.3-12-04"},
      {(5u << 16) | 2, 7, "5.2-0-07"},
      {(1u << 16) | 9, 0, "1.9-0-00"},
  };
  for (const Case& c : cases) EXPECT_EQ(CIVersion::Format(vek::files::versionFromFixed(c.ms, c.ls)), c.expected);
}

TEST(Versions, VersionsAreReadFromFiles) {
  writeVersionedFile(root() + "/Tool.exe", (4u << 16) | 30, (12u << 16) | 4, (5u << 16) | 2, 7);
  VersionRecord v;
  // Written as Tool.exe and asked for as tool.EXE, so the path lookup has to ignore letter case.
  ASSERT_TRUE(CIVersion::FromFileVersion(v, root() + "/tool.EXE"));
  EXPECT_EQ(CIVersion::Format(v), "4.3-12-04");
  ASSERT_TRUE(CIVersion::FromProductVersion(v, root() + "/Tool.exe"));
  EXPECT_EQ(CIVersion::Format(v), "5.2-0-07");
  std::ofstream(root() + "/plain.txt") << "no version here";
  EXPECT_FALSE(CIVersion::FromFileVersion(v, root() + "/plain.txt"));
  // The record still held 5.2-0-07 from the read above, so this shows that a failed read clears
  // it.
  EXPECT_EQ(v, VersionRecord());
  EXPECT_FALSE(CIVersion::FromFileVersion(v, root() + "/missing.exe"));
  IVersion* object = CreateVersionObjectFromFile(u"", nullptr);
  EXPECT_EQ(textOf(object), "4.3-0-00");  // the library's own file
  object->Release();
}

TEST(Versions, TheLibraryIdentifiesItself) {
  char name[32];
  // Filled with x so that the string comparison also proves the terminating zero was written.
  std::memset(name, 'x', sizeof name);
  VEKlibVersionRecord record{};
  EXPECT_EQ(VEKlibDLLIDRequest(name, &record), -1);
  EXPECT_STREQ(name, "MORVANE General Library");
  EXPECT_EQ(record.size, 14);
  EXPECT_EQ(record.major, 4);
  // The library's block carries minor 30, which is read as 3.
  EXPECT_EQ(record.minor, 3);
  EXPECT_EQ(record.build, 0);
  EXPECT_EQ(record.revision, 0);
  EXPECT_EQ(record.one, 1);
  EXPECT_EQ(record.language, 0x0409);
}

TEST(Versions, TheFileWatchNamesItselfInItsOwnBuffer) {
  VEKlibVersionRecord library{}, record{};
  char name[32];
  ASSERT_EQ(VEKlibDLLIDRequest(name, &library), -1);
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(FileWatchDLLIDRequest(name, &record), -1);
  EXPECT_STREQ(name, "VEKfileWatch Library");
  EXPECT_EQ(name[21], 'x');  // 21 bytes with the zero, nothing beyond
  EXPECT_EQ(std::memcmp(&record, &library, sizeof record), 0);
}

TEST(Versions, TheFamiliesIdentifyThemselvesWithTheLibrarysVersion) {
  VEKlibVersionRecord library{};
  char name[32];
  ASSERT_EQ(VEKlibDLLIDRequest(name, &library), -1);
  const struct {
    int32_t (*request)(const char**, VEKlibVersionRecord*);
    const char* name;
  } families[] = {
      {VEKfileDLLIDRequest, "VEKfile"},
      {VEKmsgDLLIDRequest, "VEKmessage"},
      {VEKintpDLLIDRequest, "MORVANE Interpretation Library"},
  };
  // Each text is checked before the next request, because the three families put their names in
  // the same result slot.
  for (const auto& f : families) {
    const char* text = nullptr;
    VEKlibVersionRecord record{};
    EXPECT_EQ(f.request(&text, &record), -1);
    EXPECT_STREQ(text, f.name);
    EXPECT_EQ(std::memcmp(&record, &library, sizeof record), 0) << f.name;
  }
}

TEST(Versions, ParsingTexts) {
  ::setenv("VEK_DRIVE_MAP", ("C=" + root()).c_str(), 1);
  writeVersionedFile(root() + "/x.exe", (6u << 16) | 1, (2u << 16) | 3);
  IVersion* v = CreateVersionObject();
  EXPECT_EQ(v->FromText(text(u"4.3-12-4")), VEK_S_OK);
  EXPECT_EQ(textOf(v), "4.3-12-04");
  // Only two of the four numbers are read, hence VEK_S_FALSE. The object still takes 4.3 and sets
  // build and revision to 0, so the 12 from the text before is gone.
  EXPECT_EQ(v->FromText(text(u"4.3")), VEK_S_FALSE);
  short major = 0, minor = 0, build = -1;
  v->get_Major(&major);
  v->get_Minor(&minor);
  v->get_Build(&build);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 3);
  EXPECT_EQ(build, 0);
  // The leading letter marks a file name, and VEK_DRIVE_MAP leads C: to the test root, where x.exe
  // was written above.
  EXPECT_EQ(v->FromText(text(u"C:\\x.exe")), VEK_S_OK);
  EXPECT_EQ(textOf(v), "6.1-2-03");
  const std::string posix = root() + "/x.exe";
  EXPECT_EQ(v->FromText(text(std::u16string(posix.begin(), posix.end()).c_str())), VEK_S_OK);
  EXPECT_EQ(textOf(v), "6.1-2-03");
  EXPECT_EQ(v->FromText(text(u"\u00C4rger.exe")), VEK_S_FALSE);  // a file name, no such file
  // The failed file read has replaced 6.1-2-03 with zeros.
  EXPECT_EQ(textOf(v), "0.0-0-00");
  v->Release();
}

TEST(Versions, Comparison) {
  // The size of a result names the first field that differs, from 4 for major down to 1 for
  // revision, and it is positive when v is higher. Against 3.9-99-99 it is 4, because major
  // decides before the larger later fields are looked at.
  const VersionRecord v{4, 3, 12, 4};
  struct Case {
    int major, minor, build, revision, expected;
  } cases[] = {
      {4, 10, 0, 0, -3}, {4, 3, 12, 4, 0}, {3, 9, 99, 99, 4}, {4, 3, 12, 5, -1}, {4, 3, 11, 9, 2}, {5, 0, 0, 0, -4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CIVersion::Compare(v, c.major, c.minor, c.build, c.revision), c.expected) << c.minor << "." << c.build;
  IVersion* a = CreateVersionObjectFromNumbers(4, 3, 12, 4);
  IVersion* b = CreateVersionObjectFromNumbers(4, 10, 0, 0);
  VARIANT_BOOL result = 0;
  a->IsLess(b, &result);
  EXPECT_EQ(result, VARIANT_TRUE);
  b->IsLess(a, &result);
  EXPECT_EQ(result, VARIANT_FALSE);
  a->IsEqual(b, &result);
  EXPECT_EQ(result, VARIANT_FALSE);
  b->Set(4, 3, 12, 4);
  a->IsEqual(b, &result);
  EXPECT_EQ(result, VARIANT_TRUE);
  a->Release();
  b->Release();
}

TEST(Versions, FieldsHoldSixteenBits) {
  IVersion* v = CreateVersionObject();
  VARIANT_BOOL empty = 0;
  v->IsEmpty(&empty);
  EXPECT_EQ(empty, VARIANT_TRUE);
  short value = 0;
  // The low 16 bits are kept and read as signed: 70000 - 65536 = 4464 here, and 40000 - 65536 =
  // -25536 below.
  v->put_Major(70000);
  v->get_Major(&value);
  EXPECT_EQ(value, 4464);
  v->put_Revision(40000);
  v->get_Revision(&value);
  EXPECT_EQ(value, -25536);
  v->IsEmpty(&empty);
  EXPECT_EQ(empty, VARIANT_FALSE);
  v->Release();
}

TEST(Versions, TheObjectAnswersToItsInterfacesOnly) {
  IVersion* v = CreateVersionObject();
  void* out = nullptr;
  EXPECT_EQ(v->QueryInterface(IID_IVersion, &out), VEK_S_OK);
  EXPECT_EQ(out, v);
  EXPECT_EQ(v->QueryInterface(IID_IUnknown, &out), VEK_S_OK);
  const GUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(v->QueryInterface(other, &out), VEK_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The count is one from creation, one for each of the two successful queries and one for this
  // call; the refused query adds none. The releases below must match: 3, 2, 1 in the loop, then 0.
  EXPECT_EQ(v->AddRef(), 4u);
  for (uint32_t left = 3; left > 0; --left) EXPECT_EQ(v->Release(), left);
  EXPECT_EQ(v->Release(), 0u);
}

// ---- the controller's version ----

namespace {

// A controller behind a fake exchange: the answers it gives in turn, and the requests it got.
struct FakeController {
  std::vector<std::vector<uint8_t>> answers;
  std::vector<std::vector<uint8_t>> requests;
  std::vector<int32_t> ports;
  std::vector<std::string> jobs;
  // Index of the request that is to fail, counted from 0; the default is never reached.
  size_t failAt = size_t(-1);
};
// The exchange hook is a plain function with no context argument, so it reaches the running test's
// controller through this pointer.
FakeController* g_controller = nullptr;

int32_t fakeExchange(const uint8_t* request, int32_t length, int32_t port, uint8_t* answer, uint16_t* answerLength,
                     uint16_t* communicationError, uint16_t* moduleError, uint32_t, int32_t* combinedError,
                     const char* job) {
  FakeController& c = *g_controller;
  // Taken before the request is stored, so the first request has index 0 and gets answers[0].
  const size_t n = c.requests.size();
  c.requests.emplace_back(request, request + length);
  c.ports.push_back(port);
  c.jobs.emplace_back(job);
  *communicationError = 0;
  *moduleError = 0;
  *combinedError = 0;
  // A request beyond the last answer fails like the one chosen by failAt; both have already been
  // recorded.
  if (n == c.failAt || n >= c.answers.size()) {
    *combinedError = 0x1234;
    *answerLength = 0;
    return 0;
  }
  const std::vector<uint8_t>& a = c.answers[n];
  // answerLength comes in as the room in the buffer and goes out as the number of bytes given. An
  // answer that does not fit fails without being copied.
  if (a.size() > *answerLength) return 0;
  std::memcpy(answer, a.data(), a.size());
  *answerLength = uint16_t(a.size());
  return -1;
}

class ControllerVersion : public ::testing::Test {
 protected:
  // The pointer is set before the hook goes in, and TearDown clears it only after the hook is out,
  // so the installed fake always has a controller to use.
  void SetUp() override {
    g_controller = &controller_;
    previous_ = vek::com::setSynchExchangeForTesting(fakeExchange);
  }
  void TearDown() override {
    vek::com::setSynchExchangeForTesting(previous_);
    g_controller = nullptr;
  }
  // The answer to 0x19: an identification text whose bytes 5 and 6 are the version digits.
  static std::vector<uint8_t> identification(const char* text) {
    // The terminating zero is left out, so the answer is exactly as long as the literal's text.
    return std::vector<uint8_t>(text, text + std::strlen(text));
  }
  HRESULT query(IVersion* v, short* extended, int flags = 0) {
    int error = -7;
    // The null job text makes the query fall back to its default job name; port 3 is the value the
    // fake should record.
    const HRESULT r = v->QueryController(0x12, 0x34, extended, flags, &error, nullptr, 3);
    error_ = error;
    return r;
  }
  FakeController controller_;
  vek::com::SynchExchange previous_ = nullptr;
  int error_ = 0;
};

using Bytes = std::vector<uint8_t>;

}  // namespace

TEST_F(ControllerVersion, AControllerOf25AnswersInOneExchange) {
  controller_.answers = {identification("VEKL 25 x  ")};  // 11 bytes
  IVersion* v = CreateVersionObject();
  short extended = -1;
  EXPECT_EQ(query(v, &extended), VEK_S_OK);
  // The digits 2 and 5 are not above 2.5, so the query ends after one exchange and the build comes
  // from byte 10 of the same answer.
  EXPECT_EQ(textOf(v), "2.5-1-00");  // byte 10 is a space
  ASSERT_EQ(controller_.requests.size(), 1u);
  EXPECT_EQ(controller_.requests[0], (Bytes{0x12, 0x34, 0x19}));
  EXPECT_EQ(controller_.ports[0], 3);
  EXPECT_EQ(controller_.jobs[0], "Version query");
  v->Release();
}

TEST_F(ControllerVersion, ControllersAbove25AnswerInThreeExchanges) {
  // Two address bytes, the byte 0xC8 and four groups of five bytes: 2 + 1 + 20 = 23, the size
  // checked at the end.
  const Bytes items = {0x12, 0x34, 0xC8, 0x04, 0x34, 0xF1, 0x00, 0x11, 0x04, 0x34, 0xF1, 0x00,
                       0x10, 0x04, 0x34, 0xF1, 0x00, 0x28, 0x04, 0x34, 0xF1, 0x00, 0x29};
  struct Case {
    std::vector<Bytes> answers;
    short extended;
    const char* version;
    Bytes third;
  } cases[] = {
      // the extended version: four items of the operating system's version
      {{identification("VEKL 26.3  "), {1}, {2, 0, 4, 2, 0, 31, 2, 0, 12, 2, 0, 7}}, 1, "4.3-12-07", items},
      // without it the revision is asked alone
      {{identification("VEKL 31.4  "), {0}, {9}}, 0, "3.1-4-09", {0x12, 0x34, 7, 0xF1, 0x29}},
  };
  for (const Case& c : cases) {
    // A new controller for each case, since the fake picks its answer by the number of requests
    // already recorded.
    controller_ = FakeController{c.answers, {}, {}, {}, size_t(-1)};
    IVersion* v = CreateVersionObject();
    short extended = -1;
    EXPECT_EQ(query(v, &extended), VEK_S_OK);
    EXPECT_EQ(extended, c.extended);
    // In the first case 4, 31, 12 and 7 replace the 2.6 of the identification, with 31 / 10 = 3 as
    // the minor. In the second, 3.1-4 stays and only revision 9 is added.
    EXPECT_EQ(textOf(v), c.version);
    ASSERT_EQ(controller_.requests.size(), 3u);
    EXPECT_EQ(controller_.requests[1], (Bytes{0x12, 0x34, 7, 0xF1, 0x30}));
    EXPECT_EQ(controller_.requests[2], c.third);
    v->Release();
  }
  EXPECT_EQ(items.size(), 23u);
}

TEST_F(ControllerVersion, FailuresGiveTheEmptyVersion) {
  // A query makes at most three exchanges, so failAt 9 fails none of them and the answers
  // themselves are at fault: nine bytes where twelve are needed, a 1 where an item must hold 0, or
  // four bytes where seven are needed.
  struct Case {
    std::vector<Bytes> answers;
    size_t failAt;
  } cases[] = {
      {{}, 0},                                                                   // no answer at all
      {{identification("VEKL 26.3  ")}, 1},                                      // the second exchange fails
      {{identification("VEKL 26.3  "), {1}, {2, 0, 4, 2, 0, 31, 2, 0, 12}}, 9},  // too short
      {{identification("VEKL 26.3  "), {1}, {2, 0, 4, 2, 1, 31, 2, 0, 12, 2, 0, 7}}, 9},
      {{identification("VEKL")}, 9},  // no version digits
  };
  for (const Case& c : cases) {
    controller_ = FakeController{c.answers, {}, {}, {}, c.failAt};
    // Starts at 1.2-3-04, so the zeros checked afterwards must come from the failed query.
    IVersion* v = CreateVersionObjectFromNumbers(1, 2, 3, 4);
    short extended = 0;
    EXPECT_EQ(query(v, &extended), VEK_E_FAIL) << controller_.requests.size();
    EXPECT_EQ(textOf(v), "0.0-0-00");
    controller_ = FakeController{c.answers, {}, {}, {}, c.failAt};
    // The flag 0x40000000 changes the reported result from VEK_E_FAIL to VEK_S_FALSE for the same
    // failure.
    EXPECT_EQ(query(v, &extended, 0x40000000), VEK_S_FALSE);
    v->Release();
  }
  controller_ = FakeController{{}, {}, {}, {}, 0};
  IVersion* v = CreateVersionObject();
  // A null extended is accepted, and the error handed back is the combined error of the failed
  // exchange.
  query(v, nullptr);
  EXPECT_EQ(error_, 0x1234);
  v->Release();
}

TEST(ControllerVersionFirstForm, WithoutAServerProgramTheRequestFailsWithCommunicationError2) {
  vek::testkit::ScriptedMessageBox boxes;
  const uint8_t request[] = {1, 2, 0x19};
  uint8_t answer[11];
  // The 7s differ from both expected values, so the checks prove that the two errors were written,
  // while length must keep its 11.
  uint16_t length = sizeof answer, communication = 7, module = 7;
  int32_t combined = 0;
  EXPECT_EQ(VEKcomSynch(request, 3, 0, answer, &length, &communication, &module, 0, &combined, "x"), 0);
  EXPECT_EQ(combined, 2);
  EXPECT_EQ(communication, 2);
  EXPECT_EQ(module, 0);
  EXPECT_EQ(length, sizeof answer);
  IVersion* v = CreateVersionObjectFromNumbers(1, 2, 3, 4);
  int error = 0;
  // This flag is not 0x40000000, so the failure stays VEK_E_FAIL; the combined error 2 reaches the
  // caller through error.
  EXPECT_EQ(v->QueryController(1, 2, nullptr, 0x80000000, &error, nullptr, 0), VEK_E_FAIL);
  EXPECT_EQ(error, 2);
  v->Release();
}
