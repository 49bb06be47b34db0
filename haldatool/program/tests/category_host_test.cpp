// What the configuration categories ask of HaldaTool in the program's own process: the picture
// selection over the main window, the tool's mode and its inputs and outputs; the stand-in
// comes back when the program ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <cstdlib>
#include <fstream>

#include "haldacore/tes_tool.h"
#include "haldamodel/category_host.h"
#include "haldamodel/io_set.h"
#include "haldaprogram/form_main.h"
#include "haldaprogram/halda_program.h"
#include "haldaprogram/program_dialogs.h"

using namespace vek::halda;

namespace {

// Runs a whole HaldaProgram over a copy of the demo document and checks what the global
// CategoryHost() answers while the program lives and after it has ended. The dialogs are answered
// by a runner that each test installs where it needs one. That runner is shared by the process and
// refers to locals of the test, so the teardown removes it.
class ProgramCategories : public ::testing::Test {
 protected:
  void SetUp() override {
    // One application serves the whole process. Its argc and argv are static because Qt keeps
    // referring to them.
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "haldatool_program_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    const char* root = std::getenv("VEK_TEST_ROOT");
    const std::string document = (root ? std::string(root) : ::testing::TempDir()) + "/Office.rtc";
    std::ifstream in(VEK_HALDA_DEMO_DOCUMENT, std::ios::binary);
    // The temporary stream closes at the end of this statement, so the copy is complete before the
    // program opens it.
    std::ofstream(document, std::ios::binary) << in.rdbuf();
    program = std::make_unique<HaldaProgram>("\"" + document + "\"");
    // Reports success without starting another program.
    program->StartProgram = [](const std::u16string&, const std::u16string&) { return true; };
    ASSERT_TRUE(program->Window().Load());
  }
  void TearDown() override {
    program.reset();
    SetDialogRunner(nullptr);
  }
  std::unique_ptr<HaldaProgram> program;
};

TEST_F(ProgramCategories, ThePictureSelectionOpensOverTheMainWindowOnThePath) {
  const struct {
    int answer;
    const char* typed;
    bool chosen;
    const char* path;
  } cases[] = {
      {QDialog::Accepted, "Prod:\\Pictures\\Room.bmp", true, "Prod:\\Pictures\\Room.bmp"},
      {QDialog::Rejected, "Prod:\\Pictures\\Room.bmp", false, "Prod:\\Pictures\\Office.bmp"},
  };
  for (const auto& c : cases) {
    std::string shownPath;
    QWidget* owner = nullptr;
    int shown = 0;
    SetDialogRunner([&](QDialog& d) {
      ++shown;
      EXPECT_EQ(d.objectName(), "FormSelPic");
      owner = d.parentWidget();
      if (auto* form = dynamic_cast<FormSelPic*>(&d)) {
        shownPath = form->PicPath();
        // Typed in both cases, so in the rejected one only the dialog's answer can keep the old
        // path.
        form->SetPicPath(c.typed);
      }
      return c.answer;
    });
    std::string path = "Prod:\\Pictures\\Office.bmp";
    EXPECT_EQ(CategoryHost().SelectPicture(path), c.chosen) << c.answer;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shownPath, "Prod:\\Pictures\\Office.bmp");
    EXPECT_EQ(owner, &program->Window());
    EXPECT_EQ(path, c.path);
  }
}

TEST_F(ProgramCategories, TheModeAndTheInputsAndOutputsAreTheTools) {
  EXPECT_EQ(CategoryHost().IsVEKMode(), program->Tool().GetModuleMode());
  // The mode is switched both ways on the living program, so a host that had copied it at the
  // start would fail.
  program->Tool().SetModuleMode(true);
  EXPECT_TRUE(CategoryHost().IsVEKMode());
  program->Tool().SetModuleMode(false);
  EXPECT_FALSE(CategoryHost().IsVEKMode());
  ASSERT_NE(program->Tool().GetIoSet(), nullptr);
  // The cast brings the tool's pointer to IoSet first, so that both sides compare the address of
  // the same object part.
  EXPECT_EQ(static_cast<const void*>(CategoryHost().GetIoSet().get()),
            static_cast<const void*>(dynamic_cast<IoSet*>(program->Tool().GetIoSet().get())));
  EXPECT_NE(CategoryHost().GetIoSet(), nullptr);
}

TEST_F(ProgramCategories, TheStandInComesBackWhenTheProgramEnds) {
  program.reset();
  int shown = 0;
  // Would accept and count any dialog; the count of 0 below shows that none was run.
  SetDialogRunner([&](QDialog&) { return ++shown, int(QDialog::Accepted); });
  std::string path = "x.bmp";
  EXPECT_FALSE(CategoryHost().SelectPicture(path));
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(CategoryHost().GetIoSet(), nullptr);
}

}  // namespace
