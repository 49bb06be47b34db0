// The VEKline request module of the tools: one request to one controller, sent through the
// communication client and waited for on the calling thread, with typed members for cells,
// byte addresses, task variables, texts and the poll, and the error texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::toolcommon::VEKCOM {

using Bytes = std::vector<uint8_t>;

/// Request flags this module reads (the others are the communication client's).
enum : uint32_t {
  kFlagDispatchWhileWaiting = 0x1000,  ///< wait by dispatching the thread's messages; removed
  kFlagShortCells = 0x2000,            ///< a cell below 256 on page 0 goes in the short form
  kFlagNoTextConversion = 0x4000,      ///< texts without OEM/ANSI conversion; removed
  kFlagSingleAttempt = 0x8000,         ///< with Attempts 0 the request is sent once; removed
  kFlagNoMessage = 0x80000000,         ///< no error message from the client
};

/// The error word of a request that was not started.
inline constexpr int32_t kNotStarted = 0x1000000;
/// The longest text a text write carries (the request block takes under 128 bytes).
inline constexpr size_t kMaxTextLength = 123;

/// The communication client's calls this module makes; the tests put a fake in their place.
class ClientCalls {
 public:
  virtual ~ClientCalls() = default;
  virtual uint32_t AllocateCrtb(int32_t size) = 0;
  virtual int32_t SetPort(uint32_t block, uint32_t port) = 0;
  virtual int32_t SetData(uint32_t block, const uint8_t* request, int32_t length, int32_t attempts, uint32_t flags,
                          const char* description) = 0;
  virtual uint32_t InitRequest(uint32_t block) = 0;
  virtual int32_t PollRequest(uint32_t block) = 0;
  virtual int32_t GetData(uint32_t block, uint8_t* answer, uint16_t* length, uint16_t* comErr, uint16_t* modErr) = 0;
  virtual void DeallocCrtb(uint32_t block, int32_t size) = 0;
  /// One turn of the wait: the thread's messages (dispatch true) or a sleep of 1 ms.
  virtual void Wait(bool dispatch) = 0;
};

/// The calls of VEKGLib.
ClientCalls& LibraryCalls();
/// Installs other calls (null: the library's again); the caller keeps them alive.
void SetClientCalls(ClientCalls* calls);

/// The error word of the two codes: the communication error's low byte in bits 0-7, the module
/// error in bits 8-15 (above 255 carried as 255), the communication error's high byte in 16-23.
int32_t ErrorWord(uint16_t comErr, uint16_t modErr);

/// One request: bytes 0 and 1 become PLA and ELA. `answer` gets 128 zero bytes with the answer
/// at its front, cut to the answer's length when that is 2 or more. `answerLen` is the capacity
/// on entry (0: 128) and the answer's length on return. A request of 128 bytes or more, or an
/// address outside 0-255, is not started (error 0x1000000).
bool SendRawRequest(uint32_t port, int16_t pla, int16_t ela, Bytes& request, Bytes& answer, int16_t& answerLen,
                    uint32_t flags, int32_t& error, const std::u16string& description, int16_t attempts);

/// Splits a flat cell index into page and cell; true for the long form.
bool NormalizeCellAddr(int16_t& page, int16_t& cell, uint32_t flags);
bool BuildCellRead(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, Bytes& answer,
                   uint8_t shortCode, uint8_t longCode, uint32_t flags, int32_t& error,
                   const std::u16string& description);
bool BuildCellWrite(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, Bytes values,
                    uint8_t shortCode, uint8_t longCode, uint32_t flags, int32_t& error,
                    const std::u16string& description);

// ---- cells of paged segments
bool ReadCellX(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, uint8_t& value,
               uint32_t flags, int32_t& error, const std::u16string& description);
bool ReadCellI(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, int16_t& value,
               uint32_t flags, int32_t& error, const std::u16string& description);
bool ReadCellL(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, bool& value,
               uint32_t flags, int32_t& error, const std::u16string& description);
bool ReadCellR(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, float& value,
               uint32_t flags, int32_t& error, const std::u16string& description);
bool WriteCellX(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, uint8_t value,
                uint32_t flags, int32_t& error, const std::u16string& description);
bool WriteCellI(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, int16_t value,
                uint32_t flags, int32_t& error, const std::u16string& description);
bool WriteCellL(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, bool value,
                uint32_t flags, int32_t& error, const std::u16string& description);
bool WriteCellR(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t page, int16_t cell, float value,
                uint32_t flags, int32_t& error, const std::u16string& description);

// ---- byte-addressed segments (addresses 0-32767)
bool ReadByteAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, uint8_t& value,
                uint32_t flags, int32_t& error, const std::u16string& description);
bool ReadWordAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, int16_t& value,
                uint32_t flags, int32_t& error, const std::u16string& description);
bool ReadBitAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, bool& value, uint32_t flags,
               int32_t& error, const std::u16string& description);
bool ReadLongAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, float& value, uint32_t flags,
                int32_t& error, const std::u16string& description);
bool WriteByteAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, uint8_t value,
                 uint32_t flags, int32_t& error, const std::u16string& description);
bool WriteWordAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, int16_t value,
                 uint32_t flags, int32_t& error, const std::u16string& description);
bool WriteBitAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, bool value, uint32_t flags,
                int32_t& error, const std::u16string& description);
bool WriteLongAt(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int32_t address, float value, uint32_t flags,
                 int32_t& error, const std::u16string& description);

// ---- task variables
bool ReadTaskVarX(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, uint8_t& value, uint32_t flags,
                  int32_t& error, const std::u16string& description);
bool ReadTaskVarI(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, int16_t& value, uint32_t flags,
                  int32_t& error, const std::u16string& description);
bool ReadTaskVarL(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, bool& value, uint32_t flags,
                  int32_t& error, const std::u16string& description);
bool ReadTaskVarR(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, float& value, uint32_t flags,
                  int32_t& error, const std::u16string& description);
bool WriteTaskVarX(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, uint8_t value, uint32_t flags,
                   int32_t& error, const std::u16string& description);
bool WriteTaskVarI(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, int16_t value, uint32_t flags,
                   int32_t& error, const std::u16string& description);
bool WriteTaskVarL(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, bool value, uint32_t flags,
                   int32_t& error, const std::u16string& description);
bool WriteTaskVarR(uint32_t port, int16_t pla, int16_t ela, int16_t ln, int16_t index, float value, uint32_t flags,
                   int32_t& error, const std::u16string& description);

// ---- texts and the poll
/// The text of text `textNo`, read through the OEM code page unless 0x4000.
bool ReadText(uint32_t port, int16_t pla, int16_t ela, int16_t textNo, std::u16string& text, uint32_t flags,
              int32_t& error, const std::u16string& description);
/// Sends the text in the OEM code page unless 0x4000; a text over 123 characters is refused.
bool WriteText(uint32_t port, int16_t pla, int16_t ela, int16_t textNo, const std::u16string& text, uint32_t flags,
               int32_t& error, const std::u16string& description);
/// [PLA, ELA, 152] with 2 attempts; true when a controller answers.
bool PollModule(uint32_t port, int16_t pla, int16_t ela, uint32_t flags, int32_t& error,
                const std::u16string& description);

// ---- error texts
std::u16string GetErrText(uint16_t comErr, uint16_t modErr);
std::u16string GetComErrText(uint16_t comErr);
/// True when the error means that no controller answered.
bool GetComErrProperty(uint16_t comErr);

}  // namespace vek::toolcommon::VEKCOM
