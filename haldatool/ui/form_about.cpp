// HaldaTool's splash and about form on the start-up screen and about box of the library.
#include "haldaui/form_about.h"

#include "haldaui/qt_text.h"
#include "toolcommon/qt_general.h"
#include "vekglib/pictures.h"
#include "vekglib/qt/startup_screen.h"

namespace vek::halda {

// Shows the splash screen and the about box. ShowSplash creates the screen, which splash_ owns
// until SplashCanClose, Unload or the destructor drops it; the about box keeps no state here.
FormAboutVTool::FormAboutVTool() = default;

FormAboutVTool::~FormAboutVTool() { Unload(); }

void FormAboutVTool::ShowSplash() {
  if (splash_) return;
  auto* picture = new CEmbeddedPicture;
  if (!pictures::loadPicture(kSplashPicture, *picture)) {
    // No screen exists yet to own the picture, so it is freed here.
    delete picture;
    return;
  }
  auto screen =
      std::make_unique<qt::CStartupScreen>(picture, nullptr, qt::kScreenOwnsPicture | qt::kScreenNoMessage, AppTitle);
  // A failed screen is not kept, so a later ShowSplash can try again.
  if (screen->failed()) return;
  splash_ = std::move(screen);
}

void FormAboutVTool::SplashCanClose() { splash_.reset(); }

bool FormAboutVTool::Visible() const { return splash_ && !splash_->closed() && splash_->window(); }

void FormAboutVTool::OpenAsAbout(QWidget* owner) {
  toolcommon::GenSub1::ShowAboutBox(owner, toolcommon::fromAnsi(AppTitle), toolcommon::fromAnsi(AppTitle), 0);
}

void FormAboutVTool::Unload() { splash_.reset(); }

}  // namespace vek::halda
