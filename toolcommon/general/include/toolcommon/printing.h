// The tools' line printer: a configuration printed as bold headings at a fixed margin with their
// values in a second column, long values wrapped onto continuation lines, pages broken by line
// count. It drives an abstract printer; toolcommon/qt_printer.h has the one over Qt's printing,
// RecordingPrinter below records what it was asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::toolcommon {

/// What the line printer needs of a printer. Distances are in twips.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual void setFontName(const std::u16string& name) = 0;
  virtual void setFontSize(double points) = 0;
  virtual void setFontBold(bool bold) = 0;
  /// Where the next text starts on the current line.
  virtual void setCurrentX(double twips) = 0;
  virtual double currentX() const = 0;
  virtual double textHeight(const std::u16string& text) = 0;
  virtual double textWidth(const std::u16string& text) = 0;
  virtual double printableWidth() = 0;
  virtual double printableHeight() = 0;
  /// Prints the text at the current place; with `endLine` the next text starts on the next line
  /// at x 0, else after this one on the same line.
  virtual void print(const std::u16string& text, bool endLine) = 0;
  virtual void newPage() = 0;
  virtual void endDoc() = 0;
  /// The text of the first step that failed since the printer was made; empty while none did.
  virtual std::u16string firstError() const { return {}; }
};

/// A printer that measures every character alike and records each printed text with its page,
/// line and x: what the line printer's tests read.
class RecordingPrinter : public Printer {
 public:
  struct Text {
    int page = 1;
    int line = 0;  ///< from 0 on each page
    double x = 0;
    std::u16string text;
    bool bold = false;
  };
  /// A page of `width` × `height` twips, each character `charWidth` wide and `lineHeight` high.
  RecordingPrinter(double width, double height, double charWidth, double lineHeight);

  void setFontName(const std::u16string& name) override { fontName = name; }
  void setFontSize(double points) override { fontSize = points; }
  void setFontBold(bool bold) override { bold_ = bold; }
  void setCurrentX(double twips) override { x_ = twips; }
  double currentX() const override { return x_; }
  double textHeight(const std::u16string&) override { return lineHeight_; }
  double textWidth(const std::u16string& text) override { return charWidth_ * double(text.size()); }
  double printableWidth() override { return width_; }
  double printableHeight() override { return height_; }
  void print(const std::u16string& text, bool endLine) override;
  void newPage() override;
  void endDoc() override { ended = true; }
  std::u16string firstError() const override { return error_; }

  /// The texts of one physical line of a page, joined as they stand.
  std::u16string lineText(int page, int line) const;
  /// Physical lines used on a page.
  int linesOn(int page) const;

  std::vector<Text> texts;
  int pages = 1;
  bool ended = false;
  std::u16string fontName;
  double fontSize = 0;
  /// Prints that succeed before the printer fails (each later print records nothing and fails);
  /// negative: it never fails.
  int failAfter = -1;

 private:
  std::u16string error_;
  double width_, height_, charWidth_, lineHeight_;
  double x_ = 0;
  int line_ = 0;
  bool bold_ = false;
};

class Printing {
 public:
  /// Where the heading column starts.
  static constexpr double kHeadingX = 900;

  explicit Printing(Printer& printer) : printer_(printer) {}

  /// The font for BeginDoc: an empty name and a size of 0 or less leave the printer's own.
  void SetFont(const std::u16string& name, int16_t size);
  void BeginDoc();
  void PageHeader();
  void LineFeed();
  /// Starts a new page unless `n` more lines fit on this one.
  void NeedLines(int n);
  void EmptyLines(int n);
  void PrintHeadingLine(const std::u16string& heading, const std::u16string& value);
  void PrintWrapped(const std::u16string& text, double x, int width);
  /// The text at the heading margin, wrapped at the line's width, bold or not.
  void PrintBoldLine(const std::u16string& text, bool bold);
  /// The next line of `text` from `position` (from 1; 0 once the text is used up).
  static std::u16string NextLine(const std::u16string& text, size_t& position);
  void EndDoc();

  Printer& printer() { return printer_; }
  int linesPerPage() const { return linesPerPage_; }
  int lineCount() const { return lineCount_; }
  int pageCounter() const { return pageCounter_; }
  bool pageStarted() const { return pageStarted_; }
  double valueColumn() const { return valueColumn_; }
  int charsPerLine() const { return charsPerLine_; }
  int charsPerValueLine() const { return charsPerValueLine_; }

 private:
  void printPiece(const std::u16string& piece, double x);

  Printer& printer_;
  std::u16string fontName_;
  int16_t fontSize_ = 0;
  int linesPerPage_ = 0;
  int lineCount_ = 0;
  int pageCounter_ = 0;
  bool pageStarted_ = false;
  double valueColumn_ = 0;
  int charsPerLine_ = 0;
  int charsPerValueLine_ = 0;
};

}  // namespace vek::toolcommon
