// What the tests of the first-generation boards share: objects made as their class objects make
// them, texts in and out, a sink of the configuration's events, and boards of the simulator.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "firstgen/config.h"
#include "firstgen/factory_config.h"
#include "firstgen/tarn_com.h"
#include "search/tests/search_support.h"
#include "shell/tn471xnet_app.h"
#include "testkit/scripted_message_box.h"
#include "tn471xnet/port_frame.h"
#include "vekglib/components.h"

namespace vek::tn471x::test {

template <class T, class I>
struct Made {
  T* object = nullptr;
  explicit Made(const GUID& iid) {
    void* made = nullptr;
    EXPECT_EQ(component::createObject<T>(tn471xModule(), nullptr, iid, &made), VEK_S_OK);
    object = static_cast<T*>(static_cast<I*>(made));
  }
  ~Made() { object->Release(); }
  T* operator->() const { return object; }
};
struct Config : Made<CConfig, IConfig> {
  Config() : Made(IID_IConfig) {}
};
struct TarnCom : Made<CTarnCom, ITarnCom> {
  TarnCom() : Made(IID_ITarnCom) {}
};
struct Factory : Made<CFactoryConfig, IFactoryConfig> {
  Factory() : Made(IID_IFactoryConfig) {}
};

/// Calls a put of a text, of an entry's text.
template <class T>
HRESULT putText(T* object, HRESULT (T::*put)(BSTR), std::u16string_view value) {
  BSTR b = bstrAlloc(value);
  const HRESULT r = (object->*put)(b);
  bstrFree(b);
  return r;
}
template <class T, class N>
HRESULT putTextAt(T* object, HRESULT (T::*put)(N, BSTR), N n, std::u16string_view value) {
  BSTR b = bstrAlloc(value);
  const HRESULT r = (object->*put)(n, b);
  bstrFree(b);
  return r;
}
/// Calls a get of a text, of an entry's text.
template <class T>
std::u16string getText(T* object, HRESULT (T::*get)(BSTR*), HRESULT expected = VEK_S_OK) {
  BSTR b = nullptr;
  EXPECT_EQ((object->*get)(&b), expected);
  return take(b);
}
template <class T, class N>
std::u16string getTextAt(T* object, HRESULT (T::*get)(N, BSTR*), N n, HRESULT expected = VEK_S_OK) {
  BSTR b = nullptr;
  EXPECT_EQ((object->*get)(n, &b), expected);
  return take(b);
}

/// A sink of `NeedsSetup` that counts its calls.
class SetupSink : public component::ComObject<component::DispatchSlots<_IConfigEvents>> {
 public:
  SetupSink() : ComObject(DIID__IConfigEvents) {}
  HRESULT NeedsSetup() override {
    ++calls;
    return VEK_S_OK;
  }
  int calls = 0;
};

/// Advises a sink at the configuration's point for its life.
struct Advised {
  component::IConnectionPoint* point = nullptr;
  SetupSink* sink = new SetupSink;
  uint32_t cookie = 0;
  explicit Advised(CConfig* config) {
    EXPECT_EQ(config->FindConnectionPoint(DIID__IConfigEvents, &point), VEK_S_OK);
    EXPECT_EQ(point->Advise(sink, &cookie), VEK_S_OK);
  }
  ~Advised() {
    point->Unadvise(cookie);
    point->Release();
    sink->Release();
  }
};

/// A first-generation board of the simulator, answering from 127.0.0.2.
inline std::string firstGenBoard(const std::string& mac, float serial, const std::string& name,
                                 const std::string& more = "") {
  return "{\"generation\": 1, \"mac\": \"" + mac + "\", \"ip\": \"127.0.0.2\", \"serial\": " + std::to_string(serial) +
         ", \"pla\": 3, \"ela\": 4, \"name\": \"" + name + "\"" + (more.empty() ? "" : ", " + more) + "}";
}

/// What the configuration tests share: the board of serial 4242, its model answers, and the
/// commands the simulator saw.
constexpr float kSerial = 4242.0f;
constexpr char kSerialHex[] = "00908445";

/// The TCP commands the simulator saw up to the close 12928, as "code:data length:sum".
inline std::vector<std::string> commands(Boards& boards, const std::string& last = "\"code\": 12928") {
  std::vector<std::string> seen;
  for (const std::string& e : boards.sim.readEventsUntil(last, kEventMs)) {
    if (e.find("\"event\": \"tcp\"") == std::string::npos) continue;
    const auto field = [&](const std::string& name) {
      const size_t at = e.find("\"" + name + "\": ") + name.size() + 4;
      return e.substr(at, e.find_first_of(",}", at) - at);
    };
    std::string sum = field("sum");
    seen.push_back(field("code") + ":" + field("data_length") + ":" + sum.substr(1, sum.size() - 2));
  }
  return seen;
}

inline std::string crcText(const std::string& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", frameCrc(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return text;
}

inline std::string modelHex(int model) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x", model & 0xFF, model >> 8);
  return std::string(text) + "00a0b1c2d3e4" + kSerialHex + "02010307" + "05000000";
}

/// A configuration for the board of serial 4242, with a sink advised.
struct Sending {
  FakeHost host;
  vek::testkit::ScriptedMessageBox boxes;
  Config config;
  Advised first{config.object}, second{config.object};
  Sending() { EXPECT_EQ(config->put_Serial(kSerial), VEK_S_OK); }
};

}  // namespace vek::tn471x::test
