// Package and texts images against a scripted controller: the unchanged check, removing and
// creating, the pages sent, and the texts with their three request blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fake_session.h"
#include "vekload/module_request.h"

using namespace vek::load;
using namespace vek::load::testing;

namespace {

/// A variable package 20 for 1:2 with two pages; the last page holds entries of types 1 and 4.
CVPacImageHeader variablePackage(bool zeros = false) {
  CVPacImageHeader image;
  image.SetAddress(1, 2, 20);
  uint8_t first[120] = {};
  uint8_t last[120] = {};
  if (!zeros) {
    // Any value but zero would do: it keeps the package from counting as all zero.
    std::fill(std::begin(first), std::end(first), uint8_t(7));
    // The type sits above the low three bits of an entry's first byte. The first entry fills bytes
    // 0 to 3, so the second starts at byte 4.
    last[0] = 1 << 3;  // type 1: 4 bytes
    last[4] = 4 << 3;  // type 4: 2 bytes
  }
  image.SetSegment(0, first, 120);
  // 4 + 2 bytes of entries make a last page of 6 bytes; the all-zero variant has a full one.
  image.SetSegment(1, last, zeros ? 120 : 6);
  return image;
}

// Reads the third byte unchecked, so each request of the client must have at least three bytes.
std::vector<uint8_t> codes(const ScriptedRequestClient& client) {
  std::vector<uint8_t> out;
  for (const auto& s : client.seen) out.push_back(s.request[2]);
  return out;
}

// The phases run in the order given, on one image and one context, so what an early phase finds
// out is there for the later ones.
void runPhases(LoadContext& ctx, CDPacImageHeader& image, std::initializer_list<int> phases) {
  for (int n : phases) PackageImagePhase(ctx, image, n);
}

}  // namespace

// Both cases find the right page count and differ only in the type of the first entry on the last
// page. Type 1 matches the image, so the two pages are written over the old ones; type 2 does not,
// so request 21 and then 14 go out before the pages.
TEST(PackageSteps, APackageOfTheSameShapeIsOverwrittenInPlaceAndAnotherReplaced) {
  const struct {
    uint8_t lastType;
    std::vector<uint8_t> sent;
  } cases[] = {
      {1 << 3, {164, 16, 143, 143}},
      {2 << 3, {164, 16, 21, 14, 143, 143}},
  };
  for (const auto& c : cases) {
    ScriptedController controller;
    // The package on the controller has two pages, as the image does, so the decision is left to
    // the entry types.
    controller.handlers[164] = [](const auto&) { return ScriptedRequestClient::Answer{0, 0, {2}}; };
    controller.handlers[16] = [&](const auto&) {
      // The same layout as the image's last page: the first type at byte 0, type 4 at byte 4.
      return ScriptedRequestClient::Answer{0, 0, {c.lastType, 0, 0, 0, 4 << 3, 0}};
    };
    ScriptedRequestClient client(controller.script(), 10);
    FakeSession session;
    // With kind 2 an all-zero package is sent no pages after its creation. This one holds other
    // bytes, so both pages go out even where it is created anew.
    session.kind = 2;
    LoadContext ctx{session, client, "P20"};
    CVPacImageHeader image = variablePackage();
    runPhases(ctx, image, {3, 9, 12, 18});
    EXPECT_EQ(codes(client), c.sent);
    // The last number is the index of the package's last page, 1 of 0 and 1.
    EXPECT_EQ(RequestText(client.seen[1].request), "[1,2,16,20,1]");
    EXPECT_EQ(session.checked.count(20), 1u);
    EXPECT_FALSE(image.Failed());
    // The last page carries its own length.
    EXPECT_EQ(client.seen.back().request.size(), 5u + 6u);
    EXPECT_EQ(session.loaded, (std::vector<std::pair<int, int>>{{true, 2}}));
  }
}

// A block package has no entry types to compare, so request 16 is never sent. A count of 2 equals
// the image's and leads to writing in place; a count of 3 leads to 21 and 14 first.
TEST(PackageSteps, ABlockPackageIsJudgedByItsPageCount) {
  for (uint8_t count : {uint8_t(2), uint8_t(3)}) {
    ScriptedController controller;
    controller.handlers[164] = [&](const auto&) { return ScriptedRequestClient::Answer{0, 0, {count}}; };
    ScriptedRequestClient client(controller.script(), 10);
    FakeSession session;
    LoadContext ctx{session, client, "P20"};
    CBPacImageHeader image;
    image.SetAddress(1, 2, 20);
    // Only the first byte is 1, which is enough to make the page differ from an all-zero one.
    const uint8_t page[120] = {1};
    image.SetSegment(0, page, 120);
    image.SetSegment(1, page, 120);
    runPhases(ctx, image, {3, 9, 12});
    const std::vector<uint8_t> inPlace{164, 143, 143}, replaced{164, 21, 14, 143, 143};
    EXPECT_EQ(codes(client), count == 2 ? inPlace : replaced);
  }
}

// In a clean load the package is not asked about with 164. The create comes first, and only its
// refusal with module error 6 brings the 21 and a second create.
TEST(PackageSteps, ACleanLoadCreatesAndReplacesOnlyAPackageThatExists) {
  ScriptedController controller;
  int creates = 0;
  controller.handlers[14] = [&](const auto&) {
    // Only the first create is refused; the one after the 21 succeeds.
    return ++creates == 1 ? ScriptedController::moduleError(6) : ScriptedRequestClient::Answer{};
  };
  ScriptedRequestClient client(controller.script(), 10);
  FakeSession session;
  session.cleanLoad = true;
  LoadContext ctx{session, client, "P20"};
  CVPacImageHeader image = variablePackage();
  runPhases(ctx, image, {3, 12});
  EXPECT_EQ(codes(client), (std::vector<uint8_t>{14, 21, 14, 143, 143}));
  EXPECT_EQ(RequestText(client.seen[0].request), "[1,2,14,20,2]");
  EXPECT_FALSE(image.Failed());
}

// Phase 12 runs alone and the load is not a clean one, so here error 6 leads to no 21 and no
// second create. Both errors fail the package, but only 20 also cancels the session.
TEST(PackageSteps, ARefusedCreateFailsThePackage) {
  for (uint16_t error : {uint16_t(6), uint16_t(20)}) {
    ScriptedController controller;
    controller.handlers[14] = [&](const auto&) { return ScriptedController::moduleError(error); };
    ScriptedRequestClient client(controller.script(), 10);
    FakeSession session;
    LoadContext ctx{session, client, "P20"};
    CVPacImageHeader image = variablePackage();
    runPhases(ctx, image, {12});
    EXPECT_EQ(codes(client), std::vector<uint8_t>{14});
    EXPECT_TRUE(image.Failed());
    EXPECT_TRUE(session.saidError(FormatModuleError(error)));
    EXPECT_EQ(session.cancelled, error == 20);
  }
}

// With kind 2 the create alone is enough, as both pages hold only zeros; with kind 1 the same
// zeros are still written page by page.
TEST(PackageSteps, AnAllZeroPackageAfterAFreshCreateSendsNoPageOnNewControllers) {
  for (int kind : {2, 1}) {
    ScriptedController controller;
    ScriptedRequestClient client(controller.script(), 10);
    FakeSession session;
    session.cleanLoad = true;
    session.kind = kind;
    LoadContext ctx{session, client, "P20"};
    CVPacImageHeader image = variablePackage(true);
    runPhases(ctx, image, {3, 12});
    const std::vector<uint8_t> createOnly{14}, withPages{14, 143, 143};
    EXPECT_EQ(codes(client), kind == 2 ? createOnly : withPages);
    EXPECT_FALSE(image.Failed());
  }
}

TEST(PackageSteps, PagesGoWithAtMostTenInFlightAndAFailureStopsThem) {
  ScriptedController controller;
  controller.handlers[143] = [](const std::vector<uint8_t>& r) {
    // Byte 4 is the page index. This failure has 0 as its first value, unlike the answers of
    // moduleError, which start with 0x20.
    return r[4] == 30 ? ScriptedRequestClient::Answer{0, 3, {}} : ScriptedRequestClient::Answer{};
  };
  ScriptedRequestClient client(controller.script(), 20);
  FakeSession session;
  session.route = 9;
  LoadContext ctx{session, client, "P20"};
  CBPacImageHeader image;
  image.SetAddress(1, 2, 20);
  const uint8_t page[120] = {1};
  // More pages than can have been started when page 30 fails, so that the stop shows in the number
  // of requests.
  for (int i = 0; i < 50; ++i) image.SetSegment(i, page, 120);
  LoadPagesPipelined(ctx, image, 1, 2, 143, 20, true);
  EXPECT_EQ(client.mostInFlight, 10);
  EXPECT_TRUE(image.Failed());
  EXPECT_EQ(client.seen.size(), 40u);  // pages 0 to 39 had been started when page 30 failed
  // The blocks of the requests still in flight at the failure are given back as well.
  EXPECT_EQ(client.blocksHeld(), 0);
  EXPECT_TRUE(session.errors.empty());
  EXPECT_EQ(client.seen.front().port, 9u);
  // One progress text for each of pages 0 to 29; neither the failed page nor those after it add
  // any.
  EXPECT_EQ(session.infos.size(), 30u);
}

namespace {

/// A controller's texts: [31, n] clears text n (module error 19 when none is there), [138, n]
/// reads one (19 when none is at or above n), [158, n, size] defines one (18 while it is there),
/// [133, n, bytes] writes one.
struct TextsController {
  std::set<int> present;
  std::set<int> refuseDefine;  ///< numbers whose definition fails with module error 3
  // Covers clearing and reading, not defining.
  int highestAsked = 0;
  ScriptedController controller;

  // The handlers capture this, so a copied or moved object would go on working on the sets of the
  // first one.
  TextsController() {
    controller.handlers[31] = [this](const std::vector<uint8_t>& r) {
      // Noted before the answer is chosen, so requests that are refused count too.
      highestAsked = std::max(highestAsked, int(r[3]));
      if (!present.erase(r[3])) return ScriptedController::moduleError(19);
      return ScriptedRequestClient::Answer{};
    };
    controller.handlers[138] = [this](const std::vector<uint8_t>& r) {
      highestAsked = std::max(highestAsked, int(r[3]));
      // With only text 5 present, reading 2 gives error 3, since a higher text exists, and reading
      // 6 gives 19, since nothing is left from there on.
      if (present.lower_bound(r[3]) == present.end()) return ScriptedController::moduleError(19);
      return present.count(r[3]) ? ScriptedRequestClient::Answer{0, 0, {'x'}} : ScriptedController::moduleError(3);
    };
    controller.handlers[158] = [this](const std::vector<uint8_t>& r) {
      // Comes before the check for an existing text, so a number listed here gets error 3 whether
      // or not it is present.
      if (refuseDefine.count(r[3])) return ScriptedController::moduleError(3);
      if (present.count(r[3])) return ScriptedController::moduleError(18);
      present.insert(r[3]);
      return ScriptedRequestClient::Answer{};
    };
  }
};

// The default of 5 bytes keeps address, code, number and, for 158, the size; the bytes of a
// written text are cut off. Shorter requests stay as they are.
std::vector<std::string> withCode(const ScriptedRequestClient& client, uint8_t code, size_t prefix = 5) {
  std::vector<std::string> out;
  for (const auto& s : client.seen)
    if (s.request[2] == code) {
      std::vector<uint8_t> r = s.request;
      if (r.size() > prefix) r.resize(prefix);
      out.push_back(RequestText(r));
    }
  return out;
}

}  // namespace

TEST(TextsSteps, OnlyEntryZeroSendsOnlyTheClearing) {
  TextsController texts;
  texts.present = {1, 2, 3, 4, 5};
  ScriptedRequestClient client(texts.controller.script(), 10);
  FakeSession session;
  LoadContext ctx{session, client, "Texts"};
  CTextsHeader image;
  image.SetAddress(1, 2);
  image.SetText(0, "module", 6);
  TextsImagePhase(ctx, image, 11);
  for (const auto& s : client.seen) EXPECT_EQ(s.request[2], 31) << RequestText(s.request);
  EXPECT_TRUE(texts.present.empty());
  // Texts 1 to 5 are cleared one after the other, and the error 19 for number 6 ends the clearing.
  EXPECT_EQ(withCode(client, 31).back(), "[1,2,31,6]");
  EXPECT_FALSE(image.Failed());
  EXPECT_EQ(client.blocksHeld(), 0);
  // The three request blocks are allocated even though no text is defined, and all are given back.
  EXPECT_EQ(client.allocated, 3);
}

TEST(TextsSteps, ClearingNeverGoesPastText239) {
  TextsController texts;
  // Every number is taken, so no error 19 ends the clearing early and only the limit can stop it.
  for (int n = 1; n < 256; ++n) texts.present.insert(n);
  ScriptedRequestClient client(texts.controller.script(), 10);
  FakeSession session;
  LoadContext ctx{session, client, "Texts"};
  CTextsHeader image;
  image.SetAddress(1, 2);
  image.SetText(1, "one", 3);
  TextsImagePhase(ctx, image, 11);
  EXPECT_EQ(texts.highestAsked, 239);
  EXPECT_TRUE(texts.present.count(240));
  EXPECT_FALSE(image.Failed());
}

TEST(TextsSteps, ATextStillThereIsClearedAndDefinedAgain) {
  TextsController texts;
  // Text 5 sits behind a gap: the reads find it and the clearing goes on to it.
  texts.present = {1, 5};
  ScriptedRequestClient client(texts.controller.script(), 10);
  FakeSession session;
  session.route = 4;
  LoadContext ctx{session, client, "Texts"};
  CTextsHeader image;
  image.SetAddress(1, 2);
  for (int n = 1; n <= 5; ++n) image.SetText(n, "text " + std::to_string(n), 10);
  TextsImagePhase(ctx, image, 11);
  EXPECT_FALSE(image.Failed());
  const std::vector<std::string> defines = withCode(client, 158);
  // Each number appears once: no definition met a text that was still there, which would have
  // brought error 18 and a second 158 for it.
  EXPECT_EQ(defines, (std::vector<std::string>{"[1,2,158,1,10]", "[1,2,158,2,10]", "[1,2,158,3,10]", "[1,2,158,4,10]",
                                               "[1,2,158,5,10]"}));
  EXPECT_EQ(withCode(client, 133).size(), 5u);
  EXPECT_EQ(session.infos.back(), "#2501 file{Texts} percent{100}");
  EXPECT_EQ(client.blocksHeld(), 0);
}

TEST(TextsSteps, ADefinitionRefusedWithModuleError18IsClearedAndSentAgain) {
  TextsController texts;
  texts.present = {1, 2, 3};
  ScriptedController& c = texts.controller;
  // The clearing of the controller misses text 2 (it answers 19 for it once).
  bool missed = false;
  // Copied before the handler is replaced, because the new one hands on to it.
  auto clear = c.handlers[31];
  c.handlers[31] = [&](const std::vector<uint8_t>& r) {
    if (r[3] == 2 && !missed) {
      missed = true;
      // Text 2 stays in the set although the loader is told there is none. Its definition
      // therefore fails with 18, the second clearing really removes it, and the repeated
      // definition succeeds.
      return ScriptedController::moduleError(19);
    }
    return clear(r);
  };
  ScriptedRequestClient client(c.script(), 10);
  FakeSession session;
  LoadContext ctx{session, client, "Texts"};
  CTextsHeader image;
  image.SetAddress(1, 2);
  image.SetText(1, "a", 4);
  image.SetText(2, "b", 4);
  TextsImagePhase(ctx, image, 11);
  EXPECT_FALSE(image.Failed());
  std::vector<std::string> sequence;
  // Of the clearings only those of text 2 are kept, so the expected list does not depend on how
  // the other numbers are cleared.
  for (const auto& s : client.seen)
    if (s.request[2] == 158 || (s.request[2] == 31 && s.request[3] == 2)) sequence.push_back(RequestText(s.request));
  EXPECT_EQ(sequence,
            (std::vector<std::string>{"[1,2,31,2]", "[1,2,158,1,4]", "[1,2,158,2,4]", "[1,2,31,2]", "[1,2,158,2,4]"}));
}

TEST(TextsSteps, AnotherDefinitionFailureEndsTheLoadWithItsNumberAndText) {
  TextsController texts;
  texts.refuseDefine = {2};
  ScriptedRequestClient client(texts.controller.script(), 10);
  FakeSession session;
  LoadContext ctx{session, client, "Texts"};
  CTextsHeader image;
  image.SetAddress(1, 2);
  for (int n = 1; n <= 4; ++n) image.SetText(n, "t", 2);
  TextsImagePhase(ctx, image, 11);
  // A failed image still goes through phase 18, which registers it as {false, 0}.
  TextsImagePhase(ctx, image, 18);
  EXPECT_TRUE(image.Failed());
  EXPECT_TRUE(session.saidError("#30053 ln{2} s{" + FormatModuleError(3) + "}"));
  // The last definition sent is the refused one: texts 3 and 4 are no longer tried.
  EXPECT_EQ(withCode(client, 158).back(), "[1,2,158,2,2]");
  EXPECT_EQ(client.blocksHeld(), 0);
  EXPECT_EQ(session.loaded, (std::vector<std::pair<int, int>>{{false, 0}}));
}
