// The emulated device's full-size picture configuration ("config fixture 105"): 32
// channels with every part at its longest (numbers of eleven characters but for the
// on-screen display's positions, full motion grids, name lattices of 720 bytes, texts at
// their longest), in the order in which a client writes them back, so that a read
// followed by a write of the same host block gives the device the same document.
#include <cstdio>
#include <string>
#include <vector>

#include "emudeviceparts.h"

namespace kst_emu {
namespace {

// Builds one PicCfg element tree from a seed. The hashed values come from Mix, which has no state,
// so the same seed gives the same tree on each run. The small builders below turn hashes into
// numbers, texts, schedules and bitmaps. PictureFixture gives each channel a seed range of its
// own, adds one element per channel to each of seven parts, and joins the parts under PicCfg at
// the end.
constexpr int kChannels = 32;

// A value for a number attribute: eleven characters where the number may be negative.
std::string Wide(uint32_t h) { return std::to_string(-1000000000 - static_cast<int64_t>(h % 1000000000)); }
// The result lies in 100..255 and so has three digits for any hash: h = 155 gives "255", h = 156
// starts again at "100".
std::string Byte(uint32_t h) { return std::to_string(100 + h % 156); }

// Unsigned arithmetic wraps by rule, so the result depends on the two arguments alone. A change to
// a constant here changes every hashed value of the fixture.
uint32_t Mix(uint32_t seed, uint32_t at) {
  uint32_t h = seed * 2654435761u ^ (at + 0x9E3779B9u) * 40503u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

std::string Text(uint32_t h, size_t length) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  // sizeof counts the terminating null of kChars; the - 1 keeps it out of the texts.
  for (size_t i = 0; i < length; ++i) text += kChars[Mix(h, static_cast<uint32_t>(i)) % (sizeof(kChars) - 1)];
  return text;
}

Element Make(const std::string& name) {
  Element e;
  e.name = name;
  return e;
}

void Numbers(Element* e, uint32_t seed, std::initializer_list<const char*> names) {
  uint32_t k = 0;
  for (const char* n : names) e->attrs.push_back(Attr{n, Wide(Mix(seed, ++k))});
}

void Bytes(Element* e, uint32_t seed, std::initializer_list<const char*> names) {
  // Starts far beyond the counter in Numbers, because a ChromaSec calls both with one seed:
  // Numbers hashes positions 1 to 3 and Bytes 101 to 106, so the two sets of values are
  // independent.
  uint32_t k = 100;
  for (const char* n : names) e->attrs.push_back(Attr{n, Byte(Mix(seed, ++k))});
}

Element Handling(uint32_t seed) {
  Element e = Make("HandleException");
  Numbers(&e, seed, {"HandleType", "RecordChannelMask", "SnapshotChannelMask", "AlarmOutChannelMask", "MonitorMask"});
  e.attrs.push_back(Attr{"ptza", Text(seed + 1, 31)});
  e.attrs.push_back(Attr{"ptzid", Text(seed + 2, 31)});
  return e;
}

Element Schedule(const std::string& name, uint32_t seed) {
  Element e = Make(name);
  std::string slots(336, '0');
  // One decimal digit per slot, each from its own hash, so a shifted or cut schedule differs from
  // the one sent.
  for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<char>('0' + Mix(seed, static_cast<uint32_t>(i)) % 10);
  e.attrs.push_back(Attr{"SetType", slots});
  e.attrs.push_back(Attr{"State", Byte(seed)});
  return e;
}

// 64 rows of two groups "%08X".
std::string Grid(uint32_t seed) {
  std::string text;
  char group[16];
  for (uint32_t g = 0; g < 128; ++g) {
    // The zero padding keeps each group at eight digits, so 128 groups always make 1024
    // characters.
    snprintf(group, sizeof group, "%08X", Mix(seed, g));
    text += group;
  }
  return text;
}

// Width 48 and Height 120: 720 bytes, each "%02x".
void Lattice(Element* e, uint32_t seed) {
  e->attrs.push_back(Attr{"CharSet", Wide(seed)});
  e->attrs.push_back(Attr{"Width", "48"});
  e->attrs.push_back(Attr{"Height", "120"});
  std::string text;
  char pair[4];
  // 48 times 120 is 5760 bits, which is 720 bytes or 1440 hex digits. The count has to follow
  // Width and Height if they change.
  for (uint32_t i = 0; i < 720; ++i) {
    // The mask holds the value to 255; without it "%02x" could print up to eight digits.
    snprintf(pair, sizeof pair, "%02x", Mix(seed, i) & 0xFF);
    text += pair;
  }
  e->attrs.push_back(Attr{"Lattice", text});
  Element font = Make("FontInfo");
  font.attrs.push_back(Attr{"FontName", Text(seed + 3, 31)});
  Numbers(&font, seed + 4, {"FontStyle", "FontSize"});
  e->children.push_back(font);
}

// Numbers start at 0. Item("ChName", 1) gives "ChName_1", which is also the name of a whole part
// below, so a lookup by name has to keep to one level of the tree.
std::string Item(const std::string& caption, int i) { return caption + "_" + std::to_string(i); }

}  // namespace

std::vector<Element> PictureFixture(uint32_t seed) {
  Element pic = Make("PicCfg");
  Element mode = Make("WorkMode");
  Numbers(&mode, seed, {"WorkMode"});
  pic.children.push_back(mode);

  Element osd = Make("OSDCfg"), names = Make("ChName"), chroma = Make("Chroma"), lost = Make("VILost"),
          motion = Make("Motion"), mosaic = Make("Mosaic"), names1 = Make("ChName_1");
  for (int c = 0; c < kChannels; ++c) {
    // Channels lie 1000 seeds apart and the offsets added below stay under 100, so neighbouring
    // channels do not share a seed.
    const uint32_t s = seed * 7919u + static_cast<uint32_t>(c) * 1000u;
    // The on-screen display as a device shows it on a 704 x 576 picture.
    Element o = Make(Item("OSDCfg", c));
    // The channel number moves two positions: TimeTopLeftX runs from 16 to 47 and NameTopLeftY
    // from 540 down to 509, all inside the picture, so mixed-up channels can be told apart.
    o.attrs = {{"ShowOsd", "1"},
               {"vh", "576"},
               {"vw", "704"},
               {"TimeTopLeftX", std::to_string(16 + c)},
               {"TimeTopLeftY", "16"},
               {"NameTopLeftX", "480"},
               {"NameTopLeftY", std::to_string(540 - c)}};
    osd.children.push_back(o);

    Element n = Make(Item("ChName", c));
    n.attrs.push_back(Attr{"Name", Text(s + 2, 20)});
    Lattice(&n, s + 2);
    names.children.push_back(n);

    Element ch = Make(Item("Chroma", c));
    Element sections = Make("ChromaSec");
    for (int k = 0; k < 24; ++k) {
      Element sec = Make(Item("ChromaSec", k));
      Numbers(&sec, s + 10 + static_cast<uint32_t>(k), {"TimeSegEnable", "StartTime", "StopTime"});
      Bytes(&sec, s + 10 + static_cast<uint32_t>(k),
            {"Brightness", "Contrast", "Saturation", "Hue", "HSharpness", "VSharpness"});
      sections.children.push_back(sec);
    }
    ch.children.push_back(sections);
    chroma.children.push_back(ch);

    Element l = Make(Item("VILost", c));
    Numbers(&l, s + 40, {"Enable"});
    l.children.push_back(Handling(s + 41));
    l.children.push_back(Schedule("VILostTime", s + 42));
    lost.children.push_back(l);

    Element m = Make(Item("Motion", c));
    Numbers(&m, s + 50, {"Enable", "Senstive", "XScope", "YScope", "XMaxScope", "YMaxScope"});
    m.attrs.push_back(Attr{"MotionScope", Grid(s + 50)});
    m.children.push_back(Handling(s + 51));
    m.children.push_back(Schedule("MotionTime", s + 52));
    motion.children.push_back(m);

    Element z = Make(Item("Mosaic", c));
    Numbers(&z, s + 60, {"EnableMosaic", "vw", "wh"});
    Element areas = Make("MosaicInfo");
    for (int k = 0; k < 8; ++k) {
      Element a = Make(Item("MosaicInfo", k));
      Numbers(&a, s + 61 + static_cast<uint32_t>(k),
              {"Enable", "HideAreaTopLeftX", "HideAreaTopLeftY", "HideAreaBottomRightX", "HideAreaBottomRightY"});
      areas.children.push_back(a);
    }
    z.children.push_back(areas);
    mosaic.children.push_back(z);

    Element n1 = Make(Item("ChName_1", c));
    // Name0 to Name20, each in 10000..65535: five digits, and still within 16 bits, since the
    // largest remainder is 55535.
    for (uint32_t i = 0; i < 21; ++i)
      n1.attrs.push_back(Attr{"Name" + std::to_string(i), std::to_string(10000 + Mix(s + 70, i) % 55536)});
    Lattice(&n1, s + 70);
    names1.children.push_back(n1);
  }
  // The parts are copied into PicCfg only here, after the loop has filled them; copied earlier
  // they would be empty. This list fixes the order of the children after WorkMode.
  for (Element* part : {&osd, &names, &chroma, &lost, &motion, &mosaic, &names1}) pic.children.push_back(*part);
  return {pic};
}

}  // namespace kst_emu
