// Message records: their life in the shared heap, categories, time stamps and the log line form.
#include "msgsystem/msg_record.h"

#include <cstdio>
#include <cstring>

#include "platform/local_time.h"
#include "runtime/dispatch.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_objects_internal.h"
#include "time/automation_dates.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"

namespace vek::msgsystem {
namespace {

// A record that is destroyed is nobody's any more: its strings go without their locks.
void freeText(SharedString& s) {
  // `chars` is a heap offset, and 0 means that there is no text block to free.
  if (s.chars) vek::rt::sharedDelete(sharedAddress(s.chars));
  s.chars = 0;
  s.length = 0;
}

// Runs at the last release, through the routine set in create. The strings go first because their
// fields lie inside the record's own block.
int32_t destroyRecord(void* object) {
  auto* m = static_cast<MsgRecord*>(object);
  freeText(m->threadName);
  freeText(m->clientTitle);
  freeText(m->fromTitle);
  freeText(m->text);
  vek::rt::sharedDelete(m);
  return 0;
}

// Gravity: 0 the gravest; anything above 3 is below information.
int rank(int32_t category) {
  switch (category) {
    // Categories 0 to 2 already run from grave to light, but critical is 3 and yet the gravest, so
    // the raw numbers cannot be compared.
    case 3: return 0;
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 4;
  }
}

}  // namespace

MsgRecord* MsgRecord::create(const char* text, const char* threadName, const char* clientTitle, const char* fromTitle) {
  auto* m = static_cast<MsgRecord*>(vek::rt::sharedNew(sizeof(MsgRecord)));
  // Clears every scalar field, so that create needs to set only the header and the strings.
  std::memset(static_cast<void*>(m), 0, sizeof(MsgRecord));
  m->header.construct();
  // The header holds a routine identifier instead of a function address, and each process enters
  // its own destroyRecord under it with registerMsgRecordRoutine.
  m->header.destroy.routine = rt::vekglibRoutine(rt::kMsgRecordDestroy);
  // All four strings are made empty before any text is copied, so that the release below can go
  // over each of them whichever copy throws.
  m->threadName.construct();
  m->clientTitle.construct();
  m->fromTitle.construct();
  m->text.construct();
  try {
    m->threadName.construct(threadName);
    m->clientTitle.construct(clientTitle);
    m->fromTitle.construct(fromTitle);
    m->text.construct(text);
  } catch (...) {
    // Drops the only reference, which frees the texts copied so far together with the record.
    release(m);
    throw;
  }
  return m;
}

MsgRecord* MsgRecord::copyOf(const MsgRecord& other) {
  // The header is not copied: the new record starts with its own count of 1, whatever the count of
  // `other`.
  MsgRecord* m = create(textOf(other.text).c_str(), textOf(other.threadName).c_str(), textOf(other.clientTitle).c_str(),
                        textOf(other.fromTitle).c_str());
  m->attributes = other.attributes;
  m->promptAttributes = other.promptAttributes;
  m->code = other.code;
  m->time = other.time;
  m->timeStatus = other.timeStatus;
  m->ownerWindow = other.ownerWindow;
  return m;
}

MsgRecord* msgRecord(uint32_t offset) { return sharedAddress<MsgRecord>(offset); }
void addRef(MsgRecord* message) { SharedObjAddRef(&message->header); }
void release(MsgRecord* message) { SharedObjRelease(&message->header); }

std::string textOf(const SharedString& text) { return rt::copySharedText(text); }

// A lower rank is graver: 3 against 0 compares 0 <= 1 and holds, 2 against 1 compares 3 <= 2 and
// does not. Unknown categories all rank equal.
bool categoryIsWorseOrEqual(int32_t a, int32_t b) { return rank(a) <= rank(b); }

const char* categoryLetter(uint32_t category) {
  switch (category) {
    case kCatError: return "x";
    case kCatWarning: return "w";
    case kCatInformation: return "i";
    case kCatCritical: return "!!";
    default: return "";
  }
}

uint32_t categoryIcon(uint32_t category) {
  switch (category) {
    case kCatCritical: return 0x10;
    // Errors share the icon of warnings; only critical errors get the hand.
    case kCatError:
    case kCatWarning: return 0x30;
    case kCatInformation: return 0x40;
    default: return 0;
  }
}

double msgTimeNow() {
  const platform::LocalDateTime t = platform::localNow();
  SYSTEMTIME clock{};
  clock.wYear = uint16_t(t.year), clock.wMonth = uint16_t(t.month), clock.wDay = uint16_t(t.day);
  clock.wHour = uint16_t(t.hour), clock.wMinute = uint16_t(t.minute), clock.wSecond = uint16_t(t.second);
  DATE date = 0;
  if (!vek::tsa::systemTimeToVariantTime(clock, &date)) return 0.0;
  // The clock structure was filled without milliseconds, so they are added here as a fraction of a
  // day.
  return date + t.millisecond / 86400000.0;
}

// 29221 is 1980-01-01 counted in days from 1899-12-30. The 0.1 keeps a value just under a full
// second from being cut to the one before: 29222.5 gives 129600.1, thus 129600.
uint32_t msgTimeToTsa(double time) { return uint32_t((time - 29221.0) * 86400.0 + 0.1); }

const char kMsgLineHeader[] = "C\tText\tApplication\tEvent\tTime\tFrom";

std::string msgRecordLine(const MsgRecord& m) {
  std::string line = categoryLetter(m.category());
  line += '\t' + textOf(m.text) + '\t' + textOf(m.clientTitle) + '\t' + textOf(m.threadName);
  // The time of day, rounded to the millisecond.
  double day = m.time - double(int64_t(m.time));
  // In dates before 1899-12-30 the fraction still counts forward from midnight, so only its sign
  // is dropped: -1.25 means 6:00.
  if (day < 0) day = -day;
  int64_t ms = int64_t(day * 86400000.0 + 0.5);
  // Rounding up just before midnight can reach a full day, which would print as hour 24; it stays
  // at 23:59:59.999. A fraction of 0.75 gives 64800000 ms, printed as 18:00:00.000.
  if (ms >= 86400000) ms = 86399999;
  char clock[32];
  std::snprintf(clock, sizeof clock, "\t%2d:%.2d:%.2d.%.3d\t", int(ms / 3600000), int(ms / 60000 % 60),
                int(ms / 1000 % 60), int(ms % 1000));
  line += clock;
  line += textOf(m.fromTitle);
  // Done last, so that it covers all the texts and one message stays one line. A CR LF pair
  // becomes two blanks.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

void registerMsgRecordRoutine() { registerSharedRoutine(rt::vekglibRoutine(rt::kMsgRecordDestroy), destroyRecord); }

}  // namespace vek::msgsystem
