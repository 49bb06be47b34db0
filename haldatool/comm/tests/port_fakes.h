// A network of TCP/IP ports of the test's making: the finder and its found ports record what
// they are told, in order, into the network's journal.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "haldacomm/tcp_port.h"
#include "module_fakes.h"

namespace vek::halda::testing::ports {

// One port's state in the network. Searches and found ports take copies of it, so a change a test
// makes here is seen only by ports listed after the next search. With the defaults, mac and serial
// are enough to describe a port.
struct PortRecord {
  std::string mac, serial, ip = "10.0.0.5", mask = "255.255.255.0", gateway = "10.0.0.1", name = "Room 12",
                           desc = "desc", dns = "room12.local";
  bool dhcp = false;
  // What the setup and the upgrade read.
  bool willLose = false, local = true, valid = true, upgrades = true;
  int16_t type = 3, model = 6811;
  // A successful upgrade copies promAfterUpgrade over prom in the network's record.
  std::string prom = "1.0-0-0", promAfterUpgrade = "1.1-0-0";
};

/// A network of ports; a search finds them all, or the one of the stop serial number alone.
class Network {
 public:
  std::vector<PortRecord> ports;
  std::vector<std::string> calls;
  std::vector<std::string> masks{"255.255.0.0"};
  // Counts the finders constructed over this network, not the searches they run.
  int finders = 0;
  /// The address the finder refuses; empty: none.
  std::string refused;
  /// Names the finder takes besides dotted addresses.
  std::vector<std::string> names{"host1"};
  void note(const std::string& s) { calls.push_back(s); }
};

// A found port works on a copy of its record. The setters write only to the journal and change no
// state, so a test checks a setup by the order of the journal's entries, not by reading the values
// back.
class ListedPort : public FoundPort {
 public:
  ListedPort(Network& net, PortRecord r, uint32_t port) : net_(net), r_(std::move(r)), port_(port) {}
  std::string EthernetMAC() override { return r_.mac; }
  std::string Serial() override { return r_.serial; }
  std::string RunningIP() override { return r_.ip; }
  std::string RunningMask() override { return r_.mask; }
  std::string RunningGW1() override { return r_.gateway; }
  bool UseDHCP() override { return r_.dhcp; }
  std::string ControllerName() override { return r_.name; }
  std::string ControllerDesc() override { return r_.desc; }
  std::string DNSname() override { return r_.dns; }
  bool StartWink() override { return note("StartWink " + r_.serial); }
  bool StopWink() override { return note("StopWink " + r_.serial); }
  bool Commit(bool always) override { return note(std::string("Commit ") + (always ? "True" : "False")); }
  // The number is handed in by the finder as 100 plus the port's index, so the first port listed
  // has 100.
  uint32_t TempSessionVEKcomPort() override { return port_; }
  void SetControllerName(const std::string& v) override { note("ControllerName " + v); }
  void SetControllerDesc(const std::string& v) override { note("ControllerDesc " + v); }
  void SetUseDHCP(bool v) override { note(std::string("UseDHCP ") + (v ? "True" : "False")); }
  void SetDNSname(const std::string& v) override { note("DNSname " + v); }
  void SetConfIP(const std::string& v) override { note("ConfIP " + v); }
  void SetConfMask(const std::string& v) override { note("ConfMask " + v); }
  void SetConfGW1(const std::string& v) override { note("ConfGW1 " + v); }
  bool WillLooseConnection() override { return r_.willLose; }
  bool IsLocal() override { return r_.local; }
  bool IsValid() override { return r_.valid; }
  int16_t Type() override { return r_.type; }
  int16_t VEKrealModel() override { return r_.model; }
  std::string PromVersion() override { return r_.prom; }
  // The attempt is noted before it can be refused. Success changes the network's record with the
  // same serial number but not this port's copy, so PromVersion() here goes on giving the old
  // revision until a new search.
  bool Upgrade(PortImage& image) override {
    note("Upgrade " + image.Version());
    if (!r_.upgrades) return false;
    for (PortRecord& p : net_.ports)
      if (p.serial == r_.serial) p.prom = p.promAfterUpgrade;
    return true;
  }

 private:
  // Returns true so that StartWink, StopWink and Commit can note and succeed in one expression.
  bool note(const std::string& s) {
    net_.note(s);
    return true;
  }
  // Held by reference: the network has to outlive the ports and finders made over it.
  Network& net_;
  PortRecord r_;
  uint32_t port_;
};

class FakeFinder : public PortFinder {
 public:
  explicit FakeFinder(Network& net) : net_(net) { ++net_.finders; }
  int32_t NoOfAddresses() override { return int32_t(net_.masks.size()); }
  std::string SubnetMask(int32_t n) override { return net_.masks.at(size_t(n)); }
  void SetUsesCrossCable(bool v) override { net_.note(std::string("UsesCrossCable ") + (v ? "True" : "False")); }
  bool IsValidIP(const std::string& t) override {
    // The refused address is tested first, so it is turned down even though it has a dot.
    // Otherwise a text with a dot passes, and one without must be among the names: "host1" does,
    // "host2" does not.
    if (t == net_.refused) return false;
    return t.find('.') != std::string::npos || std::find(net_.names.begin(), net_.names.end(), t) != net_.names.end();
  }
  void SetStopSearchAtSerial(const std::string& s) override {
    stop_ = s;
    net_.note("StopSearchAtSerial " + s);
  }
  int32_t NoOfFound() override { return int32_t(found_.size()); }
  // Indexes start at 0, and one outside the list gives null. Each call makes a new port over the
  // same copy, so two calls for one index return different objects.
  std::shared_ptr<FoundPort> FoundPelmar(int32_t x) override {
    if (x < 0 || size_t(x) >= found_.size()) return nullptr;
    return std::make_shared<ListedPort>(net_, found_[size_t(x)], uint32_t(100 + x));
  }
  void ClearSearch() override {
    found_.clear();
    // The stop serial number goes along with the results; otherwise the next search would still
    // end at the old port.
    stop_.clear();
    net_.note("ClearSearch");
  }
  void AlsoSearchIP(const std::string& t) override { net_.note("AlsoSearchIP " + t); }
  void AlsoSearchSubnet(const std::string& t, const std::string& m) override {
    net_.note("AlsoSearchSubnet " + t + " " + m);
  }
  void AlsoSearchVEKcomConnected() override { net_.note("AlsoSearchVEKcomConnected"); }
  void Search() override {
    net_.note("Search");
    found_.clear();
    for (const PortRecord& p : net_.ports) {
      if (!stop_.empty() && ComSub::SamePort(p.serial, stop_)) {
        // Assigning drops the ports collected before the match, so the result is that port alone,
        // wherever it stands in the list. If no port matches, the whole network is listed.
        found_ = {p};
        return;
      }
      found_.push_back(p);
    }
  }

 private:
  Network& net_;
  std::vector<PortRecord> found_;
  std::string stop_;
};

/// An image file that is valid when its name says so.
class FakeImage : public PortImage {
 public:
  explicit FakeImage(Network& net) : net_(net) {}
  bool LoadImage(const std::string& fileName) override {
    net_.note("LoadImage " + fileName);
    // Only the name and the switch decide; the file's contents are not opened. A file for type 12
    // is invalid because its name lacks the text looked for.
    valid_ = fileName.find("3.TcpIpPortOS") != std::string::npos && !invalid;
    return valid_;
  }
  bool IsValid() override { return valid_; }
  std::string Version() override { return "1.1-0-0"; }
  // Static because the code under test makes the image through the maker, where a test cannot
  // reach the object. It keeps its value between tests, so the fixture has to set it back.
  static inline bool invalid = false;

 private:
  Network& net_;
  bool valid_ = false;
};

/// The document at 12:7 with the Modbus and BACnet address parameters; OK/Cancel questions
/// are recorded and answered as told.
class SetupHost : public RecordingHost {
 public:
  SetupHost() : RecordingHost(12, 7) {
    // The two parameters must exist because adopting an address sets their default values.
    for (int n : {346, 511}) params[n] = std::make_shared<TesParam>();
  }
  bool AskOkCancel(const std::string& text) override {
    questions.push_back(text);
    return ok;
  }
  void ShowWaitPointer(bool busy) override { pointer.push_back(busy); }
  bool ok = true;
  // One entry for each call, true for busy, so a test can see that the wait pointer was both shown
  // and taken away.
  std::vector<bool> pointer;
};

}  // namespace vek::halda::testing::ports
