// What the default handler and its output window know of each other: the text area the handler
// writes, the window it drives, and the handler as the window calls it back. No Qt here: the
// window lives in the component's Qt part, which is loaded only where a Qt application runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vek::load {

/// The four character formats of the output window.
enum class OutputStyle : int { InfoMsg = 0, ErrMsg = 1, FileName = 2, ErrLine = 3 };

/// The rich-text area as the handler writes it. Positions count characters as the area counts
/// them; a line end is one.
class IOutputText {
 public:
  virtual size_t textLength() const = 0;
  /// Replaces the text from `position` to the end by `text` in `style`, with redrawing off
  /// during the change.
  virtual void replaceFrom(size_t position, const std::string& text, OutputStyle style) = 0;

 protected:
  ~IOutputText() = default;
};

/// The handler as its window calls it back, on the session's thread.
class IOutputWindowOwner {
 public:
  /// Between BeginWork and EndWork.
  virtual bool isBusy() const = 0;
  /// The Cancel command: cancels the session when busy.
  virtual void cancelCommand() = 0;
  /// The window is being destroyed (closed by the user): the handler forgets it and gives up
  /// the session reference it held for it. The handler may be gone when this returns.
  virtual void windowDestroyed() = 0;

 protected:
  virtual ~IOutputWindowOwner() = default;
};

/// The output window (`CErrorOutputForm`).
class IOutputWindow : public IOutputText {
 public:
  virtual ~IOutputWindow() = default;
  virtual void setTitle(const std::string& title) = 0;
  /// Animation, caret and the Cancel command follow the busy state.
  virtual void setBusy(bool busy) = 0;
  virtual void showWindow() = 0;
  virtual void hideWindow() = 0;
  /// The window's endpoint, the owner of the handler's message boxes (0: none).
  virtual uint32_t endpoint() const = 0;
};

/// Makes an output window for `owner` (hidden; null when this process cannot show one).
using OutputWindowMaker = IOutputWindow* (*)(IOutputWindowOwner& owner);

/// The name of the Qt part's maker, an extern "C" OutputWindowMaker.
inline constexpr const char* kOutputWindowMakerSymbol = "VEKloadCreateOutputWindow";

}  // namespace vek::load
