// The message record in the shared heap, categories and the one-line text form of a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vekglib/messages.h"
#include "vekglib/shared_objects.h"

namespace vek::msgsystem {

/// One message, reference-counted; the last release frees its strings and itself.
struct MsgRecord {
  SharedObjectHeader header;
  uint32_t unused48;
  SharedString threadName;   ///< name of the message thread that put it
  SharedString clientTitle;  ///< title of that thread's client
  SharedString fromTitle;    ///< title of the thread's current client when it is another client
  SharedString text;
  uint32_t attributes;
  uint32_t promptAttributes;
  int16_t code;
  uint16_t padding302;
  double time;         ///< days since 1899-12-30, local time, milliseconds as fraction
  int32_t timeStatus;  ///< 0 = valid
  uint32_t ownerWindow;

  /// A fresh record with the given texts (null: empty), time 0.0, words 0; reference count 1.
  static MsgRecord* create(const char* text = nullptr, const char* threadName = nullptr,
                           const char* clientTitle = nullptr, const char* fromTitle = nullptr);
  /// A new record with copies of all four texts and all scalar fields of `other`.
  static MsgRecord* copyOf(const MsgRecord& other);

  uint32_t category() const { return attributes & MsgAttrCategory; }
  uint32_t bufferBits() const { return (attributes & MsgAttrBuffer) >> 4; }
};
static_assert(offsetof(MsgRecord, threadName) == 52);
static_assert(offsetof(MsgRecord, clientTitle) == 112);
static_assert(offsetof(MsgRecord, fromTitle) == 172);
static_assert(offsetof(MsgRecord, text) == 232);
static_assert(offsetof(MsgRecord, attributes) == 292);
static_assert(offsetof(MsgRecord, promptAttributes) == 296);
static_assert(offsetof(MsgRecord, code) == 300);
static_assert(offsetof(MsgRecord, time) == 304);
static_assert(offsetof(MsgRecord, timeStatus) == 312);
static_assert(offsetof(MsgRecord, ownerWindow) == 316);
static_assert(sizeof(MsgRecord) == 320);

/// The record at a heap offset, null for 0.
MsgRecord* msgRecord(uint32_t offset);
void addRef(MsgRecord* message);
void release(MsgRecord* message);
/// A copy of a shared string's text (without its lock while nobody changes it).
std::string textOf(const SharedString& text);

/// Categories.
enum : uint32_t { kCatError = 0, kCatWarning = 1, kCatInformation = 2, kCatCritical = 3 };

/// Whether category `a` is at least as grave as `b`.
bool categoryIsWorseOrEqual(int32_t a, int32_t b);
/// "x", "w", "i", "!!"; "" for any other value.
const char* categoryLetter(uint32_t category);
/// The box icon of a category: hand, exclamation or information; 0 for an unknown value.
uint32_t categoryIcon(uint32_t category);

/// The local date and time now, as a record's time stamp.
double msgTimeNow();
/// A time stamp in seconds since 1980-01-01.
uint32_t msgTimeToTsa(double time);
/// "C\tText\tApplication\tEvent\tTime\tFrom"
extern const char kMsgLineHeader[];
/// The message as one log line: category letter, text, client title, thread name, time of day
/// and from-title, separated by tabs; line breaks inside become blanks.
std::string msgRecordLine(const MsgRecord& message);

/// Enters the destroy routine of message records in this process's table.
void registerMsgRecordRoutine();

}  // namespace vek::msgsystem
