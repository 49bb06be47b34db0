// The request primitive of the load steps, module error texts, progress and the page transfers.
#include "vekload/module_request.h"

#include <algorithm>
#include <cstring>

#include "vekglib/messages.h"
#include "vekglib/virtual_drives.h"

namespace vek::load {

namespace {

// Sends requests to a controller and builds page transfers and message texts on top of that. The
// pointer overload of SendModuleRequest does the sending, by request block when the session has a
// route and synchronously otherwise, and repeats after communication errors until the session is
// cancelled; the vector overload wraps it. LoadPagesInOrder goes through that wrapper, so its
// pages get the retry question. LoadPagesPipelined drives the client's blocks itself and gives up
// at the first failure. Both take their bytes from pageRequest and leave the result in the
// header's failed mark.
constexpr uint16_t kModuleErrorBit = 0x20;
constexpr size_t kMostInFlight = 10;

}  // namespace

bool SendModuleRequest(LoadContext& ctx, const uint8_t* request, int length, uint8_t open, uint8_t* answer,
                       uint16_t* answerLength, uint16_t* comErr, uint16_t* modErr, uint32_t flags, int32_t* combined,
                       const char* description) {
  // Read once before the loop, because each attempt overwrites *answerLength with the size it
  // received; a retry must still offer the caller's full buffer. A null or zero length counts as
  // 128 bytes.
  const uint16_t capacity = answerLength && *answerLength ? *answerLength : 128;
  for (;;) {
    if (ctx.session.Cancelled()) return false;
    RequestOutcome r;
    if (const uint32_t route = ctx.session.Route()) {
      const uint32_t block = ctx.client.Allocate();
      if (!block) {
        r.comErr = kNoRequestBlock;
      } else {
        if (ctx.client.Start(block, request, length, open, flags, description, route))
          r = ctx.client.Await(block, capacity);
        else
          r.comErr = kNoRequestBlock;
        // The block is freed whether or not it could be started, so a retry begins with a new one.
        ctx.client.Free(block);
      }
    } else {
      r = ctx.client.Synch(request, length, open, capacity, flags, description);
      if (combined) *combined = r.combined;
    }
    if (answer && !r.answer.empty()) std::memcpy(answer, r.answer.data(), std::min<size_t>(r.answer.size(), capacity));
    if (answerLength) *answerLength = uint16_t(r.answer.size());
    if (comErr) *comErr = r.comErr;
    if (modErr) *modErr = r.modErr;
    // A module error alone goes back to the caller without a question: comErr 0x20 masks to 0 and
    // returns, while kNoRequestBlock (0x0100) stays nonzero and leads to the retry question.
    if ((r.comErr & ~kModuleErrorBit) == 0) return r.ok;
    ctx.session.AskRetryModule(length > 0 ? request[0] : 0, length > 1 ? request[1] : 0);
    if (ctx.session.Cancelled()) return false;
  }
}

// The length goes in as the capacity and comes back as the answer's size. If the session is
// already cancelled it is not updated, and the answer is then `capacity` zero bytes, so test `ok`
// before reading it.
RequestOutcome SendModuleRequest(LoadContext& ctx, const std::vector<uint8_t>& request, uint32_t flags,
                                 uint16_t capacity, const char* description) {
  RequestOutcome out;
  out.answer.resize(capacity);
  uint16_t length = capacity;
  out.ok = SendModuleRequest(ctx, request.data(), int(request.size()), 0, out.answer.data(), &length, &out.comErr,
                             &out.modErr, flags, &out.combined, description);
  out.answer.resize(std::min<size_t>(length, capacity));
  return out;
}

std::string FormatModuleError(uint32_t code) {
  if (code == 0 || code > 255) return "Illegal ModErr value " + std::to_string(code);
  int32_t error = 0;
  const char* translated = VEKTransVirtDrive("Prod:\\System\\VEKline", 0, &error);
  const std::string file = translated ? translated : "Prod:\\System\\VEKline";
  int32_t status = 0;
  const char* text = VEKmsgGetClientMsg(file.c_str(), code, 0x80000000u, &status);
  std::string result = text ? text : "";
  // Status 1 from the first lookup leads to a second one with flags 0, whose text replaces the
  // first.
  if (status == 1) {
    text = VEKmsgGetClientMsg(file.c_str(), code, 0, &status);
    result = text ? text : "";
  }
  // The code goes into the text whichever lookup found it, so that no placeholder is shown.
  return BakePlaceholder(result, "@ME", std::to_string(code));
}

std::string BakePlaceholder(const std::string& text, const std::string& placeholder, const std::string& value) {
  const char* baked = VEKmsgBakeString(text.c_str(), placeholder.c_str(), value.c_str());
  return baked ? baked : text;
}

std::string FillMessage(LoadSession& session, uint32_t n,
                        const std::vector<std::pair<std::string, std::string>>& placeholders) {
  std::string text = session.Message(n);
  // Each value goes into the result of the one before, so a value containing a later placeholder
  // is itself filled in.
  for (const auto& [placeholder, value] : placeholders) text = BakePlaceholder(text, placeholder, value);
  return text;
}

void PutProgress(LoadContext& ctx, int percent) {
  ctx.session.PutInfo(
      FillMessage(ctx.session, 2501, {{"@file", ctx.displayName}, {"@percent", std::to_string(percent)}}));
}

namespace {

// Builds the five leading bytes and then only the page's used length; an empty page gives a
// request of five bytes. The page index travels as one byte, so it wraps above 255.
std::vector<uint8_t> pageRequest(const CImageHeader& header, uint8_t pla, uint8_t ela, uint8_t code, uint8_t number,
                                 int page) {
  const int length = std::clamp(header.PageLength(page), 0, int(kCodePageSize));
  uint8_t bytes[5 + kCodePageSize] = {pla, ela, code, number, uint8_t(page)};
  if (length > 0) std::memcpy(bytes + 5, header.Pages()[size_t(page)].data(), size_t(length));
  return std::vector<uint8_t>(bytes, bytes + 5 + length);
}

}  // namespace

void LoadPagesInOrder(LoadContext& ctx, CImageHeader& header, uint8_t pla, uint8_t ela, uint8_t code, uint8_t number) {
  // Bounded by the pages actually held, since pageRequest indexes them directly.
  const int count = std::min(header.SegmentCount(), header.PagesHeld());
  for (int i = 0; i < count && !header.Failed(); ++i) {
    RequestOutcome r = SendModuleRequest(ctx, pageRequest(header, pla, ela, code, number, i));
    // The replacement keeps its own index, and only one page is skipped per round: a second error
    // 11 fails the image. With 4 pages and page 1 refused, page 2 is sent and the progress goes
    // from 25 to 75.
    if (!r.ok && r.modErr == 11 && i != count - 1) {
      // The controller skips this page: the next one goes in its place.
      ++i;
      r = SendModuleRequest(ctx, pageRequest(header, pla, ela, code, number, i));
    }
    if (r.ok) {
      PutProgress(ctx, (i + 1) * 100 / count);
      continue;
    }
    // No text is put when modErr is 0, as after a cancelled session.
    if (r.modErr == 20) {
      ctx.session.PutError(
          FillMessage(ctx.session, 2005, {{"@PLA", std::to_string(pla)}, {"@ELA", std::to_string(ela)}}), 0);
      ctx.session.CancelIfModule(pla, ela);
    } else if (r.modErr != 0) {
      ctx.session.PutError(FormatModuleError(r.modErr), 0);
    }
    header.MarkFailed();
  }
}

void LoadPagesPipelined(LoadContext& ctx, CImageHeader& header, uint8_t pla, uint8_t ela, uint8_t code, uint8_t number,
                        bool allPages) {
  const int count = std::min(header.SegmentCount(), header.PagesHeld());
  if (count <= 0) return;
  // Block by page; 0 means nothing is outstanding, because the page was left out, not started yet
  // or already read.
  std::vector<uint32_t> blocks(size_t(count), 0);
  bool failed = false;
  auto start = [&](int page) {
    const CodePage& bytes = header.Pages()[size_t(page)];
    if (!allPages && header.PageLength(page) == int(kCodePageSize) &&
        std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
      return;
    const uint32_t block = ctx.client.Allocate();
    const std::vector<uint8_t> request = pageRequest(header, pla, ela, code, number, page);
    if (!block || !ctx.client.Start(block, request.data(), int(request.size()), 0, 0, nullptr, ctx.session.Route())) {
      if (block) ctx.client.Free(block);
      failed = true;
      return;
    }
    blocks[size_t(page)] = block;
  };
  for (int page = 0; page < std::min<int>(kMostInFlight, count) && !failed; ++page) start(page);
  // Blocks are awaited in page order even if later ones finish sooner. With 12 pages, 0 to 9 start
  // at once, page 10 after page 0 and page 11 after page 1.
  for (int e = 0; e < count && !failed; ++e) {
    if (const uint32_t block = blocks[size_t(e)]) {
      const RequestOutcome r = ctx.client.Await(block, 121);
      ctx.client.Free(block);
      blocks[size_t(e)] = 0;
      if (!r.ok) failed = true;
    }
    // The next page takes the place of the one just done, so that no more than ten wait.
    if (!failed && e + int(kMostInFlight) < count) start(e + int(kMostInFlight));
    if (!failed) PutProgress(ctx, (e + 1) * 100 / count);
  }
  // After a failure the requests still under way are awaited before their blocks are freed, and
  // their results are dropped. After a success every entry is already 0.
  for (uint32_t& block : blocks) {
    if (!block) continue;
    ctx.client.Await(block, 121);
    ctx.client.Free(block);
    block = 0;
  }
  if (failed) header.MarkFailed();
}

}  // namespace vek::load
