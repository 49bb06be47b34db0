// Fuzzing a search answer taken into a port object: the first byte chooses how the answer came
// (bit 0 to a broadcast, bit 1 under the search password), the rest is the answer's item list,
// merged twice; then every getter reads the items, and the list's bytes go through the label
// form both ways.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "port/item_list.h"
#include "port/pelmar.h"
#include "quiet_reporting.h"
#include "tn471xnet/net_utils.h"

using namespace vek::tn471x;

namespace {

void text(HRESULT (CPelmar::*getter)(BSTR*), CPelmar* port) {
  BSTR b = nullptr;
  (port->*getter)(&b);
  vek::bstrFree(b);
}

template <class T>
void value(HRESULT (CPelmar::*getter)(T*), CPelmar* port) {
  T v{};
  (port->*getter)(&v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size < 1 || size > 4000) return 0;
  const std::string list(reinterpret_cast<const char*>(data) + 1, size - 1);
  CPelmar* port = new CPelmar(tn471xModule(), nullptr);
  port->MergeReply({0x7F000001, 26487}, list, data[0] & 1, data[0] & 2);
  port->MergeReply({0x7F000002, 26487}, list, false, false);
  // A well-formed list with items loads them; a malformed one loads nothing.
  if (IsWellFormed(list) == port->items().empty() && !list.empty()) std::abort();
  for (const auto& [tag, v] : port->items())
    if (v.size() > 255) std::abort();
  for (auto g : {&CPelmar::get_EthernetMAC,     &CPelmar::get_Serial,        &CPelmar::get_PromVersion,
                 &CPelmar::get_RunningIP,       &CPelmar::get_RunningMask,   &CPelmar::get_RunningGW1,
                 &CPelmar::get_RunningGW2,      &CPelmar::get_DHCP_DNS1,     &CPelmar::get_DHCP_DNS2,
                 &CPelmar::get_ConfIP,          &CPelmar::get_ConfMask,      &CPelmar::get_ConfGW1,
                 &CPelmar::get_ConfGW2,         &CPelmar::get_ConfDNS1,      &CPelmar::get_ConfDNS2,
                 &CPelmar::get_ControllerName,  &CPelmar::get_ProjectName,   &CPelmar::get_ControllerDesc,
                 &CPelmar::get_DNSname,         &CPelmar::get_MainComputer1, &CPelmar::get_MainComputer2,
                 &CPelmar::get_PrimaryPassword, &CPelmar::get_Password1,     &CPelmar::get_Password2,
                 &CPelmar::get_Password3,       &CPelmar::get_Password4,     &CPelmar::get_MailServer,
                 &CPelmar::get_MailReply,       &CPelmar::get_MailUser,      &CPelmar::get_MailPassword})
    text(g, port);
  for (auto g : {&CPelmar::get_Subtype, &CPelmar::get_VEKrealModel, &CPelmar::get_Type, &CPelmar::get_HardwareVariant,
                 &CPelmar::get_VEKrealFeatures, &CPelmar::get_ASMModel})
    value(g, port);
  for (auto g : {&CPelmar::get_Features, &CPelmar::get_FoundOnIF, &CPelmar::get_FirmFeatures}) value(g, port);
  for (auto g : {&CPelmar::get_IsValid, &CPelmar::get_IsLocal, &CPelmar::get_UseDHCP, &CPelmar::get_IsEmpty,
                 &CPelmar::get_PasswordLock, &CPelmar::get_SearchPasswordRecognized})
    value(g, port);
  value(&CPelmar::get_PLA, port);
  value(&CPelmar::get_ELA, port);
  (void)port->MacText();
  (void)port->ItemAddress(0x40);
  (void)DumpItems(list);

  // The label form: read from the bytes, and what a name written back reads as.
  std::string name, labels;
  if (ReadLabelForm(list, name) && LabelForm(vek::tn471x::FromUtf8(name), labels)) {
    if (labels.size() > 255) std::abort();
    std::string again;
    if (!ReadLabelForm(labels, again)) std::abort();
  }
  port->Empty();
  port->Release();
  return 0;
}
