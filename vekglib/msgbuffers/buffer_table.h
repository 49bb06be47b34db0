// The message buffers' own operations behind msgsystem/message_buffers.h and
// msgsystem/buffer_dump.h, which the message system and the crash report call; this folder
// installs them when the library starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "msgsystem/buffer_dump.h"
#include "msgsystem/message_buffers.h"
#include "msgsystem/msg_record.h"

namespace vek::msgbuffers {

using msgsystem::MsgRecord;
using msgsystem::msgbuf::DumpedMessage;
using msgsystem::msgbuf::DumpSink;
using msgsystem::msgbuf::kDumpTextBytes;
using msgsystem::msgbuf::kDumpTitleBytes;
using msgsystem::msgbuf::kFirstBuffer;
using msgsystem::msgbuf::kLastBuffer;

bool exists(int number);
bool forceInteractivity(int number);
bool create(int number);
void save(int number, const MsgRecord& message);
void add(int number, MsgRecord& message, bool keepItself);
void clearTable();
void releaseAll();
void registerRoutines();
uint32_t addedCount(int number);
std::string newestText(int number);
void setForceInteractivity(int number, bool on);

size_t dumpBuffers(DumpSink sink, void* context);
size_t dumpedMessageLine(const DumpedMessage& message, char* out, size_t size);

}  // namespace vek::msgbuffers
