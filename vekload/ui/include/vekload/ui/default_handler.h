// The default handler of a load session: the session's errors and progress in an output window
// of its own, or, in a process without a Qt application, on standard output and standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "handlers.h"
#include "vekload/ui/output_window.h"

namespace vek::load {

class CClientContext;

class CDefaultHandler : public COutputHandler, private IOutputWindowOwner {
 public:
  explicit CDefaultHandler(CClientContext& session);
  ~CDefaultHandler() override;
  CDefaultHandler(const CDefaultHandler&) = delete;
  CDefaultHandler& operator=(const CDefaultHandler&) = delete;

  // IErrorHandler
  void SetFile(const std::string& name, CJobProfile* profile) override;
  void SetLine(const std::string& text) override;
  void BeginWork() override;
  void EndWork() override;
  void Show() override;
  void Hide() override;
  void SetState(int messageNumber) override;
  int AskUser(const std::string& text, const std::string& caption, uint32_t type) override;
  void PutError(const std::string& text, uint32_t attribute) override;
  // IInfoHandler
  void PutInfo(const std::string& text) override;

  const std::string& currentFile() const { return file_; }
  CJobProfile* currentProfile() const { return profile_; }
  const std::string& fileShownLast() const { return fileShown_; }
  const std::string& contextLine() const { return line_; }
  const std::string& contextShownLast() const { return lineShown_; }
  int state() const { return state_; }
  bool busy() const { return busy_; }
  /// The window, when one is open.
  IOutputWindow* window() const { return window_.get(); }
  /// The window is shown and holds a reference on the session.
  bool visible() const { return visible_; }
  /// The character position after the last committed output, and where the last file line began.
  size_t committedEnd() const { return committedEnd_; }
  size_t fileLineStart() const { return fileLineStart_; }
  /// The title: the module domain's description, " - VEKload " and the state text.
  std::string Title() const;

  /// The language of the handler's questions: catalogue message 11 read as a number (decimal,
  /// or hexadecimal after "0x"); 1033 when that is not above 0.
  static uint16_t QuestionLanguage();

 private:
  bool isBusy() const override { return busy_; }
  void cancelCommand() override;
  void windowDestroyed() override;

  /// Opens the window when there is none; false where no window can be shown here.
  bool openWindow();
  void writeFileLine();
  void writeContextLine();
  void writeText(const std::string& text, OutputStyle style, bool commit);
  void addSessionReference();
  void releaseSessionReference();

  CClientContext& session_;
  std::string file_;
  CJobProfile* profile_ = nullptr;
  std::string fileShown_;
  std::string line_;
  std::string lineShown_;
  std::unique_ptr<IOutputWindow> window_;
  int state_ = 0;
  bool busy_ = false;
  bool visible_ = false;
  size_t committedEnd_ = 0;
  size_t fileLineStart_ = 0;
};

/// Installs the maker of the output windows (null: the Qt part's, where a Qt application runs);
/// returns the one before.
OutputWindowMaker SetOutputWindowMaker(OutputWindowMaker maker);

/// The session's output handler: a default handler.
COutputHandler* CreateDefaultHandler(CClientContext& session);
/// Makes the default handler the output handler of every session of this process.
void InstallDefaultHandler();

}  // namespace vek::load
