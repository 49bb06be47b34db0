// Where a load session's texts go: the information and error handler interfaces, their chaining
// bases, and the output handler a session attaches when it shows its messages.
#pragma once

#include <cstdint>
#include <string>

namespace vek::load {

class CJobProfile;
class CClientContext;

/// Progress texts, in slot order.
class IInfoHandler {
 public:
  virtual void PutInfo(const std::string& text) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;

 protected:
  ~IInfoHandler() = default;
};

/// Error texts and the state of the work, in slot order. The attribute's low four bits give the
/// category: 0 error, 1 warning, 2 information, 3 critical error.
class IErrorHandler {
 public:
  virtual ~IErrorHandler() = default;
  /// The current file's display name and the profile it runs under (may be null: the
  /// announcement before each phase and before the totals names no file).
  virtual void SetFile(const std::string& name, CJobProfile* profile) = 0;
  /// The current context line, the line of a source being read, say.
  virtual void SetLine(const std::string& text) = 0;
  virtual void BeginWork() = 0;
  virtual void EndWork() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  /// The state text, as a catalogue message number.
  virtual void SetState(int messageNumber) = 0;
  /// A question (message-box type bits and answers of vekglib/message_box.h): the pressed button.
  virtual int AskUser(const std::string& text, const std::string& caption, uint32_t type) = 0;
  /// Two operations every handler only passes on.
  virtual void PassOn(uint32_t first, uint32_t second) = 0;
  virtual void PassOn() = 0;
  virtual void PutError(const std::string& text, uint32_t attribute) = 0;
};

/// Passes every operation to the attached information handler; without one does nothing.
class CInfoHandlerChain : public IInfoHandler {
 public:
  void PutInfo(const std::string& text) override;
  void Show() override;
  void Hide() override;

  IInfoHandler* infoHandler() const { return info_; }

 protected:
  ~CInfoHandlerChain() = default;
  IInfoHandler* info_ = nullptr;
};

/// Passes every operation to the attached error handler; without one does nothing, except that
/// AskUser then asks the message-box provider (no owner window) and answers what it answers.
class CErrorHandlerChain : public IErrorHandler {
 public:
  void SetFile(const std::string& name, CJobProfile* profile) override;
  void SetLine(const std::string& text) override;
  void BeginWork() override;
  void EndWork() override;
  void Show() override;
  void Hide() override;
  void SetState(int messageNumber) override;
  int AskUser(const std::string& text, const std::string& caption, uint32_t type) override;
  void PassOn(uint32_t first, uint32_t second) override;
  void PassOn() override;
  void PutError(const std::string& text, uint32_t attribute) override;

  IErrorHandler* errorHandler() const { return error_; }

 protected:
  IErrorHandler* error_ = nullptr;
};

/// A handler of both kinds, as a session attaches it: errors and, through its information part,
/// progress in one place.
class COutputHandler : public CErrorHandlerChain, public CInfoHandlerChain {
 public:
  IInfoHandler* infoPart() { return this; }
  void Show() override {}
  void Hide() override {}
};

/// The plain output handler: information texts (PutInfo, and PutError of category 2) on
/// standard output, the others on standard error, one line each.
class CPlainOutputHandler : public COutputHandler {
 public:
  void PutInfo(const std::string& text) override;
  void PutError(const std::string& text, uint32_t attribute) override;
};

/// Makes the output handler of a session (owned by the caller).
using OutputHandlerFactory = COutputHandler* (*)(CClientContext& session);
/// Installs the factory of the output handlers (null: the plain one); returns the one before.
OutputHandlerFactory SetOutputHandlerFactory(OutputHandlerFactory factory);
COutputHandler* CreateOutputHandler(CClientContext& session);

}  // namespace vek::load
