// What the load session's tests share: a module folder of a project, recording converters behind
// the factory's rows, a session made in this process and a sink of its events.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "converter.h"
#include "platform/filesystem.h"
#include "session.h"
#include "vekglib/bstr.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/virtual_drives.h"
#include "vekload_module.h"

namespace vek::load::testing {

inline std::string testRoot() { return std::getenv("VEK_TEST_ROOT"); }

inline void writeFile(const std::string& path, const std::string& text) {
  platform::makeDirectories(path.substr(0, path.rfind('/')), 0700);
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A BSTR as a host passes it.
class Bstr {
 public:
  explicit Bstr(const std::string& text) : value_(bstrAlloc(cp::ansiToWide(text))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { bstrFree(value_); }
  operator BSTR() const { return value_; }

 private:
  BSTR value_;
};

/// What the recording converters saw, per session context: "file:phase" in order.
class Recorder {
 public:
  static Recorder& get() {
    static Recorder recorder;
    return recorder;
  }
  void note(CClientContext* context, const std::string& entry) {
    std::lock_guard<std::mutex> g(lock_);
    log_[context].push_back(entry);
  }
  std::vector<std::string> log(CClientContext* context) {
    std::lock_guard<std::mutex> g(lock_);
    return log_[context];
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    log_.clear();
  }
  /// Called in every RunPhase of a recording converter (file name as given, phase), on the
  /// thread of its session.
  std::function<void(CConv& converter, int n)> onPhase;

 private:
  std::mutex lock_;
  std::map<CClientContext*, std::vector<std::string>> log_;
};

/// A converter that notes each phase it runs.
class RecordingConverter : public CBinConv {
 public:
  RecordingConverter(const std::string& given, std::string path) : CBinConv(std::move(path)), given_(given) {
    ++alive();
  }
  ~RecordingConverter() override { --alive(); }
  /// How many exist now.
  static std::atomic<int>& alive() {
    static std::atomic<int> count{0};
    return count;
  }
  bool RunPhase(int n) override {
    Recorder::get().note(context(), given_ + ":" + std::to_string(n));
    if (Recorder::get().onPhase) Recorder::get().onPhase(*this, n);
    return false;
  }
  const std::string& given() const { return given_; }

 private:
  std::string given_;
};

inline std::unique_ptr<CConv> recording(const std::string& fileName, const std::string& path, CClientContext*) {
  return std::make_unique<RecordingConverter>(fileName, path);
}

/// Puts recording converters into every row but the module file's; puts the rows back after.
class RecordingRows {
 public:
  RecordingRows() {
    for (ConverterRow row : kRows) saved_.push_back(SetConverterCreator(row, &recording));
    Recorder::get().clear();
    Recorder::get().onPhase = nullptr;
  }
  ~RecordingRows() {
    for (size_t i = 0; i < std::size(kRows); ++i) SetConverterCreator(kRows[i], saved_[i]);
    Recorder::get().onPhase = nullptr;
  }

 private:
  static constexpr ConverterRow kRows[] = {ConverterRow::CodeFile, ConverterRow::TaskSource,
                                           ConverterRow::BlockDataPackage, ConverterRow::VariableDataPackage,
                                           ConverterRow::Text};
  std::vector<ConverterCreator> saved_;
};

/// The events of a session, as texts with their attribute (-1 for ProgressInfo).
class EventSink : public component::ComObject<component::Held, _IVEKloadEvents> {
 public:
  EventSink() : ComObject(IID__IVEKloadEvents) {}
  struct Event {
    std::string text;
    int32_t attribute;  ///< -1 for ProgressInfo
  };
  HRESULT ProgressInfo(BSTR info) override {
    events.push_back({cp::wideToAnsi(bstrView(info)), -1});
    if (onProgress) onProgress(events.back().text);
    return VEK_S_OK;
  }
  HRESULT ErrorMessage(BSTR message, int32_t attribute) override {
    events.push_back({cp::wideToAnsi(bstrView(message)), attribute});
    if (onError) onError(events.back().text);
    return VEK_S_OK;
  }
  bool saw(const std::string& text, int32_t attribute) const {
    for (const Event& e : events)
      if (e.text == text && e.attribute == attribute) return true;
    return false;
  }
  bool sawPart(const std::string& part) const {
    for (const Event& e : events)
      if (e.text.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<Event> events;
  std::function<void(const std::string&)> onProgress, onError;
};

/// A session made in this process (the component's own classes), with its events advised.
class Session {
 public:
  Session() {
    void* made = nullptr;
    EXPECT_EQ(component::createObject<CVEKload>(module(), nullptr, IID_IVEKload, &made), VEK_S_OK);
    session_ = static_cast<CVEKload*>(static_cast<IVEKload*>(made));
    // The recording converters compile nothing: their phase walk runs without the load checks.
    session_->SetPhaseChecks(false);
    component::IConnectionPointContainer* container = nullptr;
    session_->QueryInterface(component::IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    container->FindConnectionPoint(IID__IVEKloadEvents, &point_);
    container->Release();
    point_->Advise(&sink, &cookie_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    point_->Unadvise(cookie_);
    point_->Release();
    EXPECT_EQ(session_->Release(), 0u);
  }
  CVEKload* operator->() const { return session_; }
  CVEKload& operator*() const { return *session_; }
  /// Adds a job for `file`, with `prototype` (may be null).
  void add(const std::string& file, IJob* prototype = nullptr) {
    IJob* job = nullptr;
    ASSERT_EQ(session_->AddJob(Bstr(file), prototype, &job), VEK_S_OK);
    job->Release();
  }
  /// No window, no console: the texts reach only the events and the global files.
  void quiet() {
    session_->put_ShowErrorMessages(0);
    session_->put_ShowProgressMessages(0);
  }
  EventSink sink;

 private:
  CVEKload* session_ = nullptr;
  component::IConnectionPoint* point_ = nullptr;
  uint32_t cookie_ = 0;
};

/// A project "Plant" with the module folder "AHU1", and a context of its module domain. The test
/// program is a message client, as every host is.
class ModuleFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { VEKmsgRegProcClient("Host", 0, nullptr, 0, 0); }
  static void TearDownTestSuite() { VEKmsgUnRegProcClient(0, 0); }
  void SetUp() override {
    project_ = testRoot() + "/Plant";
    module_ = project_ + "/AHU1";
    writeFile(project_ + "/Modules.Dir", "");
    platform::makeDirectories(module_, 0700);
    ASSERT_EQ(VEKSetVirtContextDomain(2, module_.c_str(), &context_, 0, nullptr), -1);
  }
  void TearDown() override { VEKReleaseVirtContextDomain(context_); }
  std::string inModule(const std::string& name) const { return module_ + "/" + name; }
  /// The path as the session's context translates it.
  std::string translated(const std::string& path) const {
    int32_t error = 0;
    return VEKTransContextVirtDrive(context_, path.c_str(), 0, &error);
  }
  std::string project_, module_;
  VEKVirtContext context_ = nullptr;
};

}  // namespace vek::load::testing
