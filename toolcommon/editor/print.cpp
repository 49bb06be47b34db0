// The editor's Print, Help, About and Revisions commands.
#include <ctime>

#include "platform/program_start.h"
#include "toolcommon/editor.h"
#include "toolcommon/gensub1.h"
#include "vekglib/com_server.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"

namespace vek::toolcommon::editor {

namespace {

// Both sides are converted to ANSI first, so equality is decided by the locale's rules on the
// converted text, not by comparing the UTF-16 units.
bool same(const Text& a, const Text& b) { return locale::equal(toAnsi(a).c_str(), toAnsi(b).c_str()); }

// Pads with leading zeros up to width and never cuts: decimal(7, 2) gives "07", decimal(123, 2)
// gives "123".
Text decimal(long long value, size_t width = 0) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return Text(s.begin(), s.end());
}

// If the local time can't be obtained, the buffer stays empty and so does the result.
Text now() {
  const std::time_t t = std::time(nullptr);
  char text[32] = "";
  if (const std::tm* local = std::localtime(&t)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return fromAnsi(text);
}

}  // namespace

// Does nothing unless a print run has set printing_. An empty value is dropped unless
// kOptionPrintDefault is on, and the label "-" suppresses its line in either case.
void Editor::PrintAttributeLine(const Text& label, const Text& value) {
  if (!printing_ || label == u"-") return;
  if (value.empty() && !OptionFlags[kOptionPrintDefault]) return;
  printing_->PrintHeadingLine(label, value);
}

// Works as a toggle. A call made while a run is active only clears Printing and disables the menu;
// the running loop notices the cleared flag at its next object and finishes the document itself.
void Editor::PrintConfiguration() {
  if (Printing) {
    Printing = false;
    view_.setPrintMenuEnabled(false);
    return;
  }
  if (ConfirmPendingEdit() || !PrintTarget) return;
  const Text fontName = GenSub1::GetProfileSetting(u"Morvane.Ini", u"PrinterFont", u"FontName", u"Arial");
  int16_t fontSize = 9;
  {
    Text size = GenSub1::GetProfileSetting(u"Morvane.Ini", u"PrinterFont", u"FontSize", u"9");
    // The range check comes before the conversion, so stoi and the narrowing to 16 bits see only
    // values that fit. Anything else, including an empty setting, leaves the size at 9.
    if (GenSub1::IsNumberInRange(size, -32768, 32767) && !size.empty()) fontSize = int16_t(std::stoi(toAnsi(size)));
  }
  Text printer = PrinterDescription ? PrinterDescription() : Text();
  if (!PrinterDescription) {
    const Text name = VEKlibDLL::GetCurrentPrinterName();
    printer = name.empty() ? Text() : name + u" on " + VEKlibDLL::GetCurrentPrinterPort();
  }
  if (printer.empty()) printer = u"(nul)";
  Text question = u"Do you wish to print the current configuration ?\r\n\r\nPrinter:\t" + printer;
  if (!fontName.empty()) question += u"\r\nFont:   \t" + fontName;
  if (fontSize > 0) question += u"\r\nSize:   \t" + decimal(fontSize);
  if (!GenSub1::AskYesNo(question)) return;

  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  BeginProgress();
  view_.setStatusText(u"Printing.");
  // Must be set before the loop, which takes a false value as a request to stop.
  Printing = true;
  Text closing = u"**** End of printing ****";
  const Text caption = view_.printMenuCaption();
  view_.setPrintMenuCaption(u"&Stop Printing");
  // The type needs its namespace here because plain Printing names the member flag inside this
  // class.
  toolcommon::Printing lines(*PrintTarget);
  // Points at a local object, so it has to be reset before this function returns.
  // PrintAttributeLine writes through it.
  printing_ = &lines;
  lines.SetFont(fontName, fontSize);
  lines.BeginDoc();
  PrintTarget->setFontBold(true);
  PrintTarget->setCurrentX(toolcommon::Printing::kHeadingX);
  PrintTarget->print(u"Configuration of " + ConfigurationTitle, true);
  lines.EmptyLines(2);
  PrintAttributeLine(u"Tool:", ToolTitle);
  if (!DomainKind.empty()) PrintAttributeLine(DomainKind + u":", SetDomain(DocumentPath));
  PrintAttributeLine(u"Printed:", now());
  lines.EmptyLines(2);
  for (int i = 1; i <= ObjectCount; ++i) {
    // The percentage counts finished objects: with four objects it shows 0, 25, 50 and 75. The
    // long long factor keeps the product from overflowing int. An abort leaves by break, so the
    // closing line, EndDoc and the view clean-up still run.
    if (!ShowProgress(u"Printing: " + decimal((i * 100LL - 100) / ObjectCount) + u"% done.") || !Printing) {
      closing = u"**** Printing aborted by user ****";
      break;
    }
    // The tool does the printing itself here. CurrentObject and EditBuffer are set before the
    // notification so that they already describe the object whose number is passed.
    if (ToolPrintsObjects) {
      CurrentObject = int16_t(i);
      EditBuffer = Objects[size_t(i)];
      notify(kNotifyPrintObject, decimal(i));
    } else {
      for (size_t j = 1; j < size_t(FieldCount); ++j) {
        // The title and key lists may be shorter than FieldCount, hence the bounds checks. A
        // missing or empty title falls back to the column key, then to an empty label.
        Text label = j < ColumnTitles.size() && !ColumnTitles[j].empty()
                         ? ColumnTitles[j]
                         : (j < ColumnKeys.size() ? ColumnKeys[j] : Text());
        if (j < AdvancedColumns.size() && AdvancedColumns[j]) label = u"(" + label + u")";
        const Text& value = Objects[size_t(i)][j];
        // Row 0 holds the values to compare against, which is why the outer loop starts at 1. With
        // the option off, only fields that differ from it are printed.
        if (!OptionFlags[kOptionPrintDefault] && same(value, Objects[0][j])) continue;
        PrintAttributeLine(label, value);
      }
    }
    lines.EmptyLines(1);
    lines.NeedLines(10);
  }
  lines.EmptyLines(2);
  PrintTarget->setCurrentX(toolcommon::Printing::kHeadingX);
  PrintTarget->print(closing, true);
  lines.EndDoc();
  printing_ = nullptr;
  EndProgress();
  view_.setPrintMenuCaption(caption);
  // Undoes the disabling done by a stop request during the run.
  view_.setPrintMenuEnabled(true);
  view_.setBusy(wasBusy);
  Printing = false;
}

// Success is remembered in helpServer_, while a failure is not, so each later call tries again and
// shows the message again.
bool Editor::CreateHelpObject() {
  if (helpServer_) return true;
  Text error;
  if (!CreateHelpServer) {
    // The help server is looked up through the component layer by its ProgID.
    GUID clsid{};
    // Without a creation hook this call can't succeed; the lookup only selects the error text.
    // Failure codes are shown unsigned, so -2147467259 appears as 2147500037.
    const HRESULT found = component::classIdOf("VEKhelp.CVEKhelp", clsid);
    if (found == component::kClassNotRegistered || found == component::kBadClassText)
      error = u"Class not registered";
    else if (found < 0)
      error = u"Error " + decimal(uint32_t(found));
    else
      error = u"The help server's Show is not supported.";
  } else if (CreateHelpServer(error)) {
    return helpServer_ = true;
  }
  GenSub1::ShowMessage(u"Can not create the VEKhelp.CVEKhelp object to show " + HelpFile + u": " + error);
  return false;
}

void Editor::ShowHelp() {
  if (HelpFile.empty()) {
    GenSub1::ShowMessage(GetText(45));
    return;
  }
  // A non-zero context opens the help file, through the launcher hook if one is set, otherwise
  // through the desktop with a host path. A zero context only makes sure that the help object
  // exists.
  if (HelpContext) {
    const Text file = GenSub1::TranslatePath(u"Prod:\\Documentation\\Help\\" + HelpFile);
    if (HelpLauncher) {
      HelpLauncher(file, HelpContext);
    } else {
      unsigned pid = 0;
      platform::openWithDesktop(files::toHostPath(toAnsi(file)), {}, pid);
    }
    return;
  }
  CreateHelpObject();
}

Text Editor::AboutText() const {
  Text text;
  if (!ProductKey.empty()) {
    Text version = GenSub1::GetProfileSetting(ProductsFile, u"Products", ProductKey, u"?");
    // Keeps three characters, so "4.12" is shown as "4.1". The branch below likewise keeps just
    // the first digit of the minor number.
    if (version.size() > 3) version.resize(3);
    text = ProductKey + u", Version " + version;
  } else {
    const GenSub1::State& s = GenSub1::state();
    text = ToolTitle + u", Version: " + decimal(s.major) + u"." + decimal(s.minor).substr(0, 1);
  }
  return text + u"\r\n\r\n" + GenSub1::state().noticeLine;
}

Text Editor::RevisionsText() {
  Text text;
  if (!ProductKey.empty()) {
    // A product's own description line wins; the revision line is built only when that setting is
    // empty.
    Text line = GenSub1::GetProfileSetting(ProductsFile, u"VersionDescriptions", ProductKey, {});
    if (line.empty())
      line = ProductKey + u", Revision " + GenSub1::GetProfileSetting(ProductsFile, u"Products", ProductKey, u"?");
    text = line + u"\r\n";
  }
  text += ProgramDescription + u", " + GenSub1::ProgramRevisionText() + u"\r\n\r\n";
  Text id;
  VEKlibVersionRecord record{};
  if (VEKlibDLL::DLLIDRequest(id, record, LibraryIdCall))
    text += u"\r\nVEKgLib, Revision " + decimal(record.major) + u"." + decimal(record.minor) + u"-" +
            decimal(record.revision) + u"-" + decimal(record.build, 2);
  else
    text += u"\r\nError in VEKgLib.Dll.\r\n";
  text += u"\r\n" + EditorRevision;
  // The tool is notified before the notice line is added, so the notice stays last in the returned
  // text.
  tool_.ToolNotify(kNotifyRevisions, text);
  return text + u"\r\n\r\n" + GenSub1::state().noticeLine;
}

void Editor::ShowAbout(int32_t extra) {
  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  // With AboutFlags set, the box gets those flags and no text, and extra is ignored.
  if (AboutFlags)
    view_.aboutBox(ToolTitle + u" " + GetText(70), {}, uint32_t(AboutFlags), true);
  else
    view_.aboutBox(ToolTitle + u" " + GetText(70), AboutText(), uint32_t(extra), false);
  view_.setBusy(wasBusy);
}

void Editor::ShowRevisions(int32_t extra) {
  view_.aboutBox(ToolTitle + u" " + GetText(71), RevisionsText(), uint32_t(extra), false);
}

}  // namespace vek::toolcommon::editor
