// The load steps of task, package and texts images, phase by phase.
#include "vekload/image_steps.h"

#include <algorithm>

#include "vekload/module_request.h"

namespace vek::load {

namespace {

using Fill = std::vector<std::pair<std::string, std::string>>;

// Carries one image through its load phases: a caller passes the phase number, and each function
// acts only on the numbers it knows. Flags on the image link the phases: a failure silences all
// later ones except 18, which registers the result, while removed and unchanged spare work that is
// already done. Expected module errors are taken as success where they occur. Tasks and packages
// are spread over several phases, whereas texts are handled entirely in phase 11 with three
// overlapping requests.
std::string num(int n) { return std::to_string(n); }

// Both errors are taken as passing: phase 6 of a task only reports them, and phase 7 repeats its
// request while they last.
bool busy(const RequestOutcome& r) { return !r.ok && (r.modErr == 13 || r.modErr == 14); }

// An empty answer reads as 0, so bit tests on it fail and a count taken from it never matches.
uint8_t firstByte(const RequestOutcome& r) { return r.answer.empty() ? 0 : r.answer[0]; }

/// An error message of a failed step: with its module error text, or none when the failure had
/// no module error (a communication error was handled already, or the session was cancelled).
void failStep(LoadContext& ctx, CImageHeader& image, const RequestOutcome& r, uint32_t message, Fill fill) {
  if (r.modErr != 0) {
    fill.emplace_back("@moderr", FormatModuleError(r.modErr));
    ctx.session.PutError(FillMessage(ctx.session, message, fill), 0);
  }
  image.MarkFailed();
}

// Checks what a task depends on before anything of it is loaded: the packages it uses and, if it
// calls the library, task 255 with its checksum.
void checkPackagesAndLibrary(LoadContext& ctx, CTaskImageHeader& image) {
  LoadSession& s = ctx.session;
  const TaskLoadValues& v = image.Values();
  const uint8_t pla = v.pla, ela = v.ela;
  for (int n = 0; n < 256; ++n) {
    if (!v.packages.test(size_t(n))) continue;
    const uint8_t package = uint8_t(n);
    // A package compiled in this session, or one that was asked for before, needs no request;
    // several tasks may use the same one.
    if (s.IsDPacCompiled(pla, ela, package) || s.IsNumberChecked(pla, ela, package)) continue;
    const RequestOutcome r = SendModuleRequest(ctx, {pla, ela, 61, package, 0, 0});
    // Only module error 5 counts as a missing package. The loop goes on after it, so each missing
    // package gets its own message.
    if (r.ok || r.modErr != 5) {
      s.MarkNumberChecked(pla, ela, package);
    } else {
      s.PutError(FillMessage(s, 19005, {{"@VLn", num(package)}, {"@TLn", num(v.task)}}), 0);
      image.MarkFailed();
    }
  }
  if (!v.callsLibrary) return;
  if (s.IsTaskCompiled(pla, ela, 255)) return;
  // The flag belongs to the session and is set through this reference, so a later task expecting
  // the same checksum at the same offset skips the requests.
  bool& verified = s.VerifiedFlag(pla, ela, v.libraryChecksum, v.checksumOffset);
  if (verified) return;
  const RequestOutcome status = SendModuleRequest(ctx, {pla, ela, 22, 255}, kLoadFlags, 10);
  if (!status.ok || !(firstByte(status) & 0x80)) {
    s.PutError(FillMessage(s, 19012, {{"@TLn", num(v.task)}}), 0);
    image.MarkFailed();
    return;
  }
  // An offset of 0 leaves no checksum to compare; the status answer alone is enough.
  if (v.checksumOffset == 0) {
    verified = true;
    return;
  }
  // The answer holds bytes 7 to 126 of the 128-byte code block.
  const int position = int(v.checksumOffset % 128) - 7;
  // A checksum that differs is read a second time before it counts as wrong, while a failed
  // request ends the check at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const RequestOutcome block = SendModuleRequest(ctx, {pla, ela, 13, 255, uint8_t(v.checksumOffset / 128)}, 4, 120);
    if (!block.ok) {
      image.MarkFailed();
      return;
    }
    // All four bytes must lie inside the answer: with 120 bytes the last usable position is 116.
    if (position >= 0 && size_t(position) + 4 <= block.answer.size()) {
      const uint8_t* p = block.answer.data() + position;
      const uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      if (value == v.libraryChecksum) {
        verified = true;
        return;
      }
    }
  }
  // Reached after two reads without a match, and also when the position lies outside the answer.
  s.PutError(FillMessage(s, 19014, {{"@TLn", num(v.task)}}), 0);
  image.MarkFailed();
}

}  // namespace

void TaskImagePhase(LoadContext& ctx, CTaskImageHeader& image, int n) {
  LoadSession& s = ctx.session;
  const TaskLoadValues& v = image.Values();
  const uint8_t pla = v.pla, ela = v.ela, task = v.task;
  // The third byte is a placeholder for the request code: request(19) gives {pla, ela, 19, task}.
  const std::vector<uint8_t> head{pla, ela, 0, task};
  auto request = [&](uint8_t code) {
    std::vector<uint8_t> r = head;
    r[2] = code;
    return r;
  };
  // Comes before the test for failure, so that a failed image is registered too, as not loaded.
  if (n == 18) {
    s.RegisterLoadedTask(!image.Failed(), image.SegmentCount(), pla, ela);
    return;
  }
  if (image.Failed()) return;
  switch (n) {
    case 3: checkPackagesAndLibrary(ctx, image); break;
    case 5: {
      const RequestOutcome r = SendModuleRequest(ctx, request(19));
      if (!(r.ok || r.modErr == 9 || r.modErr == 15 || r.modErr == 16))
        failStep(ctx, image, r, 19001, {{"@ln", num(task)}});
      break;
    }
    case 6: {
      if (image.removed) break;
      // One attempt without waiting. Error 9 counts as removed, a busy task is only reported, and
      // any other error is left to phase 7, which sends the request again.
      const RequestOutcome r = SendModuleRequest(ctx, request(145));
      if (r.ok || r.modErr == 9)
        image.removed = true;
      else if (busy(r))
        s.ReportStillRunning(pla, ela, v.cycle);
      break;
    }
    case 7: {
      if (image.removed) break;
      // The waiting time grows with the cycle value: a cycle of 10 allows 10 * 100 + 1000 = 2000
      // ms.
      const uint64_t limit = uint64_t(v.cycle) * 100 + 1000;
      const uint64_t first = ctx.client.NowMs();
      RequestOutcome r = SendModuleRequest(ctx, request(145));
      while (busy(r) && ctx.client.NowMs() - first < limit) r = SendModuleRequest(ctx, request(145));
      // When the time is up one last request decides; if the task is still busy then, it is
      // reported as a failure.
      if (busy(r)) r = SendModuleRequest(ctx, request(145));
      if (r.ok || r.modErr == 9)
        image.removed = true;
      else
        failStep(ctx, image, r, 19002, {{"@ln", num(task)}});
      break;
    }
    case 13: {
      LoadPagesInOrder(ctx, image, pla, ela, 140, task);
      // Loading the pages can mark the image as failed, and the closing request must not follow an
      // incomplete task.
      if (image.Failed()) break;
      const RequestOutcome r =
          SendModuleRequest(ctx, {pla, ela, 11, task, v.priority, v.cycle, v.apac[0], v.apac[1], v.apac[2], v.apac[3]});
      if (!r.ok && r.modErr != 12) image.MarkFailed();
      break;
    }
    case 14: {
      // Either bit ends the waiting, but only 0x40 without 0x04 is success: a first byte of 0x40
      // passes, while 0x04 and 0x44 are reported.
      auto ready = [](const RequestOutcome& r) { return (firstByte(r) & 0x44) != 0; };
      const uint64_t first = ctx.client.NowMs();
      RequestOutcome r = SendModuleRequest(ctx, request(22), kLoadFlags, 10);
      while (r.ok && !ready(r) && ctx.client.NowMs() - first < 10000)
        r = SendModuleRequest(ctx, request(22), kLoadFlags, 10);
      // One more request follows both a timeout and a failed request, and its answer alone is
      // judged.
      if (!r.ok || !ready(r)) r = SendModuleRequest(ctx, request(22), kLoadFlags, 10);
      if (r.ok) {
        if ((firstByte(r) & 0x40) && !(firstByte(r) & 0x04)) break;
        s.PutError(FillMessage(s, 19013, {{"@ln", num(task)}}), 0);
        image.MarkFailed();
      } else {
        failStep(ctx, image, r, 19003, {{"@ln", num(task)}});
      }
      break;
    }
    case 15:
      if (!SendModuleRequest(ctx, request(151), 0).ok) image.MarkFailed();
      break;
    case 16: {
      const RequestOutcome r = SendModuleRequest(ctx, request(146));
      if (!(r.ok || r.modErr == 14)) failStep(ctx, image, r, 19004, {{"@ln", num(task)}});
      break;
    }
    default: break;
  }
}

namespace {

/// The size of an entry of a variable package's page by its type (bits 3 to 6 of its first
/// byte); 0 for a type that has none.
int entrySize(int type) {
  switch (type) {
    case 1: return 4;
    case 2: return 6;
    case 4:
    case 8: return 2;
    default: return 0;
  }
}

// Compares the types of the entries and not their values, so a package with new values but the
// same layout still matches. The first byte gives the step: 0x08 is type 1 with 4 bytes, 0x10 is
// type 2 with 6 bytes.
bool lastPageMatches(const CDPacImageHeader& image, const std::vector<uint8_t>& answer) {
  if (image.PagesHeld() == 0) return false;
  const int last = image.PagesHeld() - 1;
  const CodePage& page = image.Pages()[size_t(last)];
  // The answer may not be longer than the image's own page, which also keeps every page[pos] below
  // in range. A shorter answer is compared as far as it goes.
  if (size_t(std::clamp(image.PageLength(last), 0, int(kCodePageSize))) < answer.size()) return false;
  for (size_t pos = 0; pos < answer.size();) {
    const int type = (answer[pos] >> 3) & 0x0F;
    if (type != ((page[pos] >> 3) & 0x0F)) return false;
    const int size = entrySize(type);
    // Without a size the loop could not move on to the next entry.
    if (size == 0) return false;
    pos += size_t(size);
  }
  return true;
}

}  // namespace

void CheckUnchanged(LoadContext& ctx, CDPacImageHeader& image) {
  // A clean load compares nothing and leaves the flag as it is.
  if (ctx.session.CleanLoad()) return;
  const uint8_t pla = image.Pla(), ela = image.Ela(), number = image.Number();
  const RequestOutcome r = SendModuleRequest(ctx, {pla, ela, 164, number});
  if (!r.ok) {
    // A module error, or a communication error with no bit other than 0x20, does not fail the
    // image; it just goes on without being compared.
    if ((r.comErr & ~0x20) != 0) image.MarkFailed();
    return;
  }
  ctx.session.MarkNumberChecked(pla, ela, number);
  const int count = firstByte(r);
  image.unchanged = count > 0 && count == image.SegmentCount();
  // For a package without variables the equal segment count decides alone. Variable packages must
  // also match in their last page, numbered count - 1 because pages start at 0.
  if (!image.unchanged || !image.Variable()) return;
  const RequestOutcome last = SendModuleRequest(ctx, {pla, ela, 16, number, uint8_t(count - 1)}, 0);
  image.unchanged = last.ok && lastPageMatches(image, last.answer);
}

// Phase 3 sets the unchanged flag that phases 9 and 12 rely on, so the phases must run in
// ascending order.
void PackageImagePhase(LoadContext& ctx, CDPacImageHeader& image, int n) {
  LoadSession& s = ctx.session;
  const uint8_t pla = image.Pla(), ela = image.Ela(), number = image.Number();
  if (n == 18) {
    s.RegisterLoadedDPac(!image.Failed(), image.SegmentCount(), pla, ela);
    return;
  }
  if (image.Failed()) return;
  if (n == 3) {
    CheckUnchanged(ctx, image);
  } else if (n == 9 && !image.unchanged) {
    const std::string description = FillMessage(s, 29001, {{"@ln", num(number)}});
    const RequestOutcome r = SendModuleRequest(ctx, {pla, ela, 21, number}, kLoadFlags, 121, description.c_str());
    // Errors 5 and 7 let the load go on. Other failures stop it, with a message only if the module
    // gave an error.
    if (!(r.ok || r.modErr == 5 || r.modErr == 7)) {
      if (r.modErr) s.PutError(FillMessage(s, 29002, {{"@ln", num(number)}}), 0);
      image.MarkFailed();
    }
  } else if (n == 12) {
    if (!image.unchanged) {
      const uint8_t pages = uint8_t(std::max(image.SegmentCount(), 1));
      RequestOutcome r = SendModuleRequest(ctx, {pla, ela, 14, number, pages});
      // In a clean load, error 6 is answered by sending request 21 and then trying once more. The
      // outcome of request 21 is ignored because the second attempt shows whether it helped.
      if (!r.ok && r.modErr == 6 && s.CleanLoad()) {
        SendModuleRequest(ctx, {pla, ela, 21, number});
        r = SendModuleRequest(ctx, {pla, ela, 14, number, pages});
      }
      if (!r.ok) {
        if (r.modErr) {
          s.PutError(FormatModuleError(r.modErr), 0);
          // Module error 20 concerns more than this package: the session is told to cancel for the
          // module.
          if (r.modErr == 20) s.CancelIfModule(pla, ela);
        }
        image.MarkFailed();
        return;
      }
    }
    // An unchanged package skips request 14 but still has its pages sent, which brings over values
    // that the type comparison does not look at.
    LoadPagesPipelined(ctx, image, pla, ela, 143, number, image.unchanged || s.KindByte(pla, ela) < 2);
  }
}

void TextsImagePhase(LoadContext& ctx, CTextsHeader& image, int n) {
  LoadSession& s = ctx.session;
  const uint8_t pla = image.Pla(), ela = image.Ela();
  if (n == 18) {
    s.RegisterLoadedText(!image.Failed(), pla, ela);
    return;
  }
  if (n != 11 || image.Failed()) return;
  const std::string clearing = s.Message(30050), defining = s.Message(30051), writing = s.Message(30052);
  struct Slot {
    uint32_t block = 0;
    bool running = false;
  } a, b, c;
  RequestClient& client = ctx.client;
  a.block = client.Allocate();
  b.block = client.Allocate();
  c.block = client.Allocate();
  bool failed = !a.block || !b.block || !c.block;
  // Does nothing once something has failed or while the slot is in use, so a slot must be awaited
  // before it is started again.
  auto start = [&](Slot& slot, const std::vector<uint8_t>& request, uint32_t flags, const std::string& description) {
    if (failed || slot.running) return;
    slot.running =
        client.Start(slot.block, request.data(), int(request.size()), 0, flags, description.c_str(), s.Route());
    if (!slot.running) failed = true;
  };
  auto await = [&](Slot& slot) {
    if (!slot.running) return RequestOutcome{};
    // Cleared before waiting, so that the final clean-up does not wait for the same request twice.
    slot.running = false;
    const RequestOutcome r = client.Await(slot.block, 121);
    if (r.modErr == 20) s.CancelIfModule(pla, ela);
    return r;
  };
  // One more than the highest number sent: with 4 entries the loop handles texts 1, 2 and 3, and
  // number 0 is skipped.
  const int entries = image.Entries();
  constexpr int kLastText = 239;
  if (!failed) {
    // Clearing runs ahead of defining, and defining ahead of writing. With texts 1 and 2 being
    // cleared, 1 is defined once its clearing is done; in the first round 3 is cleared, 2 defined
    // and 1 written. Each number is thus cleared before it is defined, and defined before its text
    // is sent.
    start(c, {pla, ela, 31, 1}, kLoadFlags, clearing);
    start(a, {pla, ela, 31, 2}, kLoadFlags, clearing);
    const RequestOutcome first = await(c);
    if (entries >= 2) start(b, {pla, ela, 158, 1, image.Size(1)}, kLoadFlags, defining);
    bool ended = false;
    if (!first.ok) {
      // Error 19 means that there is nothing further to clear, so it ends the clearing without
      // failing the load.
      if (first.modErr == 19)
        ended = true;
      else
        failed = true;
    }
    for (int d = 1; d < entries && !failed; ++d) {
      const uint8_t t = uint8_t(d);
      if (!ended) {
        const RequestOutcome cleared = await(a);
        if (!cleared.ok && cleared.modErr != 19) {
          failed = true;
          break;
        }
        // Stops at the last number: round 237 still clears 239, but round 238 would ask for 240.
        if (d > kLastText - 2) {
          ended = true;
        } else if (!cleared.ok) {
          const RequestOutcome more =
              SendModuleRequest(ctx, {pla, ela, 138, uint8_t(d + 2)}, kLoadFlags, 121, clearing.c_str());
          if (!more.ok && more.modErr == 19) ended = true;
        }
        if (!ended) start(a, {pla, ela, 31, uint8_t(d + 2)}, kLoadFlags, clearing);
      }
      RequestOutcome defined = await(b);
      // Error 18 gets one more chance: the number is cleared again and then defined again, and
      // only the second definition counts.
      if (!defined.ok && defined.modErr == 18) {
        SendModuleRequest(ctx, {pla, ela, 31, t}, kLoadFlags, 121, clearing.c_str());
        start(b, {pla, ela, 158, t, image.Size(d)}, kLoadFlags, defining);
        defined = await(b);
      }
      if (!defined.ok) {
        s.PutError(FillMessage(s, 30053, {{"@ln", num(d)}, {"@s", FormatModuleError(defined.modErr)}}), 0);
        failed = true;
        break;
      }
      if (d < entries - 1) start(b, {pla, ela, 158, uint8_t(d + 1), image.Size(d + 1)}, kLoadFlags, defining);
      // The previous text must have been written before its slot is used again; in the first round
      // nothing is running here yet.
      if (c.running && !await(c).ok) {
        failed = true;
        break;
      }
      const std::string& text = image.Text(d);
      if (!text.empty()) {
        std::vector<uint8_t> request{pla, ela, 133, t};
        request.insert(request.end(), text.begin(), text.end());
        start(c, request, 0, writing);
      }
      // The loop body needs at least 2 entries, so the divisor is never 0. Text 2 of 5 entries
      // gives 2 * 100 / 4 = 50.
      PutProgress(ctx, d * 100 / (entries - 1));
    }
    if (!failed && !ended) {
      // Clear upwards from the first number not cleared yet until the controller has no more.
      RequestOutcome cleared = await(a);
      // The clearing already running is one number behind this start: with 4 entries the last
      // round started 5, so this goes on with 6. With no or one entry, 2 is running and 3 follows.
      for (int k = std::max(entries, 1) + 2; cleared.ok && k <= kLastText; ++k) {
        start(a, {pla, ela, 31, uint8_t(k)}, kLoadFlags, clearing);
        cleared = await(a);
      }
      if (!cleared.ok && cleared.modErr != 19) failed = true;
    }
  }
  // A running request is awaited before its block is freed, on the failure paths as well. The last
  // text's writing is checked only here, so its result still counts, while leftovers in the other
  // two slots do not.
  for (Slot* slot : {&a, &b, &c}) {
    if (slot->running) {
      const RequestOutcome r = await(*slot);
      if (slot == &c && !r.ok) failed = true;
    }
    if (slot->block) client.Free(slot->block);
  }
  if (failed) image.MarkFailed();
}

}  // namespace vek::load
