// The chaining bases of the handlers and the plain output handler.
#include "handlers.h"

#include <cstdio>

#include "vekglib/message_box.h"

namespace vek::load {

// The pointer is tested on every call, so a derived class may attach or detach the handler between
// calls; with none attached the text is dropped.
void CInfoHandlerChain::PutInfo(const std::string& text) {
  if (info_) info_->PutInfo(text);
}
void CInfoHandlerChain::Show() {
  if (info_) info_->Show();
}
void CInfoHandlerChain::Hide() {
  if (info_) info_->Hide();
}

// The profile is handed on as received, null included, so the attached handler must cope with a
// call that names no profile.
void CErrorHandlerChain::SetFile(const std::string& name, CJobProfile* profile) {
  if (error_) error_->SetFile(name, profile);
}
void CErrorHandlerChain::SetLine(const std::string& text) {
  if (error_) error_->SetLine(text);
}
void CErrorHandlerChain::BeginWork() {
  if (error_) error_->BeginWork();
}
void CErrorHandlerChain::EndWork() {
  if (error_) error_->EndWork();
}
void CErrorHandlerChain::Show() {
  if (error_) error_->Show();
}
void CErrorHandlerChain::Hide() {
  if (error_) error_->Hide();
}
void CErrorHandlerChain::SetState(int messageNumber) {
  if (error_) error_->SetState(messageNumber);
}
// The one chain operation with a result, so it must produce an answer even when no handler is
// attached.
int CErrorHandlerChain::AskUser(const std::string& text, const std::string& caption, uint32_t type) {
  if (error_) return error_->AskUser(text, caption, type);
  return showMessageBox(text, caption, type);
}
void CErrorHandlerChain::PassOn(uint32_t first, uint32_t second) {
  if (error_) error_->PassOn(first, second);
}
void CErrorHandlerChain::PassOn() {
  if (error_) error_->PassOn();
}
void CErrorHandlerChain::PutError(const std::string& text, uint32_t attribute) {
  if (error_) error_->PutError(text, attribute);
}

void CPlainOutputHandler::PutInfo(const std::string& text) {
  std::fprintf(stdout, "%s\n", text.c_str());
  // Flushed per line so that progress shows at once even when standard output is buffered, as it
  // is into a pipe.
  std::fflush(stdout);
}

// Replaces the chaining version without calling it, so a handler attached in error_ does not
// receive these texts.
void CPlainOutputHandler::PutError(const std::string& text, uint32_t attribute) {
  // Only the low four bits choose the stream: 0x12 gives 2 and goes to stdout, 0x11 gives 1 and
  // goes to stderr.
  FILE* to = (attribute & 0xF) == 2 ? stdout : stderr;
  std::fprintf(to, "%s\n", text.c_str());
  std::fflush(to);
}

namespace {

COutputHandler* plainHandler(CClientContext&) { return new CPlainOutputHandler; }
// Starts as the plain factory and is never set to null, which lets CreateOutputHandler call it
// without a test.
OutputHandlerFactory g_factory = &plainHandler;

}  // namespace

// The returned factory lets a caller put the former one back later.
OutputHandlerFactory SetOutputHandlerFactory(OutputHandlerFactory factory) {
  OutputHandlerFactory before = g_factory;
  g_factory = factory ? factory : &plainHandler;
  return before;
}

COutputHandler* CreateOutputHandler(CClientContext& session) { return g_factory(session); }

}  // namespace vek::load
