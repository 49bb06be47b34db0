// What the image loaders need of their session: its state, its messages and questions, its
// controller facts and its books. The load session's context implements it.
#pragma once

#include <cstdint>
#include <string>

#include "vekload/request_client.h"

namespace vek::load {

/// The Windows button codes and box types the loaders use.
enum : int { kIdCancel = 2, kIdRetry = 4, kIdYes = 6, kIdNo = 7 };

class LoadSession {
 public:
  virtual ~LoadSession() = default;

  // ---- state
  virtual bool Cancelled() const = 0;
  virtual void Cancel() = 0;
  virtual uint32_t Route() const = 0;
  virtual bool CleanLoad() const = 0;
  virtual uint8_t ModulePla() const = 0;
  virtual uint8_t ModuleEla() const = 0;

  // ---- messages
  /// The text of catalogue message n.
  virtual std::string Message(uint32_t n) = 0;
  /// Attribute 0 error, 1 warning, 2 information.
  virtual void PutError(const std::string& text, uint32_t attribute) = 0;
  virtual void PutInfo(const std::string& text) = 0;

  // ---- controller facts and books
  virtual bool IsDPacCompiled(uint8_t pla, uint8_t ela, uint8_t number) = 0;
  virtual bool IsTaskCompiled(uint8_t pla, uint8_t ela, uint8_t number) = 0;
  virtual bool IsNumberChecked(uint8_t pla, uint8_t ela, uint8_t n) = 0;
  virtual void MarkNumberChecked(uint8_t pla, uint8_t ela, uint8_t n) = 0;
  virtual bool& VerifiedFlag(uint8_t pla, uint8_t ela, uint32_t first, uint32_t second) = 0;
  virtual int KindByte(uint8_t pla, uint8_t ela) = 0;
  virtual void CancelIfModule(uint8_t pla, uint8_t ela) = 0;
  /// Returns when the caller is to retry; cancels the session otherwise.
  virtual void AskRetryModule(uint8_t pla, uint8_t ela) = 0;
  /// A task of phase 6 has not stopped yet (its cycle byte n).
  virtual void ReportStillRunning(uint8_t pla, uint8_t ela, int n) = 0;
  virtual void RegisterLoadedTask(bool ok, int pages, uint8_t pla, uint8_t ela) = 0;
  virtual void RegisterLoadedDPac(bool ok, int pages, uint8_t pla, uint8_t ela) = 0;
  virtual int RegisterLoadedText(bool ok, uint8_t pla, uint8_t ela) = 0;
};

/// One image's way to its controller: the session, the client and the converter's display
/// name for the progress messages.
struct LoadContext {
  LoadSession& session;
  RequestClient& client;
  std::string displayName;
};

}  // namespace vek::load
