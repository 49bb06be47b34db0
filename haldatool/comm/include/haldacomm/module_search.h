// The search for the controllers that answer on the current communication port: a few
// well-known addresses first, then every address. The dialog shows what it reports; the search
// itself needs no window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vek::halda {

class ModuleSearch {
 public:
  struct Row {
    int16_t pla = 0, ela = 0;
    std::string model, version;
  };

  /// The software id whose controllers are listed with their program version.
  int16_t ReqTesSw = 0;
  /// Called with each text of the progress label.
  std::function<void(const std::string&)> OnLabel;
  /// Called with each controller found, after it is added to `Rows`.
  std::function<void(const Row&)> OnRow;
  /// Lets waiting window messages run; a stop requested there is seen by the search.
  std::function<void()> Pump;

  /// Empties the list, then probes 254:30, 254:254, asks 255:31 and 255:30, and when none of
  /// them answered scans ELA 1-255 and PLA 1-254 until stopped; ends with text 645.
  void Search();
  void Stop() { stop_ = true; }
  bool Stopped() const { return stop_; }

  /// Polls PLA:ELA and lists the controller that answers.
  bool Probe(int16_t pla, int16_t ela);
  /// Polls a collective address and lists the controller under the address it reports.
  bool AskAddress(int16_t pla, int16_t ela);
  /// Reads the controller's identity and adds its row.
  bool AddModule(int16_t pla, int16_t ela);
  /// The model name for a hardware id: text 205's name of that model number, else the number.
  std::string ModelName(int16_t hardwareId);

  std::vector<Row> Rows;

 private:
  void label(const std::string& text);
  void pump();
  bool stop_ = false;
};

}  // namespace vek::halda
