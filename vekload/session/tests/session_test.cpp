// The load session: DoJobs through the twenty phases, its totals, Cancel, the messages of a run,
// the properties, calls refused while DoJobs runs, the thread's locale, and two sessions at once.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "catalogue.h"
#include "controller_facts.h"
#include "platform/thread_locale.h"
#include "session_fixture.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/messages.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;

namespace {

// Builds the log a run should leave: the phase is the outer loop and the file the inner one, so
// all files finish phase n before any starts n + 1. Phases skipFrom to skipTo, both included, are
// left out. The default pair of -1 matches no phase from 0 up. With two files, 0 to 19 and a skip
// of 4 to 10, thirteen phases remain and the result has 26 entries, "A:3", "B:3" being followed by
// "A:11", "B:11".
std::vector<std::string> phasesOf(const std::vector<std::string>& files, int from, int to, int skipFrom = -1,
                                  int skipTo = -1) {
  std::vector<std::string> out;
  for (int n = from; n <= to; ++n) {
    if (n >= skipFrom && n <= skipTo) continue;
    for (const std::string& f : files) out.push_back(f + ":" + std::to_string(n));
  }
  return out;
}

// Gives each test a quiet session bound to the folder fixture's virtual context. The base SetUp
// has to run first, because context_ belongs to the base.
class SessionRun : public ModuleFolder {
 protected:
  void SetUp() override {
    ModuleFolder::SetUp();
    session.quiet();
    session->SetVirtualContextHandle(context_);
  }
  // Declared before the session, so it is destroyed after it: the recording rows outlast any
  // converter the session still holds.
  RecordingRows rows;
  Session session;
};

TEST_F(SessionRun, EveryPhaseRunsForJobOneThenJobTwo) {
  session.add("Mod:A.tse");
  session.add("Mod:B.dpc");
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  // The whole log is compared, so a phase that is missing, repeated or run out of order fails
  // here.
  EXPECT_EQ(Recorder::get().log(&*session), phasesOf({"Mod:A.tse", "Mod:B.dpc"}, 0, 19));
  // Nothing was loaded: the run ends with message 1002 and no totals.
  EXPECT_TRUE(session.sink.saw(GetCatalogueMessage(1002), 2));
  // Only the first eight characters are looked for, because a total sent by a run has its
  // placeholders, such as @y, already replaced and would not equal the catalogue text.
  for (uint32_t total : {1021u, 1022u, 1023u, 1024u, 1025u})
    EXPECT_FALSE(session.sink.sawPart(GetCatalogueMessage(total).substr(0, 8))) << total;
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(session->get_AllOK(&ok), VEK_S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
}

TEST_F(SessionRun, CleanLoadSkipsPhasesFourToTen) {
  session.add("Mod:A.tse");
  session.add("Mod:B.txe");
  // Any non-zero value should be stored as 1. The 7 shows that the property is a flag and not a
  // number that is kept.
  session->put_CleanLoad(7);
  int32_t clean = 0;
  session->get_CleanLoad(&clean);
  EXPECT_EQ(clean, 1);
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_EQ(Recorder::get().log(&*session), phasesOf({"Mod:A.tse", "Mod:B.txe"}, 0, 19, 4, 10));
}

TEST_F(SessionRun, NoJobsRunsThePhasesWithoutTotals) {
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  // Without jobs even the closing message 1002 stays away, unlike a run whose jobs loaded nothing.
  EXPECT_TRUE(session.sink.events.empty());
}

// The cancel comes from inside the run: the converter's PutInfo in phase 3 reaches the sink, whose
// progress handler calls Cancel while DoJobs is still on the stack.
TEST_F(SessionRun, CancelFromAProgressHandlerEndsWithMessage1017) {
  testkit::ScriptedMessageBox box;
  session.add("Mod:A.tse");
  session.add("Mod:B.tse");
  Recorder::get().onPhase = [](CConv& converter, int n) {
    if (n == 3) converter.context()->PutInfo("step");
  };
  session.sink.onProgress = [&](const std::string&) { session->Cancel(); };
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);  // cancelling alone fails nothing
  // Message 1017 takes the place of the closing 1002, and arrives with attribute 0 where 1002 has
  // 2.
  EXPECT_TRUE(session.sink.saw(GetCatalogueMessage(1017), 0));
  EXPECT_FALSE(session.sink.sawPart(GetCatalogueMessage(1002)));
  // Starts at the opposite of the expected value, so a getter that wrote nothing would be noticed.
  VARIANT_BOOL ok = VARIANT_TRUE;
  session->get_AllOK(&ok);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(box.beeps(), std::vector<uint32_t>{0});
  // No converter worked after the cancel, and the phases still ran to the end, where the
  // converters were deleted.
  const auto log = Recorder::get().log(&*session);
  // Must stop the test on an empty log, since back() on an empty vector is undefined.
  ASSERT_FALSE(log.empty());
  // Mod:B.tse would have been next in phase 3. That its entry is missing shows the cancel takes
  // effect between two converters of one phase, not just between phases.
  EXPECT_EQ(log.back(), "Mod:A.tse:3");
  EXPECT_EQ(RecordingConverter::alive(), 0);
  // A new run starts uncancelled.
  session.sink.onProgress = nullptr;
  // Both hooks have to go before the second run, or phase 3 would cancel that one too.
  Recorder::get().onPhase = nullptr;
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  session->get_AllOK(&ok);
  EXPECT_EQ(ok, VARIANT_TRUE);
}

// Plants counts in the session's facts and checks what DoJobs makes of them: its result, the
// closing messages in their order, and the beep. Any failure turns the result into VEK_S_FALSE and
// the beep into 0x30, even when images were loaded.
TEST_F(SessionRun, TotalsOfImagesLoadedAndFailed) {
  // Message 1021 reports a load without failures and 1023 one with failures. 1025 appears only
  // where compiling failed but loading did not. In the last case nothing was loaded, so two
  // compile failures give no totals, just 1002, yet still the failing result.
  struct Case {
    uint32_t compileFailures, loadFailures, loaded;
    HRESULT result;
    std::vector<uint32_t> messages;  // in order
    uint32_t beep;
  } cases[] = {
      {0, 0, 2, VEK_S_OK, {1021, 1002}, 0},
      {1, 0, 2, VEK_S_FALSE, {1024, 1025, 1023, 1002}, 0x30},
      {1, 1, 2, VEK_S_FALSE, {1024, 1022, 1023, 1002}, 0x30},
      {0, 1, 1, VEK_S_FALSE, {1022, 1023, 1002}, 0x30},
      {2, 0, 0, VEK_S_FALSE, {1002}, 0x30},
  };
  for (const Case& c : cases) {
    // A new box for each case, so beeps() holds the beep of this run alone.
    testkit::ScriptedMessageBox box;
    // The session is reused for all cases. Without clearing the jobs and events, each case would
    // also load the earlier jobs and compare their messages.
    session->ClearAllJobs();
    session.sink.events.clear();
    session.add("Mod:A.tse");
    Recorder::get().onPhase = [&c](CConv& converter, int n) {
      // The counts are set in the last phase but one, ahead of the totals that DoJobs forms from
      // them after the phases.
      if (n != 18) return;
      converter.context()->facts().compileFailures = c.compileFailures;
      converter.context()->facts().loadFailures = c.loadFailures;
      converter.context()->facts().loadedImages = c.loaded;
      converter.context()->facts().loadedSegments = 40;
    };
    EXPECT_EQ(session->DoJobs(), c.result);
    // Rebuilds the text of a message as the run should have filled it in. For the third case, 1024
    // gets @x = 1, 1022 gets @z = 1, and 1023 gets @y = 2 and @seg = 40.
    auto textOf = [&c](uint32_t m) {
      switch (m) {
        case 1021:
        case 1023: return ReplaceInt(FormatMessageInt(m, "@y", int(c.loaded)), "@seg", 40);
        case 1022: return FormatMessageInt(m, "@z", int(c.loadFailures));
        case 1024: return FormatMessageInt(m, "@x", int(c.compileFailures));
        default: return GetCatalogueMessage(m);
      }
    };
    std::vector<std::string> expected;
    for (uint32_t m : c.messages) expected.push_back(textOf(m));
    std::vector<std::string> got;
    for (const auto& e : session.sink.events) got.push_back(e.text);
    // Comparing the full lists checks the order as well, and that no further message was sent.
    EXPECT_EQ(got, expected) << c.compileFailures << "/" << c.loadFailures;
    EXPECT_EQ(box.beeps(), std::vector<uint32_t>{c.beep});
    EXPECT_EQ(session.sink.events.back().attribute, 2);
  }
}

// Calls back into the session from phase 5 of its own run. Each of the four calls must fail
// without touching the job list that DoJobs is walking through.
TEST_F(SessionRun, CallsThatWouldChangeTheJobsWhileDoJobsRunsAreRefused) {
  session.add("Mod:A.tse");
  IJob* profile = nullptr;
  // This profile is the test's own reference. It is held across the run and ClearAll and released
  // at the end.
  ASSERT_EQ(session->CreateJobProfile(&profile), VEK_S_OK);
  std::vector<HRESULT> results;
  Recorder::get().onPhase = [&](CConv&, int n) {
    if (n != 5) return;
    IJob* job = nullptr;
    results.push_back(session->AddJob(Bstr("Mod:B.tse"), nullptr, &job));
    results.push_back(session->DoJobs());
    results.push_back(session->ClearAllJobs());
    results.push_back(session->ClearAll());
    // A refused AddJob leaves the caller's pointer null, so there is nothing to release.
    EXPECT_EQ(job, nullptr);
  };
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_EQ(results, std::vector<HRESULT>(4, VEK_E_FAIL));
  EXPECT_EQ(session->jobCount(), 1u);
  // One plain pass through the phases: had the inner DoJobs started anything, the log would hold
  // more entries.
  EXPECT_EQ(Recorder::get().log(&*session), phasesOf({"Mod:A.tse"}, 0, 19));
  EXPECT_EQ(session->ClearAll(), VEK_S_OK);  // after the run they work again
  EXPECT_EQ(session->jobCount(), 0u);
  profile->Release();
}

// Shows that the run changes the locale of its own thread and not that of the process, and that
// the thread has its former locale back afterwards.
TEST_F(SessionRun, OnlyTheCallingThreadRunsInTheCLocale) {
  // Copied into a string because a later setlocale call may overwrite the buffer it returned.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  const std::string outside = platform::threadCodeset();
  std::string inside, otherThread;
  session.add("Mod:A.tse");
  Recorder::get().onPhase = [&](CConv&, int n) {
    if (n != 2) return;
    inside = platform::threadCodeset();
    // Started and joined within phase 2, so this thread reads its codeset while the session's
    // thread is still switched over.
    std::thread([&] { otherThread = platform::threadCodeset(); }).join();
  };
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_EQ(outside, "UTF-8");
  EXPECT_NE(inside, "UTF-8");
  EXPECT_EQ(otherThread, "UTF-8");
  EXPECT_EQ(std::string(platform::threadCodeset()), "UTF-8");
  // The locale set above holds for the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, before.c_str());
}

// ---- messages

TEST_F(SessionRun, LibraryMessagesArriveByTheirCategory) {
  session.add("Mod:A.tse");
  Recorder::get().onPhase = [](CConv&, int n) {
    if (n != 3) return;
    // Categories 0, 1 and 3 come out as attributes of the same number, while 2 becomes -1, the
    // value under which the sink notes progress messages.
    for (uint32_t category : {0u, 1u, 2u, 3u}) VEKmsgPut(("library " + std::to_string(category)).c_str(), category);
  };
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_TRUE(session.sink.saw("library 0", 0));
  EXPECT_TRUE(session.sink.saw("library 1", 1));
  EXPECT_TRUE(session.sink.saw("library 2", -1));
  EXPECT_TRUE(session.sink.saw("library 3", 3));
}

// The second argument of Report decides the outcome: 0x20 and 0x80000000 drop the text, 0x02 makes
// it progress and 0x01 an error. The result is 1 in each case, so a caller can't tell from it
// whether the report was dropped.
TEST_F(SessionRun, TheReadersErrorSinkDropsReportsItIsToldTo) {
  session.add("Mod:A.tse");
  Recorder::get().onPhase = [](CConv& converter, int n) {
    if (n != 2) return;
    IIntpError* sink = converter.context()->intpErrorHandler();
    EXPECT_EQ(sink->Report("quiet 20", 0x20), 1);
    EXPECT_EQ(sink->Report("quiet 31", 0x80000000u), 1);
    EXPECT_EQ(sink->Report("progress", 0x02), 1);
    EXPECT_EQ(sink->Report("error", 0x01), 1);
    sink->ReportPosition("12: x = 1");
  };
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_FALSE(session.sink.sawPart("quiet"));
  EXPECT_TRUE(session.sink.saw("progress", -1));
  EXPECT_TRUE(session.sink.saw("error", 0));
}

TEST_F(SessionRun, WithoutShownMessagesNoHandlerIsMadeAndEventsAndFilesStillGetTheTexts) {
  // The error file does not depend on a handler: the text is expected in it although neither kind
  // of message is shown.
  const std::string errors = inModule("Run.Err");
  session->put_GlobalErrorFile(Bstr(errors));
  session.add("Mod:A.tse");
  Recorder::get().onPhase = [](CConv& converter, int n) {
    if (n == 3) converter.context()->PutError("bad value", 0);
  };
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_EQ(session->errorHandler(), nullptr);
  EXPECT_EQ(session->infoHandler(), nullptr);
  EXPECT_TRUE(session.sink.saw("bad value", 0));
  // Each text follows a line naming the file it belongs to, and lines end in CR LF. The search is
  // for a part of the file, so other lines may stand around it.
  EXPECT_NE(readFile(errors).find("A.tse:\r\nbad value\r\n"), std::string::npos) << readFile(errors);
}

// When both kinds of message are shown, one output handler serves them: the info handler is a part
// of the error handler's object, not a second object.
TEST_F(SessionRun, ShownMessagesShareOneOutputHandler) {
  session->put_ShowErrorMessages(1);
  session->put_ShowProgressMessages(1);
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  // The cast has to be checked before infoPart() is used, since it gives null for a handler of
  // another class.
  auto* output = dynamic_cast<COutputHandler*>(session->errorHandler());
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(session->infoHandler(), output->infoPart());
  // Progress alone gets a handler of its own.
  Session second;
  // With errors switched off first, the progress message alone brings the info handler into being,
  // without any DoJobs.
  second->put_ShowErrorMessages(0);
  EXPECT_EQ(second->PutProgressMsg(Bstr("hello")), VEK_S_OK);
  EXPECT_EQ(second->errorHandler(), nullptr);
  EXPECT_NE(second->infoHandler(), nullptr);
  EXPECT_TRUE(second.sink.saw("hello", -1));
}

// ---- properties

TEST_F(SessionRun, PropertiesReadBackAsTheInterfaceSays) {
  // A session of its own, so the values read are the defaults and not what the fixture has set.
  Session fresh;
  using Get = HRESULT (CVEKload::*)(int32_t*);
  using Put = HRESULT (CVEKload::*)(int32_t);
  // Each getter stands beside its setter as a member pointer, so the five flags share one check: 5
  // reads back as 1, and 0 as 0.
  const struct {
    Get get;
    Put put;
  } flags[] = {{&CVEKload::get_ShowProgressMessages, &CVEKload::put_ShowProgressMessages},
               {&CVEKload::get_ShowErrorMessages, &CVEKload::put_ShowErrorMessages},
               {&CVEKload::get_CleanLoad, &CVEKload::put_CleanLoad},
               {&CVEKload::get_AppendGlobalErrorFile, &CVEKload::put_AppendGlobalErrorFile},
               {&CVEKload::get_AppendGlobalListFile, &CVEKload::put_AppendGlobalListFile}};
  for (const auto& f : flags) {
    // Neither expected result is -7, so a getter that leaves its argument alone fails the check
    // below.
    int32_t value = -7;
    EXPECT_EQ(((*fresh).*f.put)(5), VEK_S_OK);
    EXPECT_EQ(((*fresh).*f.get)(&value), VEK_S_OK);
    EXPECT_EQ(value, 1);
    ((*fresh).*f.put)(0);
    ((*fresh).*f.get)(&value);
    EXPECT_EQ(value, 0);
  }
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(fresh->get_AllOK(&ok), VEK_S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);  // before the first DoJobs
  float progress = -1;
  fresh->get_Progress(&progress);
  EXPECT_EQ(progress, 0.0f);
  VARIANT_BOOL suppress = 5;
  fresh->get_SupressListfiles(&suppress);
  EXPECT_EQ(suppress, VARIANT_FALSE);
  // Like the flags above, this stores only whether the value is zero: 3 reads back as
  // VARIANT_TRUE.
  fresh->put_SupressListfiles(3);
  fresh->get_SupressListfiles(&suppress);
  EXPECT_EQ(suppress, VARIANT_TRUE);
  VARIANT_BOOL visible = 0;
  fresh->get_VisibleWindow(&visible);
  EXPECT_EQ(visible, VARIANT_TRUE);
  int32_t route = 1, vx = 1;
  // Route and vx are numbers, not flags, and come back unchanged.
  fresh->put_Route(12);
  fresh->get_Route(&route);
  EXPECT_EQ(route, 12);
  fresh->put_vx(77);
  fresh->get_vx(&vx);
  EXPECT_EQ(vx, 77);
  fresh->put_vx(0);
  fresh->put_GlobalListFile(Bstr("Mod:Load"));
  // The getter hands over a string that the caller owns and has to free with bstrFree.
  BSTR list = nullptr;
  fresh->get_GlobalListFile(&list);
  EXPECT_EQ(cp::wideToAnsi(bstrView(list)), "Mod:Load");
  bstrFree(list);
  // Error information for IVEKload only.
  EXPECT_EQ(fresh->InterfaceSupportsErrorInfo(IID_IVEKload), VEK_S_OK);
  EXPECT_EQ(fresh->InterfaceSupportsErrorInfo(IID_IJob), VEK_S_FALSE);
  EXPECT_EQ(fresh->InterfaceSupportsErrorInfo(IID__IVEKloadEvents), VEK_S_FALSE);
}

TEST_F(SessionRun, AVirtualContextThisProcessDidNotGiveIsReportedAndNotUsed) {
  int32_t key = 0;
  session->get_vx(&key);
  EXPECT_NE(key, 0);  // the key of the module's context
  // Handing the session its own key back is accepted, which the translated file name below
  // confirms.
  session->put_vx(key);
  session.add("Mod:A.tse");
  std::string seen;
  Recorder::get().onPhase = [&](CConv& converter, int n) {
    if (n == 1) seen = converter.fileName();
  };
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_EQ(seen, translated("Mod:A.tse"));
  // The run goes on despite the unknown number: it sends message 1032 with the number filled in,
  // still returns VEK_S_OK, and works in the context that VEKGetVirtContextHandle(nullptr) gives.
  session->put_vx(key + 1);  // a number no handle of this process has
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_TRUE(session.sink.saw(FormatMessageInt(1032, "@vx", key + 1), 1));
  EXPECT_EQ(session->VirtualContext, VEKGetVirtContextHandle(nullptr));
}

// Load is set before the first AddJob and Run between the two, so the first job should have only
// Load and the second both.
TEST_F(SessionRun, AJobCopiesItsPrototypesSwitchesOnce) {
  IJob* prototype = nullptr;
  ASSERT_EQ(session->CreateJobProfile(&prototype), VEK_S_OK);
  prototype->put_Load(1);
  IJob* first = nullptr;
  IJob* second = nullptr;
  ASSERT_EQ(session->AddJob(Bstr("Mod:A.tse"), prototype, &first), VEK_S_OK);
  prototype->put_Run(1);
  ASSERT_EQ(session->AddJob(Bstr("Mod:B.tse"), prototype, &second), VEK_S_OK);
  // Both start at the opposite of what the first job should answer.
  int32_t load = 0, run = 1;
  first->get_Load(&load);
  first->get_Run(&run);
  EXPECT_EQ(load, 1);
  EXPECT_EQ(run, 0);  // later changes of the prototype do not reach the job
  second->get_Run(&run);
  EXPECT_EQ(run, 1);
  EXPECT_NE(first, second);
  // AddJob gives the caller a reference to each job, which has to be released even though the
  // session has the job in its list.
  first->Release();
  second->Release();
  prototype->Release();
  EXPECT_EQ(session->ClearAll(), VEK_S_OK);
}

TEST_F(SessionRun, ProgressReachesOneAfterARunOfRecordingConverters) {
  session.add("Mod:A.tse");
  session.add("Mod:B.tse");
  session.add("Mod:C.txe");
  std::vector<float> atPhaseStart;
  Recorder::get().onPhase = [&](CConv& converter, int n) {
    // One of the three jobs is enough: it adds one value per phase, so the index into the vector
    // is the phase number. The cast relies on the fixture's rows making only recording converters.
    if (static_cast<RecordingConverter&>(converter).given() == "Mod:A.tse")
      atPhaseStart.push_back(converter.context()->Progress);
  };
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  float progress = 0;
  session->get_Progress(&progress);
  // The progress is a sum of float fractions, so it is compared within a tolerance and not
  // exactly.
  EXPECT_NEAR(progress, 1.0f, 1e-5);
  // Phase 1 starts after phase 0's weight of 1/31, phase 2 after 1/31 + 4/31.
  ASSERT_GE(atPhaseStart.size(), 3u);
  EXPECT_NEAR(atPhaseStart[1], 1.0f / 31, 1e-5);
  EXPECT_NEAR(atPhaseStart[2], 5.0f / 31, 1e-5);
}

// Four phases of weight 4 make 16 and the other fifteen make 15, together the 31 by which progress
// is divided. That covers nineteen phases, 0 to 18; phase 19 has no weight. Such small whole
// numbers are exact as floats, so the sum can be compared directly.
TEST(SessionWeights, FourForPhasesOneAndElevenToThirteen) {
  const auto weights = CClientContext::DefaultPhaseWeights();
  float sum = 0;
  for (int n = 0; n < kWeightedPhases; ++n) {
    EXPECT_EQ(weights[size_t(n)], (n == 1 || (n >= 11 && n <= 13)) ? 4.0f : 1.0f) << n;
    sum += weights[size_t(n)];
  }
  EXPECT_EQ(sum, 31.0f);
}

// ---- two sessions on two threads

TEST(SessionThreads, TwoSessionsRunAtOnceAndKeepTheirStateApart) {
  // Registered once before the threads start and taken back after both have ended, so neither
  // session does it for itself.
  VEKmsgRegProcClient("Host", 0, nullptr, 0, 0);
  RecordingRows rows;
  // Guards atPhaseFive, which both threads change and read.
  std::mutex lock;
  std::condition_variable changed;
  int atPhaseFive = 0;
  Recorder::get().onPhase = [&](CConv& converter, int n) {
    const std::string& name = static_cast<RecordingConverter&>(converter).given();
    const std::string tag = name.substr(0, 1);
    if (n == 3) {
      VEKmsgPut(("message of " + tag).c_str(), 1);
      // Each session has two files, so A counts 2 times 1 and B 2 times 2. The differing steps
      // would show up if the sessions shared their facts.
      converter.context()->facts().compiledImages += tag == "A" ? 1 : 2;
    }
    if (n == 5) {  // both runs wait here for each other, so they overlap
      // The first file of a session waits for a count of 2. Its second file runs on the same
      // thread and can't arrive meanwhile, so the other session has to supply it. Later arrivals
      // find the count reached and pass at once. The 30 seconds keep a failing run from hanging.
      std::unique_lock<std::mutex> g(lock);
      ++atPhaseFive;
      changed.notify_all();
      changed.wait_for(g, std::chrono::seconds(30), [&] { return atPhaseFive >= 2; });
    }
  };
  // Each thread writes only its own element, and the main thread reads them after the joins, so
  // the results need no lock.
  struct Result {
    std::vector<std::string> log, messages;
    uint32_t compiled = 0;
    bool overlapped = false;
  } results[2];
  // Creates the session, runs it and reads its results on one thread; the session is gone when the
  // thread ends.
  auto run = [&](int i) {
    Session session;
    session.quiet();
    const std::string tag = i == 0 ? "A" : "B";
    session.add(tag + "1.tse");
    session.add(tag + "2.tse");
    EXPECT_EQ(session->DoJobs(), VEK_S_OK);
    results[i].log = Recorder::get().log(&*session);
    for (const auto& e : session.sink.events)
      if (e.text.rfind("message of", 0) == 0) results[i].messages.push_back(e.text);
    results[i].compiled = session->facts().compiledImages;
    std::lock_guard<std::mutex> g(lock);
    results[i].overlapped = atPhaseFive >= 2;
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  EXPECT_EQ(results[0].log, phasesOf({"A1.tse", "A2.tse"}, 0, 19));
  EXPECT_EQ(results[1].log, phasesOf({"B1.tse", "B2.tse"}, 0, 19));
  EXPECT_EQ(results[0].messages, std::vector<std::string>(2, "message of A"));
  EXPECT_EQ(results[1].messages, std::vector<std::string>(2, "message of B"));
  EXPECT_EQ(results[0].compiled, 2u);
  EXPECT_EQ(results[1].compiled, 4u);
  EXPECT_TRUE(results[0].overlapped && results[1].overlapped);
  VEKmsgUnRegProcClient(0, 0);
}

}  // namespace

namespace {

// An output handler that notes what reaches it.
class NotingHandler : public COutputHandler {
 public:
  // The list is static because the session obtains the handler from the factory and the test never
  // holds it. It also outlives every handler, so a test has to clear it before use.
  static std::vector<std::string>& notes() {
    static std::vector<std::string> list;
    return list;
  }
  void SetFile(const std::string& name, CJobProfile* profile) override {
    // The sign tells whether a profile came with the name. An empty name leaves two blanks, as in
    // "file  -".
    notes().push_back("file " + name + (profile ? " +" : " -"));
  }
  void BeginWork() override { notes().push_back("begin"); }
  void EndWork() override { notes().push_back("end"); }
  void SetState(int n) override { notes().push_back("state " + std::to_string(n)); }
  void Show() override { notes().push_back("show"); }
  void Hide() override { notes().push_back("hide"); }
  void PutInfo(const std::string& text) override { notes().push_back("info " + text); }
  void PutError(const std::string& text, uint32_t attribute) override {
    notes().push_back("error " + text + " " + std::to_string(attribute));
  }
};

// Has the signature of an output handler factory, so the session creates this class in place of
// its usual handler.
COutputHandler* notingHandler(CClientContext&) { return new NotingHandler; }

TEST_F(SessionRun, TheAttachedHandlerSeesTheRunItsFilesAndItsWindow) {
  // The factory applies beyond this session, so the former one is kept and set again at the end.
  const OutputHandlerFactory before = SetOutputHandlerFactory(&notingHandler);
  NotingHandler::notes().clear();
  session->put_ShowErrorMessages(1);
  session->put_ShowProgressMessages(1);
  session.add("Mod:A.tse");
  Recorder::get().onPhase = [](CConv& converter, int n) {
    if (n == 2) converter.context()->PutInfo("working");
  };
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  auto& notes = NotingHandler::notes();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.front(), "begin");
  const auto find = [&](const std::string& note) { return std::find(notes.begin(), notes.end(), note); };
  EXPECT_NE(find("file  -"), notes.end());       // each phase is announced without a file
  EXPECT_NE(find("file A.tse +"), notes.end());  // the job's file under its profile
  EXPECT_NE(find("info working"), notes.end());
  // A note that is missing gives the end of the list, which is not before anything, so this also
  // proves that state 3003 was reported.
  EXPECT_LT(find("state 3003"), find("end"));
  // The closing message is the last thing the handler sees, and it arrives through PutError with
  // attribute 2 although the run succeeded.
  EXPECT_EQ(notes.back(), "error " + GetCatalogueMessage(1002) + " 2");
  notes.clear();
  // Changing the property acts on the existing handler at once, outside any run, and gives exactly
  // one note each time.
  session->put_VisibleWindow(VARIANT_FALSE);
  session->put_VisibleWindow(VARIANT_TRUE);
  EXPECT_EQ(notes, (std::vector<std::string>{"hide", "show"}));
  SetOutputHandlerFactory(before);
}

}  // namespace
