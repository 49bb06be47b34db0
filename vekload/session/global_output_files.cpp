// The global error and list files of a session.
#include "global_output_files.h"

#include "catalogue.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/paths.h"

namespace vek::load {
namespace {

// Writes session messages to an error file and a list file, each with headings for the current
// display file and line. Open prepares both files, Write sends a message to whichever is open, and
// Close ends them. The heading state is kept per output, because the error file leaves out some
// messages and so may need a heading at another time.
constexpr uint32_t kListFileFailed = 1027;
constexpr uint32_t kErrorFileFailed = 1028;
constexpr const char* kLineEnd = "\r\n";

std::string toOem(const std::string& ansi) { return cp::toNarrow(cp::ansiToWide(ansi), cp::oemCodePage()); }

// The category of an attribute: its low four bits as a signed 4-bit value.
int category(uint32_t attribute) {
  // Sign-extends four bits: 0xE gives -2, 2 stays 2.
  const int low = int(attribute & 0xF);
  return low >= 8 ? low - 16 : low;
}

}  // namespace

bool GlobalOutputFiles::open(Output& output, VEKVirtContext context, const std::string& name, const char* extension,
                             bool append, uint32_t failure, const PutError& putError) {
  if (name.empty()) return false;
  int32_t error = 0;
  const char* translated = VEKTransContextVirtDrive(context, name.c_str(), 0, &error);
  std::string path = translated ? translated : name;
  const char* present = VEKlibGetExtension(path.c_str());
  if (!present || !*present) path = VEKlibSetExtension(path.c_str(), extension);
  if (output.stream.is_open()) output.stream.close();
  // Clears error flags left by earlier use, which would otherwise make later writes fail.
  output.stream.clear();
  output.stream.open(files::toHostPath(path),
                     std::ios::binary | std::ios::out | (append ? std::ios::app : std::ios::trunc));
  if (output.stream.is_open()) return true;
  if (putError) putError(FormatCatalogueMessage(failure, "@file", path), 0);
  return false;
}

void GlobalOutputFiles::Open(VEKVirtContext context, const PutError& putError) {
  // The results are ignored, so a failed error file does not prevent the list file from opening.
  open(error_, context, errorFile, "Err", appendErrorFile, kErrorFileFailed, putError);
  open(list_, context, listFile, "GLL", appendListFile, kListFileFailed, putError);
}

void GlobalOutputFiles::write(Output& output, const std::string& text) {
  // A heading appears only when the display file changed since this output's last message.
  if (displayFile != output.lastDisplayFile) {
    output.stream << kLineEnd;
    output.lastDisplayFile = displayFile;
    if (!displayFile.empty()) output.stream << toOem(displayFile) << ":" << kLineEnd;
  }
  if (currentLine != output.lastLine) {
    output.lastLine = currentLine;
    output.stream << toOem(currentLine) << kLineEnd;
  }
  output.stream << text << kLineEnd;
}

void GlobalOutputFiles::Write(const std::string& text, uint32_t attribute) {
  // Category 2 messages go to the list file only.
  if (error_.stream.is_open() && category(attribute) != 2) write(error_, text);
  if (list_.stream.is_open()) write(list_, text);
}

void GlobalOutputFiles::Close() {
  if (list_.stream.is_open()) list_.stream.close();
  if (error_.stream.is_open()) error_.stream.close();
}

}  // namespace vek::load
