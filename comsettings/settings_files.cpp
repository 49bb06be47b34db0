// The channel file and the routing file over their documents.
#include "comsettings/settings_files.h"

#include <algorithm>

namespace vek::comsettings {

namespace {

/// A document of the file, or an empty one when there is no such file.
std::error_code readOrEmpty(const std::string& path, ProfileDocument& out) {
  const std::error_code ec = ProfileDocument::read(path, out);
  // Only a missing file counts as an empty document. Other errors go back to the caller, who would
  // otherwise take an unreadable file for one without sections.
  if (ec == std::errc::no_such_file_or_directory) {
    // The caller may pass a document that already holds sections, so it is reset rather than left
    // as it was.
    out = ProfileDocument();
    return {};
  }
  return ec;
}

/// Sets the key in the order given, or removes it for an empty value.
std::error_code setOrRemove(ProfileDocument& d, size_t section, std::string_view key, std::string_view value,
                            const std::vector<std::string_view>& order) {
  // An empty value means "no such key" here, so a key is not written with nothing after its equals
  // sign. Removal reports success whether or not the key was there.
  if (value.empty()) {
    d.remove(section, key);
    return {};
  }
  return d.set(section, key, value, order);
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. Its views point at string literals and cannot dangle.
const std::vector<std::string_view>& serverKeyOrder() {
  static const std::vector<std::string_view> keys = {
      "Default",           "Trace",      "RouteTable", "IncomingTCPIP",  "PublicCalls", "AutoCheck",
      "IncomingTcpIpPort", "ComRetries", "Password",   "RequirePassword"};
  return keys;
}

const std::vector<std::string_view>& channelKeyOrder(std::string_view type) {
  static const std::vector<std::string_view> serial = {
      "Name", "Type", "Description", "Port", "BitRate", "Handshake", "MessageTimeOut", "CharTimeOut", "CtsTimeOut"};
  static const std::vector<std::string_view> tcp = {"Name", "Type",     "Description",    "Host",
                                                    "Port", "Password", "RequirePassword"};
  static const std::vector<std::string_view> group = {"Name",       "Type",          "Description",
                                                      "Password",   "DialUpRetries", "MaxNoOfIn",
                                                      "MaxNoOfOut", "MaxNoOfSync",   "BreakDelay"};
  static const std::vector<std::string_view> modem = {"Name",          "Type",          "Description",    "DialUpGroup",
                                                      "Port",          "BitRate",       "MessageTimeOut", "CharTimeOut",
                                                      "DialUpTimeOut", "PropertiesFile"};
  static const std::vector<std::string_view> other = {"Name", "Type", "Description"};
  // A section without a Type is handled as a serial one, so it gets the serial order. A type that
  // matches no name here falls through to the three keys of `other`.
  if (sameName(type, kSerialType) || sameName(type, kLocalSerialType) || type.empty()) return serial;
  if (sameName(type, kTcpType)) return tcp;
  if (sameName(type, kModemGroupType)) return group;
  if (sameName(type, kModemType)) return modem;
  return other;
}

// setEntry pairs these keys by position with its array of texts. Reordering or adding a key here
// without the same change there would store texts under the wrong keys.
const std::vector<std::string_view>& routingKeyOrder() {
  static const std::vector<std::string_view> keys = {"MinPLA", "MaxPLA",  "MinELA",     "MaxELA",
                                                     "Device", "Address", "Description"};
  return keys;
}

// A path without a file succeeds and leaves `out` empty, so a caller can fill in a new file and
// write it.
std::error_code ChannelFile::read(const std::string& path, ChannelFile& out) {
  return readOrEmpty(path, out.document_);
}

std::error_code ChannelFile::write(const std::string& path, bool groupReadable) const {
  // The callback sets the access rights on the path it is given. Any result but Kept or Changed,
  // Missing included, comes back as permission_denied.
  return document_.write(path, [groupReadable](const std::string& replacement) {
    const FileProtection done = protectChannelFile(replacement, groupReadable);
    return done == FileProtection::Kept || done == FileProtection::Changed
               ? std::error_code()
               : std::make_error_code(std::errc::permission_denied);
  });
}

// Reads the first server section. A missing section and a missing key both give empty text, so a
// caller cannot tell them apart.
std::string ChannelFile::server(std::string_view key) const {
  const std::vector<size_t> sections = document_.sectionsNamed(kServerSection);
  if (sections.empty()) return {};
  return document_.value(sections.front(), key).value_or(std::string());
}

std::error_code ChannelFile::setServer(std::string_view key, std::string_view value) {
  std::vector<size_t> sections = document_.sectionsNamed(kServerSection);
  if (sections.empty()) {
    // Clearing a key needs no section, so none is made just to stay empty.
    if (value.empty()) return {};
    size_t made = 0;
    // A new server section goes to position 0, ahead of the sections already in the document.
    if (const std::error_code ec = document_.insertSection(0, kServerSection, made)) return ec;
    sections.push_back(made);
  }
  return setOrRemove(document_, sections.front(), key, value, serverKeyOrder());
}

// The result counts device sections, not all sections of the document, and is the index that
// channel, setChannel and removeChannel take. The first match wins. A section without a Name
// compares as empty text.
std::optional<size_t> ChannelFile::findChannel(std::string_view name) const {
  const std::vector<size_t> sections = document_.sectionsNamed(kDeviceSection);
  for (size_t i = 0; i < sections.size(); ++i) {
    if (sameName(document_.value(sections[i], "Name").value_or(std::string()), name)) return i;
  }
  return std::nullopt;
}

std::string ChannelFile::channel(size_t index, std::string_view key) const {
  return document_.value(deviceSection(index), key).value_or(std::string());
}

std::error_code ChannelFile::setChannel(size_t index, std::string_view key, std::string_view value) {
  const size_t section = deviceSection(index);
  // The order follows the type stored before this call. When the key being set is Type itself, the
  // old type still decides where it goes.
  const std::string type = document_.value(section, "Type").value_or(std::string());
  return setOrRemove(document_, section, key, value, channelKeyOrder(type));
}

std::error_code ChannelFile::addChannel(std::string_view name, std::string_view type, size_t& index) {
  const std::vector<size_t> sections = document_.sectionsNamed(kDeviceSection);
  // The new channel goes right behind the last device section, or to the end of the document when
  // there is none. With device sections at 1 and 3, `before` is 4.
  const size_t before = sections.empty() ? document_.sectionCount() : sections.back() + 1;
  size_t made = 0;
  if (const std::error_code ec = document_.insertSection(before, kDeviceSection, made)) return ec;
  // The order comes from the `type` argument, because the new section has no Type to look up yet.
  std::error_code ec = setOrRemove(document_, made, "Name", name, channelKeyOrder(type));
  if (!ec) ec = setOrRemove(document_, made, "Type", type, channelKeyOrder(type));
  if (ec) {
    // A refused name or type takes the half-made section out again, so a failed call leaves no
    // nameless channel behind.
    document_.removeSection(made);
    return ec;
  }
  // The new section follows all the earlier device sections, so their old count is its index: with
  // two channels before, it is 2.
  index = sections.size();
  return {};
}

// Channels behind the removed one move down by one, so indexes a caller still holds for them must
// be looked up again.
void ChannelFile::removeChannel(size_t index) { document_.removeSection(deviceSection(index)); }

std::error_code RoutingFile::read(const std::string& path, RoutingFile& out) {
  return readOrEmpty(path, out.document_);
}

// The texts are listed in the order of RouteText's members. A missing key reads as empty text,
// which setEntry turns back into a missing key.
RouteText RoutingFile::entry(size_t index) const {
  const size_t s = entrySection(index);
  const auto text = [&](std::string_view key) { return document_.value(s, key).value_or(std::string()); };
  return {text("MinPLA"), text("MaxPLA"),  text("MinELA"),     text("MaxELA"),
          text("Device"), text("Address"), text("Description")};
}

std::error_code RoutingFile::setEntry(size_t index, const RouteText& e) {
  const size_t s = entrySection(index);
  // Same order as routingKeyOrder. The views borrow from `e`, which outlives the call.
  const std::string_view texts[] = {e.minPla, e.maxPla, e.minEla, e.maxEla, e.device, e.address, e.description};
  // Every text is checked before any is set, so a refused entry changes nothing.
  ProfileDocument changed = document_;
  const std::vector<std::string_view>& keys = routingKeyOrder();
  for (size_t k = 0; k < keys.size(); ++k) {
    // A refusal at the fifth key drops the copy together with the four changes already made to it.
    if (const std::error_code ec = setOrRemove(changed, s, keys[k], texts[k], keys)) return ec;
  }
  document_ = std::move(changed);
  return {};
}

// `before` counts routing entries, not sections of the document. With entries at sections 2 and 5,
// `before` 1 inserts at 5, and 2 or more inserts at 6, behind the last one.
std::error_code RoutingFile::insertEntry(size_t before, const RouteText& e) {
  const std::vector<size_t> sections = document_.sectionsNamed(kRoutingSection);
  size_t at = document_.sectionCount();
  if (before < sections.size()) {
    at = sections[before];
  } else if (!sections.empty()) {
    at = sections.back() + 1;
  }
  // Inserting and filling happen on a copy, so a refused text does not leave an empty entry in
  // this file.
  RoutingFile changed(document_);
  size_t made = 0;
  if (const std::error_code ec = changed.document_.insertSection(at, kRoutingSection, made)) return ec;
  // The index of the new entry is `before` held to the old count: with three entries, 9 becomes 3.
  if (const std::error_code ec = changed.setEntry(std::min(before, sections.size()), e)) return ec;
  document_ = std::move(changed.document_);
  return {};
}

void RoutingFile::removeEntry(size_t index) { document_.removeSection(entrySection(index)); }

void RoutingFile::moveEntry(size_t index, size_t before) {
  const std::vector<size_t> sections = document_.sectionsNamed(kRoutingSection);
  // The target is a position in the document as it stands before the move. With entries at
  // sections 1, 2 and 4, a `before` of 3 or more gives 5, right behind the last entry.
  const size_t to = before < sections.size() ? sections[before] : sections.back() + 1;
  document_.moveSection(sections.at(index), to);
}

}  // namespace vek::comsettings
