// The message system's C interface: message records, clients, message threads, putting and
// assertions. Records, clients and threads are named by their shared heap offsets (0 = none).
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// The attribute word of messages, message threads and clients.
enum : uint32_t {
  MsgAttrCategory = 0x0000000Fu,     ///< category 0 error, 1 warning, 2 information, 3 critical error
  MsgAttrBuffer = 0x000000F0u,       ///< message buffer 1-15; 0 = the thread's (0 in both: 3)
  MsgAttrSystemModal = 0x00001000u,  ///< the box is system-modal (else task-modal)
  MsgAttrConsole = 0x02000000u,      ///< to standard output instead of a buffer; no box
  MsgAttrCollect = 0x04000000u,      ///< on a thread: keep the messages for its own buffer
  MsgAttrNoBreak = 0x08000000u,      ///< no debugger break although the thread asks for one
  MsgAttrBreak = 0x10000000u,        ///< break into the debugger (messages for buffer 2)
  MsgAttrBox = 0x20000000u,          ///< a box although the thread routes
  MsgAttrRoute = 0x40000000u,        ///< to a buffer or the console, no box
  MsgAttrSuppress = 0x80000000u,     ///< dropped: nothing is put and the put answers 0
};

// ---- message records ----

/// The record's text, pointing into the shared heap; valid while the record lives.
VEK_API const char* VEKmsgGetMsgText(uint32_t msg);
VEK_API void VEKmsgSetMsgText(uint32_t msg, const char* text);
/// Attribute bits 0-3.
VEK_API int32_t VEKmsgGetMsgCat(uint32_t msg);
VEK_API int32_t VEKmsgGetMsgOriginCat(uint32_t msg);
/// Replaces attribute bits 0-3 with `category` (0-3).
VEK_API void VEKmsgSetMsgCat(uint32_t msg, int32_t category);
/// Name of the message thread that put the message.
VEK_API const char* VEKmsgGetMsgThrName(uint32_t msg);
/// Title of the message thread's client.
VEK_API const char* VEKmsgGetMsgThrProcName(uint32_t msg);
/// Title of the client on whose behalf the message was put, when that is another client.
VEK_API const char* VEKmsgGetMsgProcName(uint32_t msg);
VEK_API int32_t VEKmsgGetMsgCode(uint32_t msg);
VEK_API uint32_t VEKmsgGetMsgAttrs(uint32_t msg);
VEK_API uint32_t VEKmsgGetMsgPromptAttrs(uint32_t msg);
/// -1 when category `a` is at least as grave as `b` (critical error, error, warning,
/// information; values above 3 below information), else 0.
VEK_API int32_t VEKmsgCatIsWorseOrEqual(int16_t a, int16_t b);

// ---- message clients ----

/// Registers the process client; language null or "" follows the user's locale. Its offset, 0
/// when it cannot be made. Registering while a process client is registered makes the new one
/// the process client (puts and VEKmsgGetCurrentClient name it) until it is unregistered, when
/// the earlier one comes back.
VEK_API uint32_t VEKmsgRegProcClient(const char* title, uint32_t attributes, const char* language, uint32_t reserved1,
                                     uint32_t reserved2);
VEK_API uint32_t VEKmsgRegProcClientW(const char16_t* title, uint32_t attributes, const char16_t* language,
                                      uint32_t reserved1, uint32_t reserved2);
/// As VEKmsgRegProcClient with the locale's language; -1 when `client` got a non-zero offset.
VEK_API int32_t VEKmsgRegClient(const char* title, uint32_t attributes, uint32_t* client, uint32_t reserved1,
                                uint32_t reserved2);
/// 1 when a process client was registered and is gone now, else 0.
VEK_API int32_t VEKmsgUnRegProcClient(uint32_t reserved1, uint32_t reserved2);
/// The same, -1 or 0.
VEK_API int32_t VEKmsgUnregClient(void);
/// A client for a part of the process, with the attribute word of the default message thread.
VEK_API uint32_t VEKmsgRegSubClient(const char* title, uint32_t reserved1, uint32_t reserved2);
VEK_API uint32_t VEKmsgRegSubClientW(const char16_t* title, uint32_t reserved1, uint32_t reserved2);
VEK_API void VEKmsgUnRegSubClient(uint32_t client, uint32_t reserved1, uint32_t reserved2);
/// The client of the calling thread's default message thread.
VEK_API uint32_t VEKmsgGetCurrentClient(void);
/// Clients of all processes of the machine.
VEK_API int32_t VEKmsgGetNoOfClients(void);
VEK_API int32_t VEKmsgSetClientTitle(const char* title);
VEK_API int32_t VEKmsgSetClientTitleW(const char16_t* title);
/// The attribute word of the calling thread's default message thread.
VEK_API int32_t VEKmsgGetClientAttrs(uint32_t* attributes);
VEK_API int32_t VEKmsgSetClientAttrs(uint32_t attributes);
/// The language of every client of the process; "" follows the user's locale.
VEK_API int32_t VEKmsgSetClientLang(const char* language);
VEK_API int32_t VEKmsgSetClientLangW(const char16_t* language);
/// 0 when the locale id has no three-letter code.
VEK_API int32_t VEKmsgSetClientLangLCID(int32_t lcid);
/// Every client of the machine that follows the locale gets this process's locale language.
VEK_API int32_t VEKmsgSetDefaultLang(void);

/// A host that serves several 16-bit programs: each becomes a sub client of the process client
/// "16-bit". `error` (may be null) receives 0.
VEK_API uint32_t _1VEKmsgRegProcClient16(const char* title, uint32_t attributes, const char* language,
                                         uint32_t reserved, int32_t* error);
VEK_API int32_t _1VEKmsgRegClient16(const char* title, uint32_t attributes, uint32_t* client, uint32_t reserved,
                                    int32_t* error);
VEK_API int32_t _1VEKmsgUnRegProcClient16(uint32_t reserved1, uint32_t reserved2);
VEK_API int32_t _1VEKmsgUnregClient16(void);

// ---- message threads (client 0 means the current client) ----

/// A new message thread; the caller owns its reference.
VEK_API uint32_t VEKmsgNewThread(uint32_t client, const char* name, uint32_t attributes, uint32_t reserved1,
                                 uint32_t reserved2);
VEK_API uint32_t VEKmsgNewThreadW(uint32_t client, const char16_t* name, uint32_t attributes, uint32_t reserved1,
                                  uint32_t reserved2);
/// A new message thread made current for the calling thread (its event stack owns it).
VEK_API uint32_t VEKmsgAddCurThread(uint32_t client, const char* name, uint32_t attributes, uint32_t reserved1,
                                    uint32_t reserved2);
VEK_API uint32_t VEKmsgAddCurThreadW(uint32_t client, const char16_t* name, uint32_t attributes, uint32_t reserved1,
                                     uint32_t reserved2);
/// Makes `thread` current for the calling thread, reporting on behalf of `client`.
VEK_API int32_t VEKmsgSetCurThread(uint32_t client, uint32_t thread, uint32_t reserved1, uint32_t reserved2);
/// Makes the previous message thread current again.
VEK_API int32_t VEKmsgRemoveCurThread(uint32_t reserved1, uint32_t reserved2);
VEK_API uint32_t VEKmsgGetCurThread(uint32_t reserved1, uint32_t reserved2);
VEK_API uint32_t VEKmsgGetDefaultThread(uint32_t reserved1, uint32_t reserved2);
/// A new thread like `thread`, without its collected messages and first error; 0 when the
/// shared heap is exhausted.
VEK_API uint32_t VEKmsgCloneThread(uint32_t thread);
/// Lets go of the collected messages and the first error.
VEK_API int32_t VEKmsgResetThread(uint32_t thread);
/// The new reference count.
VEK_API int32_t VEKmsgAddRefThread(uint32_t thread);
VEK_API int32_t VEKmsgReleaseThread(uint32_t thread);
VEK_API uint32_t VEKmsgGetThreadAttrs(uint32_t thread);
VEK_API int32_t VEKmsgSetThreadAttrs(uint32_t thread, uint32_t attributes);
/// Points into the shared heap.
VEK_API const char* VEKmsgGetThreadName(uint32_t thread);
VEK_API const char16_t* VEKmsgGetThreadNameW(uint32_t thread);
VEK_API int32_t VEKmsgSetThreadName(uint32_t thread, const char* name);
VEK_API int32_t VEKmsgSetThreadNameW(uint32_t thread, const char16_t* name);
VEK_API int32_t VEKmsgSetThreadCurCli(uint32_t thread, uint32_t client);
VEK_API int32_t VEKmsgThreadGetCount(uint32_t thread);
/// Position of the first collected message, 0 when none.
VEK_API uint32_t VEKmsgThreadGetStartPos(uint32_t thread);
/// The message at `*position`; moves the position on (0 after the last).
VEK_API uint32_t VEKmsgThreadGetNext(uint32_t reserved, uint32_t* position);
/// The first error or critical error put through the thread since creation or reset, 0 if none.
VEK_API uint32_t VEKmsgThreadGetFirstError(uint32_t thread);

// ---- putting ----

/// Puts a message; answers 0 when it was dropped (bit 31), the pressed button when a box was
/// shown, or the box's default answer + 16 when it was collected or routed.
VEK_API int32_t VEKmsgPut(const char* text, uint32_t attributes);
VEK_API int32_t VEKmsgPutW(const char16_t* text, uint32_t attributes);
/// The prompt text, when not empty, follows the text as a second paragraph; the prompt
/// attributes are the box type.
VEK_API int32_t VEKmsgPutWithPrompt(const char* text, uint32_t attributes, const char* prompt,
                                    uint32_t promptAttributes);
VEK_API int32_t VEKmsgPutWithPromptEx(const char* text, uint32_t attributes, const char* prompt,
                                      uint32_t promptAttributes, uint32_t ownerWindow);
VEK_API int32_t VEKmsgPutWithPromptExW(const char16_t* text, uint32_t attributes, const char16_t* prompt,
                                       uint32_t promptAttributes, uint32_t ownerWindow);
/// On behalf of `client` (0: the current client): the default message thread reports with the
/// client's title as from-title, and keeps that client afterwards.
VEK_API int32_t VEKmsgTaskPut(uint32_t client, const char* text, uint32_t attributes);
VEK_API int32_t VEKmsgTaskPutW(uint32_t client, const char16_t* text, uint32_t attributes);
VEK_API int32_t VEKmsgTaskPutWithPrompt(uint32_t client, const char* text, uint32_t attributes, const char* prompt,
                                        uint32_t promptAttributes);
/// `unused` is not used.
VEK_API int32_t VEKmsgTaskPutWithPromptEx(uint32_t client, const char* text, uint32_t attributes, const char* prompt,
                                          uint32_t promptAttributes, uint32_t unused);
VEK_API int32_t VEKmsgTaskPutWithPromptExW(uint32_t client, const char16_t* text, uint32_t attributes,
                                           const char16_t* prompt, uint32_t promptAttributes, uint32_t unused);
VEK_API int32_t VEKmsgPutAny(uint32_t reserved, const char* text, uint32_t attributes, const char* prompt,
                             uint32_t promptAttributes);
VEK_API int32_t VEKmsgPutError(uint32_t reserved, const char* text);
VEK_API int32_t VEKmsgPutCritError(uint32_t reserved, const char* text);
/// Puts an existing record unchanged through the current message thread.
VEK_API int32_t VEKmsgPutMsg(uint32_t msg);

/// Reports an internal error condition; returns when the user ignores it.
VEK_API void VEKmsgAssert(const char* text, uint32_t attributes);
VEK_API void VEKmsgAssertW(const char16_t* text, uint32_t attributes);
/// Non-zero: every later assertion ends the process with a crash report (exit code 989) instead
/// of asking. Whether the flag is now set (-1 or 0).
VEK_API int32_t VEKmsgSetNoUIAbortOnVEKMSGASSERT(int32_t flag);

/// Writes the crash report (the "Crash" log in Machine:\VekLogFiles) of an exception nobody
/// handled and returns 1 (execute the handler); when writing the report itself faults, the process
/// ends with exit code 999. The main loops' default exception routine. `information`: for
/// VEK_CPP_EXCEPTION (vekglib/loops.h) a `const std::exception_ptr*`, for a fault that the
/// library's fault handler caught its own record of the fault, else null.
VEK_API int32_t VEKmsgReportUnhandledException(uint32_t code, void* information);

// ---- message texts ----

/// Result kinds of the text look-ups.
enum : int32_t {
  MsgTextFound = 0,         ///< found in the client's language
  MsgTextMissing = 1,       ///< found nowhere; the text says so
  MsgTextFoundEnglish = 2,  ///< found in the English file
};
/// Flag of the text look-ups: only a text whose check value stands in the entry code + 1.
constexpr uint32_t MsgTextVerify = 1;

/// The text of `code` in the message file `basePath` + "." + language ("Prod:\System\VekFile"):
/// the language of `client` (0: the user's), or the extension `basePath` has; English when the
/// code is missing there. In W1 (narrow forms: A1). `resultKind` may be null.
VEK_API const char16_t* VEKmsgTaskGetClientMsgW(uint32_t client, const char16_t* basePath, uint32_t code,
                                                uint32_t flags, int32_t* resultKind);
VEK_API const char* VEKmsgTaskGetClientMsg(uint32_t client, const char* basePath, uint32_t code, uint32_t flags,
                                           int32_t* resultKind);
/// Only the low 16 bits of the code count.
VEK_API const char* _VEKmsgTaskGetClientMsgOld(uint32_t client, const char* basePath, uint32_t code, uint32_t flags,
                                               int32_t* resultKind);
/// For the current client.
VEK_API const char16_t* VEKmsgGetClientMsgW(const char16_t* basePath, uint32_t code, uint32_t flags,
                                            int32_t* resultKind);
VEK_API const char* VEKmsgGetClientMsg(const char* basePath, uint32_t code, uint32_t flags, int32_t* resultKind);
VEK_API const char* _VEKmsgGetClientMsgOld(const char* basePath, uint32_t code, uint32_t flags, int32_t* resultKind);
/// The text with every occurrence of the placeholder replaced by the value (the search goes on
/// after each inserted value); in A1 / W1.
VEK_API const char* VEKmsgBakeString(const char* text, const char* placeholder, const char* value);
VEK_API const char16_t* VEKmsgBakeStringW(const char16_t* text, const char16_t* placeholder, const char16_t* value);
/// The locale ids of the languages with a message file of that base ("Prod:\Texts" when it has
/// no folder); `count` gives the capacity of `lcids` (may be null) and receives the number found,
/// which may exceed it. -1 when some file was found, else 0.
VEK_API int32_t VEKmsgGetAllLangFilesLCID(const char* basePath, int32_t* lcids, int32_t* count);
VEK_API int32_t VEKmsgGetAllLangFilesLCIDW(const char16_t* basePath, int32_t* lcids, int32_t* count);
/// The text of a Windows error code ("" for a code the library does not know), in result slot A1
/// / W1. The language id is accepted; the texts are English.
VEK_API const char* VEKmsgGetSystemErrorMessage(uint32_t code, uint32_t languageId);
VEK_API const char16_t* VEKmsgGetSystemErrorMessageW(uint32_t code, uint32_t languageId);
/// The text of a COM, OLE or OPC result code, in result slot W1: the Windows error text of a
/// Win32-facility code, else the library's table, else the code as eight hexadecimal digits.
VEK_API const char16_t* VEKmsgGetOleErrorW(uint32_t code, uint32_t languageId);

// ---- identification ----

struct VEKlibVersionRecord;
/// "VEKmessage" in A2 and the library's version record; -1.
VEK_API int32_t VEKmsgDLLIDRequest(const char** name, VEKlibVersionRecord* version);
