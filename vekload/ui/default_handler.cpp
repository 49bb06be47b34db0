// The default handler: the file-line, context-line and progress-line rules of the output window,
// the window's session reference, and the console form where no window can be shown.
#include "vekload/ui/default_handler.h"

#include <cstdio>
#include <cstdlib>

#include "catalogue.h"
#include "client_context.h"
#include "platform/dynamic_library.h"
#include "platform/module_file.h"
#include "vekglib/com.h"
#include "vekglib/loops.h"
#include "vekglib/message_box.h"
#include "vekglib/virtual_drives.h"
#include "vekload_interfaces.h"

namespace vek::load {
namespace {

// The Qt part's window, where this process runs a Qt application; it is loaded only then, so a
// headless host never loads Qt.
IOutputWindow* qtWindow(IOutputWindowOwner& owner) {
  static OutputWindowMaker maker = nullptr;
  static bool unusable = false;
  if (!maker) {
    auto** app = static_cast<void**>(platform::loadedLibrarySymbol("libQt6Core.so.6", "_ZN16QCoreApplication4selfE"));
    if (unusable || !app || !*app) return nullptr;
    const std::string self = platform::moduleFileOf(reinterpret_cast<const void*>(&qtWindow));
    const std::string part = self.substr(0, self.rfind('/') + 1) + "libVEKloadQt.so";
    platform::LibraryError error{};
    std::string detail;
    // The part stays loaded: its windows may outlive any one handler.
    void* library = platform::loadLibrary(part, error, detail);
    if (library)
      maker = reinterpret_cast<OutputWindowMaker>(platform::librarySymbol(library, kOutputWindowMakerSymbol));
    if (!maker) {
      unusable = true;
      return nullptr;
    }
  }
  return maker(owner);
}

OutputWindowMaker g_maker = nullptr;

void printLine(FILE* to, const std::string& text) {
  std::fprintf(to, "%s\n", text.c_str());
  std::fflush(to);
}

}  // namespace

OutputWindowMaker SetOutputWindowMaker(OutputWindowMaker maker) {
  OutputWindowMaker before = g_maker;
  g_maker = maker;
  return before;
}

CDefaultHandler::CDefaultHandler(CClientContext& session) : session_(session) {}

CDefaultHandler::~CDefaultHandler() {
  // The window goes with the handler. A shown window's reference is not given back here: the
  // handler ends with its session, which no shown window would let end.
  visible_ = false;
  window_.reset();
}

std::string CDefaultHandler::Title() const {
  const char* domain = VEKGetDomainDescription(0, 0);
  std::string title = std::string(domain ? domain : "") + " - VEKload ";
  if (state_) title += GetCatalogueMessage(uint32_t(state_));
  return title;
}

uint16_t CDefaultHandler::QuestionLanguage() {
  const std::string text = GetCatalogueMessage(11);
  const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const long language = std::strtol(hex ? text.c_str() + 2 : text.c_str(), nullptr, hex ? 16 : 10);
  return language > 0 && language <= 0xFFFF ? uint16_t(language) : uint16_t(1033);
}

void CDefaultHandler::SetFile(const std::string& name, CJobProfile* profile) {
  file_ = name;
  profile_ = profile;
  lineShown_.clear();
}

void CDefaultHandler::SetLine(const std::string& text) { line_ = text; }

void CDefaultHandler::BeginWork() {
  busy_ = true;
  if (!window_) return;
  window_->setBusy(true);
  VEKlibDoMsgQueue();
}

void CDefaultHandler::EndWork() {
  busy_ = false;
  if (!window_) return;
  window_->setBusy(false);
  VEKlibDoMsgQueue();
}

void CDefaultHandler::Show() {
  if (!window_ || visible_) return;
  window_->showWindow();
  addSessionReference();
  visible_ = true;
}

void CDefaultHandler::Hide() {
  if (!window_ || !visible_) return;
  window_->hideWindow();
  visible_ = false;
  releaseSessionReference();
}

void CDefaultHandler::SetState(int messageNumber) {
  state_ = messageNumber & 0xFFFF;
  if (window_) window_->setTitle(Title());
}

int CDefaultHandler::AskUser(const std::string& text, const std::string& caption, uint32_t type) {
  MessageBoxRequest request{text, caption, type, window_ ? window_->endpoint() : 0};
  request.language = QuestionLanguage();
  return showMessageBox(request);
}

void CDefaultHandler::PutError(const std::string& text, uint32_t attribute) {
  const bool info = (attribute & 0xF) == 2;
  if (!openWindow()) {
    if (file_ != fileShown_) {
      fileShown_ = file_;
      if (!file_.empty()) printLine(stdout, file_ + ":");
    }
    if (line_ != lineShown_) {
      lineShown_ = line_;
      if (!line_.empty()) printLine(stderr, line_);
    }
    printLine(info ? stdout : stderr, text);
    return;
  }
  if (file_ != fileShown_) writeFileLine();
  if (line_ != lineShown_) writeContextLine();
  writeText(text, info ? OutputStyle::InfoMsg : OutputStyle::ErrMsg, true);
  if (window_ && busy_) window_->setBusy(true);
}

void CDefaultHandler::PutInfo(const std::string& text) {
  if (!openWindow()) {
    if (file_ != fileShown_) {
      fileShown_ = file_;
      if (!file_.empty()) printLine(stdout, file_ + ":");
    }
    printLine(stdout, text);
    return;
  }
  if (file_ != fileShown_) writeFileLine();
  writeText(text, OutputStyle::InfoMsg, false);
}

bool CDefaultHandler::openWindow() {
  if (window_) return true;
  IOutputWindow* made = g_maker ? g_maker(*this) : qtWindow(*this);
  if (!made) return false;
  window_.reset(made);
  committedEnd_ = fileLineStart_ = 0;
  fileShown_.clear();
  lineShown_.clear();
  window_->setTitle(Title());
  window_->setBusy(busy_);
  if (session_.VisibleWindow) {
    window_->showWindow();
    addSessionReference();
    visible_ = true;
  }
  VEKlibDoMsgQueue();
  return window_ != nullptr;
}

void CDefaultHandler::writeFileLine() {
  fileShown_ = file_;
  // A file announced without output is replaced by the next file line.
  window_->replaceFrom(fileLineStart_, file_.empty() ? std::string() : file_ + ":\n", OutputStyle::FileName);
  committedEnd_ = window_->textLength();
}

void CDefaultHandler::writeContextLine() {
  lineShown_ = line_;
  window_->replaceFrom(committedEnd_, line_ + "\n", OutputStyle::ErrLine);
  committedEnd_ = fileLineStart_ = window_->textLength();
}

void CDefaultHandler::writeText(const std::string& text, OutputStyle style, bool commit) {
  window_->replaceFrom(committedEnd_, text + "\n", style);
  if (commit) committedEnd_ = fileLineStart_ = window_->textLength();
}

void CDefaultHandler::cancelCommand() {
  if (busy_) session_.CancelSession();
}

void CDefaultHandler::windowDestroyed() {
  // The window deletes itself; the handler only forgets it.
  (void)window_.release();
  committedEnd_ = fileLineStart_ = 0;
  fileShown_.clear();
  lineShown_.clear();
  if (visible_) {
    visible_ = false;
    releaseSessionReference();  // last: the session, and this handler with it, may go here
  }
}

// The reference goes through the session's own interface: the object has several IUnknown bases.
void CDefaultHandler::addSessionReference() {
  if (auto* session = dynamic_cast<IVEKload*>(&session_)) session->AddRef();
}

void CDefaultHandler::releaseSessionReference() {
  if (auto* session = dynamic_cast<IVEKload*>(&session_)) session->Release();
}

COutputHandler* CreateDefaultHandler(CClientContext& session) { return new CDefaultHandler(session); }

void InstallDefaultHandler() { SetOutputHandlerFactory(&CreateDefaultHandler); }

}  // namespace vek::load
