// A main window for the viewer's logic without Qt: it records what the logic asked and measures
// text in a fixed font (100 twips a character, lines 200 twips high, header rows 260).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "viewer_sub.h"

namespace vek::vekvmsg::testing {

// Stands in for the real window when the viewer's logic is tested. Setters write to public fields
// and getters read the same fields back, so a test can preset what the logic will see and
// afterwards check what it left. Geometry comes from fixed numbers, which lets expected heights be
// worked out by hand. RecordingSounds does the same for the sound side, and a test hands both to
// the logic.
class FakeWindow : public ViewerWindow {
 public:
  std::u16string caption, appTitle, clipboard;
  bool painting = true;
  int beeps = 0;
  // Grid rows, where the first message is row 1. selectionEnd is the other end of the selection
  // and may differ from current.
  int top = 1, current = 1, selectionEnd = 1;
  int32_t height = 3000;
  // Indexed by column without a range check, so a column must be 0 to 5.
  int32_t widths[6] = {250, 4405, 1110, 2140, 1110, 1110};
  bool minimised = false, normal = true, visible = true, onTop = false, inFront = false;
  bool pauseButton = false;
  std::u16string pauseMenu = u"&Pause";
  std::u16string filters[3];
  std::vector<std::u16string> items[3];
  int32_t rect[4] = {0, 0, 0, 0};
  std::u16string proposedFolder, proposedFile, saveAnswer;
  int processCount = 0;
  std::function<void()> onProcessEvents;

  void setCaption(const std::u16string& c) override { caption = c; }
  void setApplicationTitle(const std::u16string& t) override { appTitle = t; }
  void setPainting(bool on) override { painting = on; }
  void gridChanged(int) override {}
  void processEvents() override {
    ++processCount;
    if (onProcessEvents) {
      // The hook is taken out and cleared before it runs, so a nested processEvents cannot run it
      // again and the hook may install a successor.
      auto once = std::move(onProcessEvents);
      onProcessEvents = nullptr;
      once();
    }
  }
  int32_t textWidth(const std::u16string& line) override { return int32_t(line.size()) * 100; }
  int32_t lineHeight() override { return 200; }
  int32_t headerRowHeight() override { return 260; }
  int32_t listHeight() override { return height; }
  int32_t listTop() override { return 465; }
  // Follows the list: a height of 3000 gives 3465.
  int32_t clientHeight() override { return height + 465; }
  int32_t clientWidth() override { return 10000; }
  void setListGeometry(int32_t h, int32_t) override { height = h; }
  // Real text heights play no part: with top at 1, row 3 is at 570, and rows above the top come
  // out negative.
  int32_t rowTop(int row) override { return (row - top) * 285; }
  int topRow() override { return top; }
  void setTopRow(int row) override { top = row; }
  int currentRow() override { return current; }
  int selectionEndRow() override { return selectionEnd; }
  // Collapses the selection to this one row.
  void selectRow(int row) override { current = selectionEnd = row; }
  int32_t columnWidth(int column) override { return widths[column]; }
  void setColumnWidth(int column, int32_t width) override { widths[column] = width; }
  bool isMinimised() override { return minimised; }
  bool isNormalState() override { return normal; }
  bool isVisible() override { return visible; }
  void restoreFromMinimised() override { minimised = false; }
  void showInFront() override { inFront = true; }
  void minimise() override { minimised = true; }
  void setAlwaysOnTop(bool on) override { onTop = on; }
  void setPauseButton(bool pressed) override { pauseButton = pressed; }
  void setPauseMenuText(const std::u16string& text) override { pauseMenu = text; }
  void focusList() override {}
  void windowRect(int32_t& l, int32_t& t, int32_t& w, int32_t& h) override {
    l = rect[0];
    t = rect[1];
    w = rect[2];
    h = rect[3];
  }
  void setWindowRect(int32_t l, int32_t t, int32_t w, int32_t h) override {
    rect[0] = l;
    rect[1] = t;
    rect[2] = w;
    rect[3] = h;
  }
  void setFilterText(int index, const std::u16string& text) override { filters[index] = text; }
  std::u16string filterText(int index) override { return filters[index]; }
  void setFilterItems(int index, const std::vector<std::u16string>& list) override { items[index] = list; }
  void setClipboard(const std::u16string& text) override { clipboard = text; }
  void beep() override { ++beeps; }
  void waitCursor(bool) override {}
  bool chooseSaveFile(const std::u16string& folder, const std::u16string& file, std::u16string& chosen) override {
    proposedFolder = folder;
    proposedFile = file;
    chosen = saveAnswer;
    // An unset answer acts as a cancelled dialog; the proposals are recorded either way.
    return !saveAnswer.empty();
  }
};

// Keeps the sounds in playing order, repeats included. Its beeps are counted apart from those of
// FakeWindow.
class RecordingSounds : public SoundPlayer {
 public:
  std::vector<std::u16string> played;
  int beeps = 0;
  bool play(const std::u16string& name) override {
    played.push_back(name);
    return true;
  }
  void beep() override { ++beeps; }
};

}  // namespace vek::vekvmsg::testing
