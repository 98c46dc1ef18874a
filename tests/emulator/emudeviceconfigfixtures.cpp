// The read-only fixtures of the configuration store. Every item of every list is
// filled, so a reader sees the largest document the device gives. Numbers are
// -(1000000000 + n), n a number that differs for every field of the document (the
// place of the field in the reader's flat table: 4-byte steps from 0), so a test
// can tell each field apart and every value is as wide as a 32-bit number gets.
// The frame-rate table is the exception: its 9,344 numbers at that width would not
// fit a command document, so below its channels it carries n itself.
#include "emudeviceconfigfixtures.h"

#include <functional>

namespace kst_emu {
namespace {

std::string Wide(uint32_t n) { return std::to_string(-(1000000000LL + n)); }

std::string Item(const std::string& caption, int i) { return caption + "_" + std::to_string(i); }

Element Named(const std::string& name) {
  Element e;
  e.name = name;
  return e;
}

// Attributes of consecutive 4-byte places from `at`, one per name.
void Numbers(Element* e, uint32_t at, std::initializer_list<const char*> names, bool wide = true) {
  for (const char* n : names) {
    e->attrs.push_back(Attr{n, wide ? Wide(at) : std::to_string(at)});
    at += 4;
  }
}

// "ResFraCfg": 32 channels of 8 main resolutions, each with two sub-stream types of
// 8 resolutions; 6,210 elements, about 0.5 MB. Places: channel c at 4 + 1992c.
Element ResolutionFrameRate() {
  Element cfg = Named("ResFraCfg");
  Element chans = Named("ResFraCh");
  for (int c = 0; c < 32; ++c) {
    const uint32_t ch = 4 + 1992u * c;
    Element item = Named(Item("ResFraCh", c));
    Numbers(&item, ch + 4, {"M_ResCnt"});
    Numbers(&item, ch + 1736, {"CorridorMode", "CodecMask", "ShelterCheck"});
    Element mains = Named("M_Res");
    for (int m = 0; m < 8; ++m) {
      const uint32_t mr = ch + 8 + 216u * m;
      Element main = Named(Item("M_Res", m));
      Element map = Named("M_ResFra");
      Numbers(&map, mr + 8, {"Res", "MaxFra"}, false);
      Element counts = Named("S_StrCnt");
      Numbers(&counts, mr + 16, {"S_StrCnt_0", "S_StrCnt_1"}, false);
      Element types = Named("S_StrTp");
      for (int t = 0; t < 2; ++t) {
        Element type = Named(Item("S_StrTp", t));
        Element subs = Named("S_ResFra");
        for (int r = 0; r < 8; ++r) {
          Element sub = Named(Item("S_ResFra", r));
          Numbers(&sub, mr + 24 + 96u * t + 12u * r + 4, {"Res", "MaxFra"}, false);
          subs.children.push_back(sub);
        }
        type.children.push_back(subs);
        types.children.push_back(type);
      }
      main.children = {map, counts, types};
      mains.children.push_back(main);
    }
    item.children.push_back(mains);
    chans.children.push_back(item);
  }
  cfg.children.push_back(chans);
  return cfg;
}

// "ResAndFrameTable" (32 items) or "ResAndFrameTableEx" (512): item i at 4 + 20i.
Element ResolutionAndFrame(const char* name, int items) {
  Element table = Named(name);
  Element list = Named("ResAndFrame");
  for (int i = 0; i < items; ++i) {
    Element item = Named(Item("ResAndFrame", i));
    Numbers(&item, 4 + 20u * i + 4, {"MainStreamRes", "MainMaxFrame", "AuxStreamRes", "AuxMaxFrame"});
    list.children.push_back(item);
  }
  table.children.push_back(list);
  return table;
}

// "ResAndBitrateTable": 32 resolutions of 16 bitrates; item i at 4 + 264i.
Element ResolutionAndBitrate() {
  Element table = Named("ResAndBitrateTable");
  Element list = Named("ResAndBitrate");
  for (int i = 0; i < 32; ++i) {
    const uint32_t at = 4 + 264u * i;
    Element item = Named(Item("ResAndBitrate", i));
    Numbers(&item, at + 4, {"Res"});
    Element rates = Named("BitrateInfo");
    for (int b = 0; b < 16; ++b) {
      Element rate = Named(Item("BitrateInfo", b));
      Numbers(&rate, at + 8 + 16u * b + 4, {"BasicBitrate", "MaxBitrate", "MaxFrame"});
      rates.children.push_back(rate);
    }
    item.children.push_back(rates);
    list.children.push_back(item);
  }
  table.children.push_back(list);
  return table;
}

// "VICfg": 32 video inputs; item i at 4 + 44i.
Element VideoInputs() {
  Element cfg = Named("VICfg");
  Element list = Named("VIInfo");
  for (int i = 0; i < 32; ++i) {
    Element item = Named(Item("VIInfo", i));
    Numbers(&item, 4 + 44u * i + 4, {"Res", "Frame"});
    list.children.push_back(item);
  }
  cfg.children.push_back(list);
  return cfg;
}

Element Date(const char* name, int year, int month, int day, int hour, int minute, int second) {
  Element e = Named(name);
  e.attrs = {{"Year", std::to_string(year)},     {"Month", std::to_string(month)},
             {"Day", std::to_string(day)},       {"Hour", std::to_string(hour)},
             {"Minute", std::to_string(minute)}, {"Second", std::to_string(second)}};
  return e;
}

// "Rec_tim_Info": the recordings run from 2025-01-02 03:04:05 to 2026-12-28 23:59:58.
Element RecordTimeInfo() {
  Element info = Named("Rec_tim_Info");
  info.children = {Date("Sta_Date", 2025, 1, 2, 3, 4, 5), Date("End_Date", 2026, 12, 28, 23, 59, 58)};
  return info;
}

// A text of exactly `length` characters: `head`, then `fill` up to the length.
std::string Padded(const std::string& head, size_t length, char fill) {
  std::string text = head.substr(0, length);
  text.resize(length, fill);
  return text;
}

// "MonitorResolutionCap": 16 monitors of 32 resolutions, every text at its longest:
// type "T<m>" and desc "D<m>" padded with 't' and 'd' to 15 and 31 characters, each
// resolution "<m>x<r>" padded with 'r' to 15.
Element MonitorResolutionCaps() {
  Element cap = Named("MonitorResolutionCap");
  Element monitors = Named("Monitor");
  for (int m = 0; m < 16; ++m) {
    Element monitor = Named(Item("Monitor", m));
    monitor.attrs = {{"type", Padded("T" + std::to_string(m), 15, 't')},
                     {"desc", Padded("D" + std::to_string(m), 31, 'd')}};
    Element list = Named("MonitorResolution");
    for (int r = 0; r < 32; ++r) {
      Element res = Named(Item("MonitorResolution", r));
      res.attrs = {{"desc", Padded(std::to_string(m) + "x" + std::to_string(r), 15, 'r')}};
      list.children.push_back(res);
    }
    monitor.children.push_back(list);
    monitors.children.push_back(monitor);
  }
  cap.children.push_back(monitors);
  return cap;
}

struct Known {
  const char* name;
  uint32_t getId, selector, configLen;
  std::function<Element()> make;
};

const std::vector<Known>& Fixtures() {
  static const std::vector<Known> kKnown = {
      {"107/0x8", 107, 0x8, 63748, ResolutionFrameRate},
      {"107/0x40", 107, 0x40, 644, [] { return ResolutionAndFrame("ResAndFrameTable", 32); }},
      {"107/0x80", 107, 0x80, 8452, ResolutionAndBitrate},
      {"107/0x100", 107, 0x100, 1412, VideoInputs},
      {"107/0x800", 107, 0x800, 10244, [] { return ResolutionAndFrame("ResAndFrameTableEx", 512); }},
      {"109/0x4", 109, 0x4, 52, RecordTimeInfo},
      {"504/0x1", 504, 0x1, 11076, MonitorResolutionCaps},
  };
  return kKnown;
}

}  // namespace

bool ReadOnlyConfigFixture(const std::string& name, ConfigFixture* out) {
  for (const Known& k : Fixtures()) {
    if (name != k.name) continue;
    *out = ConfigFixture{k.getId, k.selector, {k.make()}, std::to_string(k.configLen)};
    return true;
  }
  return false;
}

std::string ReadOnlyConfigFixtureNames() {
  std::string names;
  for (const Known& k : Fixtures()) names += std::string(names.empty() ? "" : "|") + k.name;
  return names;
}

}  // namespace kst_emu
