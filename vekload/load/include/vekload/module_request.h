// The request primitive of every load step, the texts of module errors, the two ways pages go
// to a controller, and the progress message after each page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vekload/image_header.h"
#include "vekload/load_session.h"

namespace vek::load {

/// Request flags: 0x40000 for the load requests.
constexpr uint32_t kLoadFlags = 0x40000;

/// One request to a controller with VEKcomSynch's arguments: request bytes and length, the open
/// byte (tries), the answer buffer with its length in and out, the communication and module
/// errors, the flags word, the combined status (only without a route) and a description. A
/// communication error (other than the module-error bit 0x20) is offered for a retry
/// (`AskRetryModule`) and the request is sent again, or the session is cancelled. True when the
/// controller answered without error; false at once when the session is cancelled.
bool SendModuleRequest(LoadContext& ctx, const uint8_t* request, int length, uint8_t open, uint8_t* answer,
                       uint16_t* answerLength, uint16_t* comErr, uint16_t* modErr, uint32_t flags, int32_t* combined,
                       const char* description);

/// The same with the answer in an outcome; `capacity` bytes of answer at most (121 by default).
RequestOutcome SendModuleRequest(LoadContext& ctx, const std::vector<uint8_t>& request, uint32_t flags = kLoadFlags,
                                 uint16_t capacity = 121, const char* description = nullptr);

/// The text of a module error: message <code> of "Prod:\System\VEKline", or "Illegal ModErr value
/// <code>" for 0 and codes above 255.
std::string FormatModuleError(uint32_t code);

/// Catalogue message 2501 with the display name and the percentage, sent as information.
void PutProgress(LoadContext& ctx, int percent);

/// Sends the header's pages one request at a time ([PLA, ELA, code, number, i, page]); a middle
/// page refused with module error 11 is skipped. Marks the header failed on a failure.
void LoadPagesInOrder(LoadContext& ctx, CImageHeader& header, uint8_t pla, uint8_t ela, uint8_t code, uint8_t number);

/// Sends the header's pages with up to 10 requests in flight; without `allPages`, full pages of
/// zeros are not sent. Marks the header failed (without a message) on a failure.
void LoadPagesPipelined(LoadContext& ctx, CImageHeader& header, uint8_t pla, uint8_t ela, uint8_t code, uint8_t number,
                        bool allPages);

/// The text with every occurrence of the placeholder replaced by the value.
std::string BakePlaceholder(const std::string& text, const std::string& placeholder, const std::string& value);

/// Catalogue message n with its placeholders filled in turn.
std::string FillMessage(LoadSession& session, uint32_t n,
                        const std::vector<std::pair<std::string, std::string>>& placeholders);

}  // namespace vek::load
