// The start-up screen: a picture window with the body text and progress lines, and, in its about
// mode, the about box's picture form with an OK button.
#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

#include "vekglib/export.h"
#include "vekglib/pictures.h"

namespace vek::qt {

/// Screen flags.
enum : uint32_t {
  kScreenTopMost = 0x1,
  kScreenNoBodyText = 0x2,
  kScreenNoBorder = 0x4,
  kScreenLayoutVariant = 0x8,
  kScreenOwnsPicture = 0x1000,
  kScreenAboutMode = 0x2000,
  kScreenNoMessage = 0x80000000u,
};

class CStartupScreen;

/// The screen's window. Its class name is the screen's; the object name "CStartupScreen".
class VEK_CXX_API StartupScreenWindow : public QWidget {
 public:
  explicit StartupScreenWindow(CStartupScreen& screen, QWidget* parent);

  /// Where message line `i` (0 the first, drawn lowest) and body line `i` are drawn.
  QRect messageLineRect(int i) const;
  QRect bodyLineRect(int i) const;
  /// The text area after the body lines took their place.
  QRect textArea(bool afterBody) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CStartupScreen& screen_;
};

/// The screen object. Its window may go (closed by the user) while the object stays until it is
/// removed.
class VEK_CXX_API CStartupScreen {
 public:
  /// Creates the screen with its window; `failed()` when the picture has no data (the caller
  /// deletes it then). With kScreenOwnsPicture the screen frees `picture` when it is deleted.
  CStartupScreen(CEmbeddedPicture* picture, QWidget* parent, uint32_t flags, const std::string& title);
  ~CStartupScreen();

  bool failed() const { return failed_; }
  bool closed() const { return closed_; }
  /// The window while it is open, else null.
  StartupScreenWindow* window() const { return window_; }
  QAbstractButton* okButton() const;

  void setMessage(const std::u16string& text);
  void forceUpdate();
  /// Destroys the window and marks the screen closed (Enter, Escape, OK).
  void closeByUser();
  /// Closes the window as the window system does (not marked).
  void requestClose();

  uint32_t flags() const { return flags_; }
  const QStringList& bodyLines() const { return bodyLines_; }
  const QStringList& messageLines() const { return messageLines_; }
  const CEmbeddedPicture& picture() const { return *picture_; }

  /// How many close requests the screens of this process have posted.
  static int closeRequestsPosted();

 private:
  friend class StartupScreenWindow;
  void place();
  void breakBody();
  void createOkButton();
  void windowGone();

  std::string title_;
  std::string bodyText_;
  QStringList bodyLines_;
  QStringList messageLines_;
  bool topMost_ = false;
  bool ownsPicture_ = false;
  bool bodyShown_ = true;
  bool aboutMode_ = false;
  bool layoutVariant_ = false;
  bool failed_ = false;
  CEmbeddedPicture* picture_ = nullptr;
  QAbstractButton* ok_ = nullptr;
  bool dragging_ = false;
  QPoint grab_;
  bool closed_ = false;
  uint32_t flags_ = 0;
  int frame_ = 0;
  StartupScreenWindow* window_ = nullptr;
};

/// Creates a screen for a file picture, as VEKlibScreenFromFile does, taking the path in the
/// library's form (virtual drives allowed).
VEK_CXX_API CStartupScreen* screenFromFile(const std::string& path, QWidget* parent, uint32_t flags, int32_t* error,
                                           const char* title);
VEK_CXX_API CStartupScreen* screenFromPicture(CEmbeddedPicture* picture, QWidget* parent, uint32_t flags,
                                              int32_t* error, const char* title);

}  // namespace vek::qt

extern "C" {
/// The parent window handle is a QWidget*; the screen handle is the address of the screen.
VEK_API void* VEKlibScreenFromFile(const char* path, void* parent, uint32_t flags, int32_t* error, const char* title);
VEK_API void* VEKlibScreenFromFileW(const char16_t* path, void* parent, uint32_t flags, int32_t* error,
                                    const char16_t* title);
VEK_API void* VEKlibScreenFromEmbeddedPict(vek::CEmbeddedPicture* picture, void* parent, uint32_t flags, int32_t* error,
                                           const char* title);
VEK_API void VEKlibSetScreenMsgW(void* screen, const char16_t* text);
VEK_API void VEKlibSetScreenMsgA(void* screen, const char* text);
VEK_API void VEKlibForceScreenUpdate(void* screen);
VEK_API int32_t VEKlibIsScreenClosed(void* screen);
VEK_API void VEKlibRemoveScreen(void* screen);
}
