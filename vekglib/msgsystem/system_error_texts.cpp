// Texts of Windows error codes and of COM, OLE and OPC result codes. This platform has no system
// message table, so the library keeps the texts of the codes its callers meet in English.
#include <cstdio>
#include <string>

#include "msgsystem/error_texts.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"

namespace vek::msgsystem {
namespace {

#include "msgsystem/ole_error_texts.inc"

// Searched from the top by systemErrorText, so a code listed twice would give its first text. The
// search does not depend on the ascending order, which just keeps the table readable.
constexpr struct {
  uint32_t code;
  const char* text;
} kSystemErrorTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough storage is available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough storage is available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {67, "The network name cannot be found."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {183, "Cannot create a file when that file already exists."},
    {193, "The file is not a valid program."},
    {206, "The filename or extension is too long."},
    {231, "All pipe instances are busy."},
    {232, "The pipe is being closed."},
    {233, "No process is on the other end of the pipe."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {997, "Overlapped I/O operation is in progress."},
    {1167, "The device is not connected."},
    {1200, "The specified device name is invalid."},
    {1222, "The network is not present or not started."},
    {1460, "This operation returned because the timeout period expired."},
    {1722, "The RPC server is unavailable."},
    {2250, "This network connection does not exist."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10060, "A connection attempt failed because the connected party did not properly respond after a period of time."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10065, "A socket operation was attempted to an unreachable host."},
};

}  // namespace

// A code without an entry gives an empty string, which oleErrorText takes as a sign to look
// further. Code 0 is an ordinary entry with a text of its own.
std::string systemErrorText(uint32_t code) {
  for (const auto& e : kSystemErrorTexts)
    if (e.code == code) return e.text;
  return "";
}

// Tries three sources in turn: the Windows texts for a wrapped Windows code, the table of result
// codes, and at last the code itself in hexadecimal, so the result is not empty for an unknown
// code.
std::u16string oleErrorText(uint32_t code) {
  // Bits 16 to 28 hold the facility, and 7 marks a wrapped Windows code. 0x80070005 shifted gives
  // 0x8007, and the mask drops the severity bit and leaves 7; 0x80020005 gives 2 and goes on to
  // the table.
  if (((code >> 16) & 0x1FFF) == 7) {
    const std::string text = systemErrorText(code & 0xFFFF);
    // A wrapped code without a text falls through instead of returning an empty string: 0x8007D431
    // holds 54321, which has no entry, and ends as "8007D431".
    if (!text.empty()) return cp::ansiToWide(text);
  }
  // The whole code is compared here, so plain numbers are found only if this table lists them. 0
  // has facility 0 and gets its text from here, not from the Windows table.
  for (const auto& e : kOleErrorTexts)
    if (e.code == code) return e.text;
  char hex[16];
  // The precision pads with zeros to eight digits, so with the terminator nine of the sixteen
  // characters are used.
  std::snprintf(hex, sizeof hex, "%.8X", code);
  return cp::ansiToWide(hex);
}

}  // namespace vek::msgsystem
