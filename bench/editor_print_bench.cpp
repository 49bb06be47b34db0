// The object editor's Print command at the routing tool's size (1000 objects of 8 fields) into a
// PDF file through the line printer, beside the same lines drawn with QPainter directly.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>

#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "toolcommon/editor.h"
#include "toolcommon/qt_general.h"
#include "vekglib/message_box.h"

using namespace vek::toolcommon;
using namespace vek::toolcommon::editor;

namespace {

constexpr int kObjects = 1000;
// Indexed by column, in step with the entries of objectRow. The empty first key belongs to the
// empty column 0.
const char16_t* const kKeys[] = {u"", u"Name", u"Port", u"Kind", u"Net", u"Node", u"Active", u"Description"};

/// Answers the print question Yes and every other box with its default.
struct YesBoxes : vek::MessageBoxProvider {
  int show(const vek::MessageBoxRequest& request) override {
    // The mask keeps the low four bits, which hold the set of buttons, so a question that also
    // carries an icon or default button flag is still recognised.
    return (request.type & 0xF) == vek::kMbYesNo ? vek::kIdYes : vek::defaultAnswer(request.type);
  }
};

struct RoutingTool : Tool {
  Editor* editor = nullptr;
  void ToolDefine(Editor& e) override {
    editor = &e;
    e.SetTableSize(kObjects, 8);
    e.NameField = 1;
    e.ObjectTypeWord = u"Routing";
    e.ToolTitle = u"Routing";
    e.ConfigurationTitle = u"Routing";
    e.PrivateSettingsFile = u"VEKsys.Ini";
    for (size_t i = 0; i < 8; ++i) e.ColumnKeys[i] = kKeys[i];
  }
  bool ToolOpen(const Text&, bool) override { return true; }
  void ToolShowObject() override {}
  bool ToolReadForm(int) override { return true; }
  bool ToolValidate(int) override { return true; }
  Text ToolListText(int row) override { return editor->Objects[size_t(row)][1]; }
  int16_t ToolNotify(int16_t, Text&) override { return kTrue; }
};

// Builds the fields of object i, counted from 1, for both benchmarks, so that they print the same
// texts: objectRow(3) has "Route3" in column 1.
std::vector<Text> objectRow(int i) {
  const std::string n = std::to_string(i);
  return {Text(), u"Route" + Text(n.begin(), n.end()), u"Com1", u"Controller", u"1", u"2", u"Yes", u"A routing entry"};
}

// The statics keep argc and argv alive as long as the application, which refers to them. Both
// benchmarks call this first, since fonts and printing in Qt need an application object.
QApplication& application() {
  static int argc = 1;
  static char name[] = "editor_print_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The name is fixed, so each iteration writes over the file of the one before; the two benchmarks
// pass different names to stay apart.
QString pdfFile(const char* name) { return QDir(QDir::tempPath()).filePath(QString::fromLatin1(name)); }

void EditorPrintToPdf1000(benchmark::State& state) {
  application();
  YesBoxes boxes;
  vek::MessageBoxProvider* previous = vek::setMessageBoxProvider(&boxes);
  HeadlessView view;
  RoutingTool tool;
  Editor editor{tool, view};
  editor.DefineTool();
  editor.ResetObjectList();
  for (int i = 1; i <= kObjects; ++i) {
    editor.EditBuffer = objectRow(i);
    editor.InsertObject(i);
  }
  editor.OptionFlags[kOptionPrintDefault] = kTrue;
  const QString file = pdfFile("editor_print_bench.pdf");
  for (auto _ : state) {
    // A new printer for each iteration makes every round produce a complete document, including
    // the cost of setting it up.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    QtPrinter target(printer);
    // The editor is given a pointer to a local of this iteration. It is set again in every round
    // and cleared after the loop, because the editor outlives the target.
    editor.PrintTarget = &target;
    editor.PrinterDescription = [] { return Text(u"PDF on file"); };
    editor.PrintConfiguration();
    // QFileInfo reports size 0 for a file that does not exist, so a missing listing fails the same
    // test as one that is too short.
    if (!view.printMenu || QFileInfo(file).size() < 10000) state.SkipWithError("the listing was not printed");
  }
  editor.PrintTarget = nullptr;
  QFile::remove(file);
  vek::setMessageBoxProvider(previous);
}
BENCHMARK(EditorPrintToPdf1000)->Unit(benchmark::kMillisecond);

/// The same listing: a heading, then per object its seven labelled fields and an empty line, a
/// new page where fewer than ten lines are left.
void QPainterLinesToPdf1000(benchmark::State& state) {
  application();
  std::vector<std::vector<Text>> rows;
  for (int i = 1; i <= kObjects; ++i) rows.push_back(objectRow(i));
  const QString file = pdfFile("editor_print_bench_reference.pdf");
  for (auto _ : state) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    // Opening the painter on the printer starts the document. It is declared after the printer, so
    // it is also destroyed before it.
    QPainter painter(&printer);
    QFont font(QStringLiteral("Arial"), 9);
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(font);
    // Measured through the painter, so the height is in the printer's own units; a height taken
    // from a screen font would be far too small at this resolution.
    const int line = painter.fontMetrics().height();
    const int height = painter.viewport().height();
    // Labels start at a sixteenth of the page width and values at a third: with a width of 9600
    // units that is 600 and 3200.
    const int labelX = painter.viewport().width() / 16;
    const int valueX = painter.viewport().width() / 3;
    // drawText takes y as the baseline, so starting at 0 would put the first line above the top of
    // the page.
    int y = line;
    painter.setFont(bold);
    painter.drawText(labelX, y, QStringLiteral("Configuration of Routing"));
    // Moves the baseline from the first line to the fourth, leaving two empty lines under the
    // heading.
    y += 3 * line;
    for (const std::vector<Text>& row : rows) {
      // Starts at 1 to skip the empty column 0, so seven fields are drawn and, with the empty line
      // after them, each object advances y by eight lines.
      for (size_t j = 1; j < row.size(); ++j) {
        painter.setFont(bold);
        painter.drawText(labelX, y, qtText(kKeys[j]));
        painter.setFont(font);
        painter.drawText(valueX, y, qtText(row[j]));
        y += line;
      }
      y += line;
      // The test comes only between objects, so the limit must exceed the eight lines of one
      // object. With exactly ten lines left the next object still fits: its last baseline lies six
      // lines further down, four above the bottom.
      if (height - y < 10 * line) {
        printer.newPage();
        y = line;
      }
    }
    // Finishes the PDF while the printer still exists, which keeps the completion of the document
    // inside the measured time.
    painter.end();
  }
  QFile::remove(file);
}
BENCHMARK(QPainterLinesToPdf1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vek::bench::runWithRatios(argc, argv, {{"EditorPrintToPdf1000", "QPainterLinesToPdf1000"}});
}
