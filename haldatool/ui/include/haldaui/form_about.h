// HaldaTool's splash and about form: the start-up screen of the program's picture while the main
// window loads, and the about box with the program's title.
#pragma once

#include <memory>
#include <string>

class QWidget;

namespace vek::qt {
class CStartupScreen;
}

namespace vek::halda {

class FormAboutVTool {
 public:
  /// The picture the splash shows.
  static constexpr const char16_t* kSplashPicture = u"Prod:\\Images\\Halda Tool.bmp";

  FormAboutVTool();
  ~FormAboutVTool();

  /// The program title the splash and the about box show.
  std::string AppTitle;

  /// Shows the splash; nothing when the picture is missing.
  void ShowSplash();
  /// The main window is ready: the splash may close.
  void SplashCanClose();
  bool Visible() const;
  /// The about box over the owner (modal).
  void OpenAsAbout(QWidget* owner);
  /// Closes whatever is shown.
  void Unload();

 private:
  std::unique_ptr<qt::CStartupScreen> splash_;
};

}  // namespace vek::halda
