// The enumerations, defaults and labels that depend on the controller model, the configuration
// version and the controller mode, made afresh at every run.
#include <optional>

#include "haldacatalogue/hal_tables.h"
#include "model_rules.h"

namespace vek::halda {

namespace {

using rules::Case;
using rules::ModelA;
using rules::ModelB;
using rules::ModelC;

// A value without a number counts as 0, and a fraction is cut off. An empty controller mode
// therefore acts like mode 0.
int32_t valueOf(const TesParam& p) {
  const std::optional<double> v = p.Value.number();
  return v ? int32_t(*v) : 0;
}

/// A parameter's current value equals `k`; an empty value equals nothing.
bool valueIs(const TesParam& p, int k) { return !p.Value.isEmpty() && p.Value.isNumeric() && valueOf(p) == k; }

/// The steps of one run over the catalogue.
class Pass {
 public:
  Pass(TesTool& tool, Case c) : tool_(tool), c_(c) {}

  // Each call builds a new enumeration. Where several parameters get the same list, the caller
  // keeps the pointer and hands it to each of them.
  std::shared_ptr<TesEnumType> list(int text) {
    auto type = std::make_shared<TesEnumType>();
    type->Init(tool_.GetText(text), 0);
    return type;
  }
  // The parameter is dereferenced without a check, so the number must exist in the tool.
  TesParam& p(int n) { return *tool_.GetParam(n); }
  // Only the default changes; the current value of the parameter stays as it is.
  void def(int n, int v) { p(n).DefValue = Variant(int16_t(v)); }
  void type(int n, int text) { p(n).SetLogType(list(text)); }
  void type(int n, const std::shared_ptr<TesEnumType>& t) { p(n).SetLogType(t); }
  void label(int n, int text) { p(n).SetLabel(tool_.GetText(text)); }

  TesTool& tool_;
  Case c_;
};

}  // namespace

// Works in layers: a common start, then defaults and lists by series and model, then the tabs, and
// last the lists that depend on the controller mode. Later steps overwrite earlier ones on
// purpose, so their order matters. The model comes from parameter 340, which must be set before
// the call.
void HalTables::SetVersionLabels(TesTool& tool) {
  const Case c{valueOf(*tool.GetParam(340)), version()};
  Pass s(tool, c);

  // The label must be put back here because the suffix further down is appended to whatever it
  // holds; without this each run would add another one.
  s.type(3, 202);
  s.label(3, 1003);

  if (c.seriesC()) {
    // The third series repeats in groups of four: ModelC(2), ModelC(6) and ModelC(10) all give 1.
    // A model outside the lists gives -1 and keeps its defaults.
    const int32_t place = c.is({ModelC(1), ModelC(5), ModelC(9)})    ? 0
                          : c.is({ModelC(2), ModelC(6), ModelC(10)}) ? 1
                          : c.is({ModelC(3), ModelC(7), ModelC(11)}) ? 2
                          : c.is({ModelC(4), ModelC(8), ModelC(12)}) ? 3
                                                                     : -1;
    if (place == 2) {
      s.def(13, 0);
      s.def(14, 0);
    } else if (place == 1 || place == 3) {
      // Parameters 8 to 11 get the defaults 1 to 4.
      for (int n = 8; n <= 11; ++n) s.def(n, n - 7);
      if (place == 1) {
        s.def(13, 5);
        s.def(14, 6);
      }
    }
  } else {
    s.def(0, 0);
    s.def(2, 3);
    s.def(3, 2);
    // ModelB(14) is tested before the version, so it gets 365 in old configurations too.
    const auto e1 = s.list(c.is({ModelB(14)}) ? 365 : c.below(4) ? 19 : 3005);

    // Each pair is a parameter number and its new default.
    auto outputs = [&](std::initializer_list<std::pair<int, int>> defs) {
      for (const auto& [n, v] : defs) s.def(n, v);
    };
    if (c.is({ModelB(1), ModelB(2), ModelB(3), ModelB(8)})) {
      outputs({{8, 4}, {16, 3}, {17, 4}});
    } else if (c.is({ModelB(4), ModelB(6), ModelB(9)})) {
      outputs({{8, 1}, {9, 2}, {10, 3}, {11, 4}, {16, 3}, {17, 4}});
    } else if (c.is({ModelB(5), ModelB(7), ModelB(10), ModelB(11)})) {
      outputs({{8, 4}, {9, 7}, {10, 8}, {11, 9}, {12, 10}, {16, 0}, {17, 0}});
    } else if (c.is({ModelB(12), ModelB(16), ModelB(17), ModelB(22)})) {
      outputs({{470, 0}, {16, 3}, {17, 4}, {18, c.is({ModelB(16)}) ? 6 : 1}, {1, 5}});
      s.type(1, e1);
      s.type(18, c.is({ModelB(22)}) ? 395 : c.below(4) ? 194 : c.is({ModelB(16), ModelB(17)}) ? 379 : 378);
    } else if (c.is({ModelB(18), ModelB(19), ModelB(20), ModelB(21)})) {
      outputs({{8, 4}, {16, 3}, {17, 4}, {18, 1}});
      // From version 4 on, the general step below sets these two again with the same values; this
      // block matters for version 3.
      if (c.from(3)) {
        outputs({{451, 3}, {452, 4}});
        s.label(451, 900);
        s.label(452, 901);
      }
      s.type(18, c.is({ModelB(21)}) ? 395 : 379);
    } else if (c.is({ModelB(13), ModelB(15)})) {
      outputs({{470, 1}, {16, 3}, {17, 4}, {18, 2}, {1, 5}});
      s.type(1, e1);
      s.type(18, 379);
    } else if (c.is({ModelB(14)})) {
      outputs({{470, 0}, {16, 3}, {17, 4}, {18, 2}, {1, 5}, {451, 3}, {452, 4}});
      s.type(1, e1);
      s.type(18, 361);
      s.label(451, 900);
      s.label(452, 901);
    }

    // ModelA(5) passes here too. The first series' table further down then replaces its defaults
    // of 451 and 452 with 16 and 28, but the labels 900 and 901 stay, so this step has to come
    // first.
    if (c.from(4) && !c.is({ModelA(1), ModelA(2), ModelA(3), ModelA(4)})) {
      outputs({{451, 3}, {452, 4}});
      s.label(451, 900);
      s.label(452, 901);
    }
    if (c.seriesB()) {
      outputs({{85, 3}, {450, 2}, {88, 100}});
      // The first match wins: ModelB(14) gets 360 at any version, ModelB(4) gets 213 below version
      // 4 and 367 from then on, and ModelB(22) falls through to 213.
      s.type(85, c.is({ModelB(14)})                                                                            ? 360
                 : c.below(4)                                                                                  ? 213
                 : c.is({ModelB(4), ModelB(6), ModelB(9), ModelB(16)})                                         ? 367
                 : c.is({ModelB(12), ModelB(13), ModelB(15), ModelB(17)}) || c.between(ModelB(18), ModelB(21)) ? 366
                                                                                                               : 213);
      s.def(456, 0);
      s.type(456, c.below(4) ? 225 : c.is({ModelB(9), ModelB(10)}) ? 3009 : 3000);
      s.def(469, 0);
      s.type(469, c.below(4) ? 192 : 3008);
      if (stateMetrics_[5]) stateMetrics_[5]->SetLogType(s.list(223));
    } else {
      // ModelA(5) is in both of the first two groups: it takes list 389 like ModelA(1), but the
      // defaults 2 and 0 like ModelA(2).
      const bool a1a5 = c.is({ModelA(1), ModelA(5)});
      const bool a2a5 = c.is({ModelA(2), ModelA(5)});
      const bool a1a3a4 = c.is({ModelA(1), ModelA(3), ModelA(4)});
      s.type(85, a1a5 ? 389 : 390);
      if (a2a5) outputs({{85, 2}, {450, 0}});
      if (a1a3a4) outputs({{85, 3}, {450, 2}});
      s.def(485, a1a3a4 ? 2 : 0);
      s.def(88, c.is({ModelA(4), ModelA(5)}) ? 90 : 100);
      outputs({{8, 1},
               {9, 2},
               {10, 3},
               {11, 0},
               {12, 0},
               {6, 1},
               {7, 2},
               {5, 0},
               {118, 13},
               {119, 17},
               {94, 0},
               {451, 16},
               {452, 28},
               {462, 0},
               {456, 2}});
      s.type(456, 387);
      if (stateMetrics_[5]) stateMetrics_[5]->SetLogType(s.list(386));
    }

    const bool b16b17b22 = c.is({ModelB(16), ModelB(17), ModelB(22)});
    if (!c.is({ModelB(14)})) {
      // Replaces list 202 given to parameter 3 at the start, which thus remains for the third
      // series only.
      s.type(3, c.from(4) && b16b17b22 ? 377 : 229);
      s.type(0, c.from(4) && b16b17b22 ? 362 : 234);
      s.type(1, e1);
    } else {
      s.type(3, 363);
      s.type(0, 362);
    }
    // Builds "T1003/T1030" from texts "T1003" and "T1030", relying on the label having been reset
    // at the start of this run.
    TesParam& di2 = s.p(3);
    di2.SetLabel(di2.GetLabel(0) + "/" + tool.GetText(1030));
    s.type(519,
           c.between(ModelB(8), ModelB(10)) || c.between(ModelB(12), ModelB(17)) || c.is({ModelB(22)}) ? 3007 : 3006);
  }

  if (c.seriesC()) s.type(1, 201);
  // The callback is optional; a host without tabs leaves it empty.
  if (host_.SetTabVisible) {
    host_.SetTabVisible(2, c.seriesC());
    host_.SetTabVisible(4, c.seriesC());
  }
  SetupRunDigObjs(tool);
}

// Can run alone after a change of parameter 85, 487, 341 or 91, since it reads model, version and
// mode afresh. It sets lists, valve labels and, for two models, current values, but no defaults.
void HalTables::SetupRunDigObjs(TesTool& tool) {
  const Case c{valueOf(*tool.GetParam(340)), version()};
  Pass s(tool, c);
  const int mode = valueOf(*tool.GetParam(85));
  const bool newer = c.from(4);

  struct Texts {
    int ao, uo1Old, uo1New, uo2Old, uo2New, dig;
  };
  // Modes 0 and 2 share a row, and modes without a row of their own take the last one. Only there
  // do parameters 16 and 17 differ: 371 and 376 from version 4, 237 and 258 before.
  const Texts t = (mode == 0 || mode == 2) ? Texts{238, 242, 372, 242, 372, 246}
                  : mode == 1              ? Texts{239, 243, 373, 243, 373, 247}
                  : mode == 6              ? Texts{240, 244, 374, 244, 374, 248}
                  : mode == 7              ? Texts{241, 245, 375, 245, 375, 249}
                                           : Texts{203, 237, 371, 258, 376, 204};
  const auto ao = s.list(t.ao);
  s.type(6, ao);
  s.type(7, ao);
  s.type(16, newer ? t.uo1New : t.uo1Old);
  s.type(17, newer ? t.uo2New : t.uo2Old);
  const auto dig = s.list(t.dig);
  for (int n = 11; n <= 15; ++n) s.type(n, dig);

  const int valves[] = {225, 226, 240, 241, 243, 244};
  const int modeTexts[] = {1225, 1225, 1240, 1240, 1243, 1243};
  // The two arrays run in parallel. For i = 3 in mode 7, parameter 241 gets text 1240 + 1 and, as
  // i is odd, " 2". In other modes it gets text 1241 alone, which also clears a numbered label
  // left by an earlier mode.
  for (int i = 0; i < 6; ++i) {
    const int n = valves[i];
    if (mode == 1 || mode == 7)
      s.p(n).SetLabel(tool.GetText(modeTexts[i] + (mode == 7 ? 1 : 0)) + (i % 2 ? " 2" : " 1"));
    else
      s.label(n, 1000 + n);
  }

  // For these models parameters 8 to 10 follow the mode through the same list as 11 to 15; the
  // others get the fixed list 233.
  const bool digitalLike =
      c.is({ModelB(1), ModelB(2), ModelB(3), ModelB(5), ModelB(7), ModelB(8)}) || c.between(ModelB(10), ModelB(15));
  const auto first = digitalLike ? dig : s.list(233);
  for (int n = 8; n <= 10; ++n) s.type(n, first);

  // Must follow the common assignments, because it replaces some of the lists they set for 6, 11
  // and 12.
  if (c.seriesA()) {
    if (c.is({ModelA(4), ModelA(5)})) {
      s.type(11, 381);
      s.type(12, 382);
    } else if (c.is({ModelA(1), ModelA(2)})) {
      // Any value of 487 other than 0 counts as on, an empty one as off. It goes into the current
      // values, so it takes effect without the defaults being loaded.
      const int16_t on = valueOf(s.p(487)) == 0 ? 0 : 1;
      s.p(11).Value = Variant(on);
      s.p(12).Value = Variant(on);
      s.type(11, 383);
      s.type(12, 384);
    } else if (c.is({ModelA(3)})) {
      s.type(6, 391);
    }
  }

  s.type(2, c.seriesA() ? 392 : c.below(4) ? 202 : c.is({ModelB(16), ModelB(17), ModelB(22)}) ? 3003 : 3002);

  // The fan mode variable is optional. Unit 7 decides first, but only in the third series;
  // otherwise one fan gives 190, two give 191, and any other or empty count gives 250.
  if (fanMode_) {
    const TesParam& unit = s.p(341);
    const TesParam& fans = s.p(91);
    const int text = valueIs(unit, 7) && c.seriesC() ? 220 : valueIs(fans, 1) ? 190 : valueIs(fans, 2) ? 191 : 250;
    fanMode_->SetLogType(s.list(text));
  }
}

}  // namespace vek::halda
