// The file layer's messages.
#include "files/file_messages.h"

#include "files/catalogue_texts.h"
#include "msgsystem/msg_put.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"

namespace vek::files {

// The number is looked up in the catalogue "VekFile", and the placeholders are filled in only
// afterwards, so a value such as a path is passed beside the text and never becomes part of the
// lookup.
std::string fileText(uint32_t number, const Placeholders& values) {
  return bakeString(catalogueText("VekFile", number), values);
}

std::string shellText(uint32_t number, const Placeholders& values) {
  return bakeString(catalogueText("Shell", number), values);
}

// A number outside 1..14 falls back to text 1, so 0 (a failure that gave no cause) and 15 still
// yield a message.
std::string causeText(uint32_t cause) { return fileText(cause >= 1 && cause <= 14 ? cause : 1); }

std::string objectText(std::string_view path, std::string_view displayName) {
  if (!displayName.empty()) return std::string(displayName);
  return fileText(57, {{"@Object", std::string(path)}});
}

// The sharing and lock tests come first, so that those errors get 11 and 12 before the switch sees
// their plain value. The switch reads only the value, not the category, so the code has to carry
// an errno number.
uint32_t causeOfError(const std::error_code& ec, const std::string& hostPath) {
  if (!ec) return 0;
  if (platform::isSharingViolation(ec)) return 11;
  if (platform::isLockViolation(ec)) return 12;
  switch (std::errc(ec.value())) {
    case std::errc::no_such_file_or_directory: {
      if (!hostPath.empty()) {
        const size_t slash = hostPath.find_last_of('/');
        // For "/a/b/c.txt" the folder "/a/b" is tested: if it is no directory the cause is 3,
        // otherwise 2. A file directly under "/" has slash 0 and stays 2.
        if (slash != std::string::npos && slash > 0 &&
            platform::fileKind(hostPath.substr(0, slash)) != platform::FileKind::Directory)
          return 3;
      }
      return 2;
    }
    case std::errc::not_a_directory:
    case std::errc::filename_too_long:
    case std::errc::too_many_symbolic_link_levels: return 3;
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system: return 4;
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
    case std::errc::read_only_file_system:
    case std::errc::is_a_directory:
    case std::errc::file_exists:
    case std::errc::directory_not_empty: return 5;
    case std::errc::bad_file_descriptor: return 6;
    case std::errc::device_or_resource_busy: return 11;
    case std::errc::invalid_seek: return 9;
    case std::errc::io_error: return 10;
    case std::errc::no_space_on_device:
    case std::errc::file_too_large: return 13;
    default: return 1;
  }
}

// Only bit 31 of the flags is passed on; the other file flags would otherwise mix with the
// category bits.
int putFileMessage(const std::string& text, uint32_t flags, uint32_t category) {
  return vek::msgsystem::putText(text.c_str(), (flags & 0x80000000u) | category);
}

int putFilePrompt(const std::string& text, uint32_t flags, const std::string& prompt, uint32_t buttons) {
  return vek::msgsystem::putTextWithPrompt(text.c_str(), flags & 0x80000000u, prompt.c_str(), buttons);
}

// Only an explicit Yes overwrites after a question. A dropped prompt answers 0 and therefore
// stops, as Cancel does.
ExistingTarget askAboutExistingTarget(const std::string& text, uint32_t flags, bool copying) {
  switch (flags & 0x30000u) {
    case 0x10000u:
      return putFilePrompt(text, flags, fileText(35), kMbYesNo | kMbDefButton2) == kIdYes ? ExistingTarget::GoOn
                                                                                          : ExistingTarget::Stop;
    case 0x20000u: {
      if (!copying) return ExistingTarget::GoOn;
      const int answer = putFilePrompt(text, flags, fileText(35), kMbYesNoCancel | kMbDefButton3);
      return answer == kIdYes ? ExistingTarget::GoOn : answer == kIdNo ? ExistingTarget::Skip : ExistingTarget::Stop;
    }
    // No question here: the message is put and the target is kept whatever the put answers.
    case 0x30000u: putFileMessage(text, flags); return ExistingTarget::Stop;
    default: return ExistingTarget::GoOn;
  }
}

}  // namespace vek::files
