// The emulated device's configuration store: a write (SetCfg, 12) is checked and
// its record elements are kept verbatim under (read id, selector), with its
// "ConfigLen"; a read (GetCfg, 14) answers GetCfgReply (15) with "CfgInfo" echoing
// the request and the stored elements, or a fixture. Control line "config" loads
// fixtures, puts and dumps elements, clears the store and scripts the answers and
// their faults.
#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "emudeviceconfigfixtures.h"
#include "emudeviceparts.h"

namespace kst_emu {

// The mutex guards both the entries and the scripts. HandleConfigRequest and CmdConfig copy what
// they need in or out under it and do the building of replies and parsing of XML outside it.
struct Device::ConfigStore {
  struct Entry {
    std::vector<Element> records;
    std::string configLen;  // as written by the library ("" none)
  };
  // One scripted answer; the fields left empty keep the default.
  struct Script {
    // A bit mask: a read tests bit 1 and a write tests bit 2, so 3 fits either.
    uint32_t way = 3;  // 1 reads, 2 writes, 3 both
    // How many more requests this script answers; -1 means no limit. With 2 it answers two fitting
    // requests and is then removed from the list.
    int64_t remaining = -1;
    std::string cmdReply, replyMsg, configLen;
    std::string answer = "reply";  // reply | silent | error | othertype
    bool noCfgInfo = false;
    std::string cfgMain, cfgAssist;  // "CfgInfo" values other than the request's
    bool deep = false;               // a record nested 65 deep
    std::vector<std::string> dropAttr, dropElem;
    std::vector<std::pair<std::string, std::string>> rename;
    std::vector<std::pair<std::string, size_t>> oversize;
    std::vector<std::pair<std::string, size_t>> extra;
  };
  std::mutex mu;
  std::map<std::pair<uint32_t, uint32_t>, Entry> entries;  // (read id, selector)
  std::vector<Script> scripts;                             // the first that fits answers
};

namespace {

using Key = std::pair<uint32_t, uint32_t>;

constexpr uint32_t kAll = 0xFFFFFFFFu;

// The number printed back must give the same text, so a value that parses but is spelled
// differently from WordText's form is refused.
bool WordOk(const std::string& value, uint32_t* w) { return ParseWord(value, w) && WordText(*w) == value; }

// The read key a write is kept under: the id before it, with a few exceptions.
Key KeyOfSet(uint32_t id, uint32_t selector, bool* captureOnly) {
  *captureOnly = id == 403 || id == 502 || id == 503;
  // These writes stay under their own id, so they are looked up by the id that was written and not
  // by the one before it.
  if (*captureOnly) return Key{id, selector};
  // The selector changes too: a write of 150 with selector 6 is found by a read of 149 with all
  // bits set, not by 149 with selector 6. By the general rule below, a write of 106 would be found
  // under 105 with its selector unchanged.
  if (id == 150 && selector == 6) return Key{149, kAll};
  return Key{id - 1, selector};
}

// Copies names, attributes and child elements, depth first. Text and comments between the elements
// are not carried over, so they are absent from what is stored or dumped.
bool FromTiXml(const TiXmlElement* x, Element* out) {
  out->name = x->Value();
  for (const TiXmlAttribute* a = x->FirstAttribute(); a; a = a->Next())
    out->attrs.push_back(Attr{a->Name(), a->Value()});
  for (const TiXmlElement* c = x->FirstChildElement(); c; c = c->NextSiblingElement()) {
    out->children.emplace_back();
    // The pointer to the new child stays valid during the recursion, because that call only grows
    // the child's own vectors and not this one.
    if (!FromTiXml(c, &out->children.back())) return false;
  }
  return true;
}

// The caller owns the returned tree. LinkEndChild hands each child over to its parent, so deleting
// the root frees everything.
TiXmlElement* ToTiXml(const Element& e) {
  TiXmlElement* x = new TiXmlElement(e.name.c_str());
  for (const Attr& a : e.attrs) x->SetAttribute(a.name.c_str(), a.value.c_str());
  for (const Element& c : e.children) x->LinkEndChild(ToTiXml(c));
  return x;
}

// One element as compact XML on one line.
std::string Compact(const Element& e) {
  TiXmlElement* x = ToTiXml(e);
  TiXmlPrinter printer;
  // Stream printing leaves out indentation and line breaks. The dump needs this, since each record
  // goes out as a single "XML" line.
  printer.SetStreamPrinting();
  x->Accept(&printer);
  // The printer holds its own text, so the tree can go before the string is read.
  delete x;
  return printer.Str();
}

// The elements of an XML text (one or more siblings).
bool ParseElements(const std::string& text, std::vector<Element>* out) {
  TiXmlDocument doc;
  // An XML document has one root, so the siblings are wrapped in one made up here. Empty text
  // therefore parses well and gives no elements, which lets "config put" store an entry without
  // records.
  doc.Parse(("<r>" + text + "</r>").c_str());
  if (doc.Error() || !doc.RootElement()) return false;
  for (const TiXmlElement* c = doc.RootElement()->FirstChildElement(); c; c = c->NextSiblingElement()) {
    out->emplace_back();
    if (!FromTiXml(c, &out->back())) return false;
  }
  return true;
}

// Faults applied to a copy of the records before they go out.
void ApplyFaults(const Device::ConfigStore::Script& s, std::vector<Element>* records);

// Changes one element and then everything below it. The order matters: attributes are dropped by
// their stored names, while oversize and extra run after the renaming and must use the new names.
// With rename=A:B, for example, oversize=B:100 hits the attribute and oversize=A:100 does not.
// Renames run in the order given, so A:B,B:C turns A into C.
void Walk(Element* e, const Device::ConfigStore::Script& s) {
  for (const std::string& n : s.dropAttr) OmitAttr(&e->attrs, n);
  for (auto& rn : s.rename) {
    if (e->name == rn.first) e->name = rn.second;
    for (Attr& a : e->attrs)
      if (a.name == rn.first) a.name = rn.second;
  }
  for (auto& ov : s.oversize)
    for (Attr& a : e->attrs)
      if (a.name == ov.first) a.value = std::string(ov.second, 'x');
  for (auto& ex : s.extra) {
    if (e->name != ex.first || e->children.empty()) continue;
    // A copy and not a reference, because the push_back below can move the vector's elements.
    const Element item = e->children.back();
    // Read once before the list grows, so the new numbers follow on without gaps: ten access
    // points with extra=WIFIAccessPoint:2 gain WIFIAccessPoint_10 and WIFIAccessPoint_11.
    const size_t have = e->children.size();
    for (size_t k = 0; k < ex.second; ++k) {
      Element add = item;
      add.name = ex.first + "_" + std::to_string(have + k);
      e->children.push_back(add);
    }
  }
  // Children are filtered after the extra items were added, so those items can be dropped by name
  // and get the other faults as well. A child is matched against dropElem before its own Walk,
  // that is, by its name before any renaming.
  std::vector<Element> kept;
  for (Element& c : e->children) {
    if (std::find(s.dropElem.begin(), s.dropElem.end(), c.name) != s.dropElem.end()) continue;
    Walk(&c, s);
    kept.push_back(c);
  }
  e->children = kept;
}

// Treats the top-level records as Walk treats children, since they have no parent element that
// would filter them.
void ApplyFaults(const Device::ConfigStore::Script& s, std::vector<Element>* records) {
  std::vector<Element> kept;
  for (Element& e : *records) {
    if (std::find(s.dropElem.begin(), s.dropElem.end(), e.name) != s.dropElem.end()) continue;
    Walk(&e, s);
    kept.push_back(e);
  }
  *records = kept;
  // Added after the other faults, so a rename or drop does not reach it. The loop wraps the
  // innermost element 65 times, which puts it 65 levels below the outermost one.
  if (s.deep) {
    Element deep;
    deep.name = "Deep";
    for (int i = 0; i < 65; ++i) {
      Element outer;
      outer.name = "Deep";
      outer.children.push_back(deep);
      deep = outer;
    }
    records->push_back(deep);
  }
}

// The ten access points of the read-only list.
std::vector<Element> AccessPointFixture() {
  Element list;
  list.name = "WIFIAccessPointCFG";
  Element array;
  array.name = "WIFIAccessPoint";
  for (int i = 0; i < 10; ++i) {
    Element ap;
    ap.name = "WIFIAccessPoint_" + std::to_string(i);
    // The values follow the index so that entries can be told apart: entry 3 has SSID net-3, a MAC
    // ending in 13, signal -43, authentication 3, encryption 0 and mode 1. The last MAC part runs
    // from 10 to 19 and so keeps two digits.
    ap.attrs = {{"SSID", "net-" + std::to_string(i)},
                {"MacAddress", "00:11:22:33:44:" + std::to_string(10 + i)},
                {"Signal", std::to_string(-40 - i)},
                {"Authentication", std::to_string(i % 4)},
                {"EncrypType", std::to_string(i % 3)},
                {"WirelessMode", std::to_string(i % 2)}};
    array.children.push_back(ap);
  }
  list.children.push_back(array);
  return {list};
}

// The snapshot capability, read-only.
std::vector<Element> SnapshotFixture() {
  Element ex;
  ex.name = "alarm_cfg_ex";
  Element cap;
  cap.name = "snapshot_cap";
  cap.attrs = {{"resolution", "3"}, {"dyn_reso", "65535"}};
  ex.children.push_back(cap);
  return {ex};
}

// Two users online, in entries 0 and 2 of the list (get 121, selector 0x8; a device
// answers it but takes no write of it).
std::vector<Element> OnlineUsersFixture() {
  // The item names jump from 0 to 2, so a reader has to place each user by the number in the name
  // and not by its position among the children.
  std::vector<Element> out;
  ParseElements(
      "<UserOnlineCfg><UserOnlineArrary>"
      "<UserOnlineArrary_0 Remote=\"0\" Connect=\"1\" UserID=\"1\" ProtocolID=\"0\" UserName=\"admin\" "
      "IPAddress=\"16777343\" Bitrate=\"0\"><LoginTime Year=\"2026\" Month=\"12\" Day=\"28\" Hour=\"1\" "
      "Minute=\"2\" Second=\"3\" /></UserOnlineArrary_0>"
      "<UserOnlineArrary_2 Remote=\"1\" Connect=\"1\" UserID=\"7\" ProtocolID=\"2\" UserName=\"viewer\" "
      "IPAddress=\"33663168\" Bitrate=\"2048\"><LoginTime Year=\"2026\" Month=\"12\" Day=\"28\" Hour=\"2\" "
      "Minute=\"30\" Second=\"59\" /></UserOnlineArrary_2>"
      "</UserOnlineArrary></UserOnlineCfg>",
      &out);
  return out;
}

// The device's own Base64 decode of a feature block's text: the line breaks a sender
// puts every 76 characters (raw or still as character references) are skipped; false
// on any other character outside the alphabet or a length that is not whole.
bool FeatureDecode(const std::string& text, std::string* out) {
  // A character's position in this string is its six-bit value.
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string clean;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') continue;
    // Only these spellings of a line break are skipped. An ampersand that starts anything else is
    // kept and fails later, as it is not in the alphabet.
    if (c == '&') {
      bool skipped = false;
      for (const char* ref : {"&#10;", "&#13;", "&#xA;", "&#xD;", "&#xa;", "&#xd;"}) {
        const size_t n = std::strlen(ref);
        if (text.compare(i, n, ref) == 0) {
          // The loop adds the last step itself: for "&#10;", five characters long, i moves by four
          // here and by one there.
          i += n - 1;
          skipped = true;
          break;
        }
      }
      if (skipped) continue;
    }
    clean += c;
  }
  // Checked after the line breaks are gone. Empty text passes and decodes to zero bytes.
  if (clean.size() % 4 != 0) return false;
  out->clear();
  for (size_t i = 0; i < clean.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = clean[i + k];
      size_t at = kAlphabet.find(c);
      // Padding counts only in the last group and only in its third or fourth place. Anywhere else
      // "=" is an unknown character and the text is refused, as is a letter that follows padding.
      if (c == '=' && i + 4 == clean.size() && k >= 2) {
        ++pad;
        at = 0;
      } else if (at == std::string::npos || c == '\0' || pad > 0) {
        return false;
      }
      v = (v << 6) | static_cast<uint32_t>(at);
    }
    // Four characters give 24 bits, and each padding character takes one byte off the end. "TWE="
    // has the values 19, 22, 4 and 0, which make 0x4D6100; with one pad the bytes 4D and 61 go
    // out, "Ma".
    out->push_back(static_cast<char>(v >> 16));
    if (pad < 2) out->push_back(static_cast<char>((v >> 8) & 0xFF));
    if (pad < 1) out->push_back(static_cast<char>(v & 0xFF));
  }
  return true;
}

// FNV-1a, 64 bits, as hex: a short name for a decoded block in the log.
std::string Fnv64(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  // The bytes are taken as unsigned, so one above 127 does not spread its sign bit over the upper
  // half of the hash.
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The "AppFeature" attribute of a record or of any record inside it (null when none).
const Attr* FindFeature(const Element& e) {
  // The record's own attributes come first, then its children in order, depth first, and the first
  // match wins. The pointer leads into e and lasts only as long as e is unchanged.
  for (const Attr& a : e.attrs)
    if (a.name == "AppFeature") return &a;
  for (const Element& c : e.children)
    if (const Attr* a = FindFeature(c)) return a;
  return nullptr;
}

// Splits at the first separator, so "a=b=c" gives "a" and "b=c". An empty left side fails, but an
// empty right side is accepted: "cmdreply=" leaves the field empty and so keeps the default.
bool Splits(const std::string& v, char sep, std::string* a, std::string* b) {
  const size_t at = v.find(sep);
  if (at == std::string::npos) return false;
  *a = v.substr(0, at);
  *b = v.substr(at + 1);
  return !a->empty();
}

}  // namespace

// The store is made on first use, under the device's lock. That lock is released on return, and
// callers then take the store's own mutex for its contents.
std::shared_ptr<Device::ConfigStore> Device::Config() {
  std::lock_guard<std::mutex> lk(mu_);
  if (!config_) config_ = std::make_shared<ConfigStore>();
  return config_;
}

// Runs in a fixed order: login, form of the packet, choice of script and access to the store, log,
// answer. A request refused in the first two steps neither changes the store nor uses up a
// script's count.
void Device::HandleConfigRequest(const Request& r) {
  const bool set = r.type->id == 12;
  const std::string who = "conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial);
  {
    std::lock_guard<std::mutex> lk(r.conn->deviceMu);
    if (!r.conn->loggedIn) {
      Refuse(*r.conn, r.header.serial, "not-logged-in", r.type->element);
      AnswerError(r, 0);
      return;
    }
  }
  const Element& p = r.doc.packet;
  std::vector<std::string> names;
  for (const Attr& a : p.attrs) names.push_back(a.name);
  // The names must match as a whole and in this order, so a missing, additional or reordered
  // attribute is refused.
  const std::string want = set ? "ConfigLen Version" : "Version MainCmd AssistCmd";
  uint32_t main = 0, assist = 0, scratch = 0;
  std::string detail;
  if (JoinNames(names) != want) {
    detail = "attributes [" + JoinNames(names) + "] want [" + want + "]";
  } else {
    // Only the form is checked here and the number is thrown away. When several values are bad,
    // the log names the last one.
    for (const Attr& a : p.attrs)
      if (!WordOk(a.value, &scratch)) detail = a.name + "=\"" + LogEscape(a.value) + "\"";
  }
  if (detail.empty() && set) {
    const Element* info = p.children.empty() ? nullptr : &p.children[0];
    std::vector<std::string> infoNames;
    if (info)
      for (const Attr& a : info->attrs) infoNames.push_back(a.name);
    // The order of these tests carries weight: the pointer is checked first, and the two names are
    // confirmed before attrs[0] and attrs[1] are read. The last two tests also fill main and
    // assist.
    if (!info || info->name != "CfgInfo" || JoinNames(infoNames) != "MainCommand AssistCommand" ||
        !info->children.empty() || !WordOk(info->attrs[0].value, &main) || !WordOk(info->attrs[1].value, &assist))
      detail = "first child is not CfgInfo(MainCommand AssistCommand)";
  } else if (detail.empty()) {
    if (!p.children.empty()) detail = "GetCfg has children";
    // Both attributes are known to be present and well formed by now, so neither the lookup nor
    // the result is tested again.
    WordOk(p.Find("MainCmd")->value, &main);
    WordOk(p.Find("AssistCmd")->value, &assist);
  }
  if (!detail.empty()) {
    Refuse(*r.conn, r.header.serial, set ? "setcfg" : "getcfg", detail);
    AnswerError(r, 0);
    return;
  }

  // The id is the low 16 bits. The upper bits take no part in the key but stay in main, which the
  // reply echoes: 0x10079 looks up id 121 and is sent back whole.
  const uint32_t id = main & 0xFFFFu;
  std::shared_ptr<ConfigStore> store = Config();
  ConfigStore::Script script;
  std::vector<Element> records;
  std::string storedLen;
  bool capture = false;
  Key key = set ? KeyOfSet(id, assist, &capture) : Key{id, assist};
  {
    // The script is chosen and the entry read or written under one lock, so a control command
    // cannot change the store between the two.
    std::lock_guard<std::mutex> lk(store->mu);
    for (auto it = store->scripts.begin(); it != store->scripts.end(); ++it) {
      if ((it->way & (set ? 2u : 1u)) == 0) continue;
      // Copied before the erase below, which would destroy it. The erase also ends the life of the
      // iterator, so the loop has to stop right after it. An unlimited script holds -1 and is not
      // counted down.
      script = *it;
      if (it->remaining > 0 && --it->remaining == 0) store->scripts.erase(it);
      break;
    }
    if (set) {
      // A write replaces the whole entry and is not merged with the old one. It is kept whatever
      // the script answers, even with "silent" or "error".
      ConfigStore::Entry& e = store->entries[key];
      // The first child is the CfgInfo checked above; only what follows it is stored, which may be
      // nothing.
      e.records.assign(p.children.begin() + 1, p.children.end());
      e.configLen = p.Find("ConfigLen")->value;
    } else {
      auto it = store->entries.find(key);
      // A key without an entry is not an error: the reply then carries CfgInfo, no records and a
      // ConfigLen of "0".
      if (it != store->entries.end()) {
        // A copy, because the faults are applied to it later and must not reach the stored entry.
        records = it->second.records;
        storedLen = it->second.configLen;
      }
    }
  }
  std::vector<std::string> recordNames;
  for (size_t i = set ? 1 : 0; i < (set ? p.children.size() : records.size()); ++i)
    recordNames.push_back(set ? p.children[i].name : records[i].name);
  Log(std::string("CONFIG ") + who + (set ? " set" : " get") + " id=" + std::to_string(id) +
      " main=" + WordText(main) + " assist=" + WordText(assist) + " key=" + std::to_string(key.first) + "/" +
      WordText(key.second) + (capture ? " capture=1" : "") + " records=[" + JoinNames(recordNames) +
      "] answer=" + script.answer);
  // A feature block is kept as sent; the log gives what its text decodes to.
  for (size_t i = 1; set && i < p.children.size(); ++i) {
    const Attr* feature = FindFeature(p.children[i]);
    if (feature == nullptr) continue;
    std::string bytes;
    if (FeatureDecode(feature->value, &bytes))
      Log("APPFEATURE text=" + std::to_string(feature->value.size()) + " bytes=" + std::to_string(bytes.size()) +
          " fnv=" + Fnv64(bytes));
    else
      Log("APPFEATURE text=" + std::to_string(feature->value.size()) + " bad=1");
  }

  // Tested only after the log lines, so a request that gets no answer still shows up in the log.
  if (script.answer == "silent") return;
  if (script.answer == "error") {
    AnswerError(r, 0);
    return;
  }
  // Of the scripted reply values only replymsg applies here; the record faults, cmdreply and
  // configlen belong to the read reply below.
  if (set || script.answer == "othertype") {
    // "othertype" answers a read with the write's reply, under the read's serial.
    Element e;
    e.name = "SetCfgReply";
    e.attrs = {{"ReplyMsg", script.replyMsg.empty() ? "0" : script.replyMsg}, {"Version", "1"}};
    AnswerElement(r, 13, e, 0);
    return;
  }
  ApplyFaults(script, &records);
  Element e;
  e.name = "GetCfgReply";
  // ConfigLen comes from the script, else from the stored entry, else it is "0". It is not
  // measured from the records, so it stays the same when faults add or remove some.
  e.attrs = {{"Version", "1"},
             {"CmdReply", script.cmdReply.empty() ? "0" : script.cmdReply},
             {"ConfigLen", !script.configLen.empty() ? script.configLen : storedLen.empty() ? "0" : storedLen}};
  // dropattr also reaches the reply's own attributes, but not CfgInfo, which is built afterwards.
  // Rename and oversize touch the records alone.
  for (const std::string& n : script.dropAttr) OmitAttr(&e.attrs, n);
  if (!script.noCfgInfo) {
    Element info;
    info.name = "CfgInfo";
    info.attrs = {{"MainCommand", script.cfgMain.empty() ? WordText(main) : script.cfgMain},
                  {"AssistCommand", script.cfgAssist.empty() ? WordText(assist) : script.cfgAssist}};
    e.children.push_back(info);
  }
  for (Element& rec : records) e.children.push_back(rec);
  AnswerElement(r, 15, e, 0);
}

void Device::CmdConfig(const std::string& line, const std::vector<std::string>& words,
                       std::vector<std::string>* out) {
  const std::string usage =
      "ERR usage: config put GET SEL [len=N] XML | config dump GET SEL | config fixture 101/0x8000|161|121/0x8|105[/SEED]|135/0x1|135/0x2|135/0x8|" +
      ReadOnlyConfigFixtureNames() + " | config clear | "
      "config script [get|set|both] [count=N] [cmdreply=N] [replymsg=N] [configlen=N] "
      "[answer=reply|silent|error|othertype] [nocfginfo=1] [cfgmain=N] [cfgassist=N] [deep=1] [dropattr=A,..] "
      "[dropelem=E,..] [rename=OLD:NEW,..] [oversize=ATTR:LEN,..] [extra=ARRAY:N,..] | config script off";
  std::shared_ptr<ConfigStore> store = Config();
  if (words.size() < 2) {
    out->push_back(usage);
    return;
  }
  const std::string& verb = words[1];
  uint32_t get = 0, sel = 0;
  if (verb == "clear" && words.size() == 2) {
    std::lock_guard<std::mutex> lk(store->mu);
    store->entries.clear();
    out->push_back("OK");
    return;
  }
  // The sources of fixtures are tried in turn, and a name that none of them knows falls through to
  // the usage text at the end. A loaded fixture replaces whatever its key held, including data
  // written by a client.
  if (verb == "fixture" && words.size() == 3) {
    ConfigStore::Entry entry;
    if (PlatformConfigFixture(words[2], &get, &sel, &entry.records, &entry.configLen)) {
      std::lock_guard<std::mutex> lk(store->mu);
      store->entries[Key{get, sel}] = entry;
      out->push_back("OK");
      return;
    }
  }
  ConfigFixture fixture;
  if (verb == "fixture" && words.size() == 3 && ReadOnlyConfigFixture(words[2], &fixture)) {
    std::lock_guard<std::mutex> lk(store->mu);
    store->entries[Key{fixture.getId, fixture.selector}] = ConfigStore::Entry{fixture.records, fixture.configLen};
    out->push_back("OK");
    return;
  }
  if (verb == "fixture" && words.size() == 3 && words[2] == "101/0x8000") {
    std::lock_guard<std::mutex> lk(store->mu);
    store->entries[Key{101, 0x8000}] = ConfigStore::Entry{AccessPointFixture(), "1684"};
    out->push_back("OK");
    return;
  }
  if (verb == "fixture" && words.size() == 3 && words[2] == "161") {
    std::lock_guard<std::mutex> lk(store->mu);
    store->entries[Key{161, 0xFFFFFFFFu}] = ConfigStore::Entry{SnapshotFixture(), "14"};
    out->push_back("OK");
    return;
  }
  if (verb == "fixture" && words.size() == 3 && words[2].compare(0, 3, "105") == 0) {
    uint32_t seed = 1;
    // A name that starts with "105" but is not equal to it has a fourth character, so index 3
    // exists. "105/7" sets seed 7, "105" alone uses seed 1, and "1057" gets the usage text.
    if (words[2] != "105" && (words[2][3] != '/' || !ParseWord(words[2].substr(4), &seed))) {
      out->push_back(usage);
      return;
    }
    // Built before the lock is taken, so requests do not wait for it.
    std::vector<Element> picture = PictureFixture(seed);
    std::lock_guard<std::mutex> lk(store->mu);
    store->entries[Key{105, kAll}] = ConfigStore::Entry{std::move(picture), "218636"};
    out->push_back("OK");
    return;
  }
  if (verb == "fixture" && words.size() == 3 && words[2] == "121/0x8") {
    std::lock_guard<std::mutex> lk(store->mu);
    store->entries[Key{121, 0x8}] = ConfigStore::Entry{OnlineUsersFixture(), ""};
    out->push_back("OK");
    return;
  }
  // GET is the id of the read, and "put" uses it as given without the mapping of KeyOfSet. To see
  // what a write of 106 stored, dump 105.
  if ((verb == "dump" || verb == "put") && words.size() >= 4 && ParseWord(words[2], &get) &&
      ParseWord(words[3], &sel)) {
    if (verb == "dump") {
      std::lock_guard<std::mutex> lk(store->mu);
      auto it = store->entries.find(Key{get, sel});
      if (it == store->entries.end()) {
        out->push_back("ERR no entry " + words[2] + " " + words[3]);
        return;
      }
      out->push_back("LEN " + it->second.configLen);
      for (const Element& e : it->second.records) out->push_back("XML " + Compact(e));
      out->push_back("OK");
      return;
    }
    // The XML is the rest of the line as typed.
    size_t at = 0;
    // Each word is searched for from the end of the one before, so equal words are told apart: in
    // "config put 5 5 XML" the second 5 is found after the first.
    for (int w = 0; w < 4; ++w) {
      at = line.find(words[w], at);
      at = at == std::string::npos ? line.size() : at + words[w].size();
    }
    std::string rest = line.substr(at);
    std::string len;
    const size_t first = rest.find_first_not_of(' ');
    rest = first == std::string::npos ? "" : rest.substr(first);
    // The length is recognised only in front of the XML. In "len=12 <a/>" the space is at 6, so
    // two characters from position 4 give "12" and the rest is "<a/>".
    if (rest.compare(0, 4, "len=") == 0) {
      const size_t end = rest.find(' ');
      len = rest.substr(4, end == std::string::npos ? std::string::npos : end - 4);
      rest = end == std::string::npos ? "" : rest.substr(end + 1);
    }
    std::vector<Element> records;
    // Parsed before the store is touched, so bad XML leaves the old entry in place.
    if (!ParseElements(rest, &records)) {
      out->push_back("ERR bad xml");
      return;
    }
    std::lock_guard<std::mutex> lk(store->mu);
    store->entries[Key{get, sel}] = ConfigStore::Entry{records, len};
    out->push_back("OK");
    return;
  }
  if (verb == "script") {
    if (words.size() == 3 && words[2] == "off") {
      std::lock_guard<std::mutex> lk(store->mu);
      store->scripts.clear();
      out->push_back("OK");
      return;
    }
    // Filled completely before it is added, so a bad word further on leaves the script list as it
    // was. A repeated simple option overrides the earlier one, while rename, oversize and extra
    // add up.
    ConfigStore::Script s;
    std::string err;
    for (size_t i = 2; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (w == "get" || w == "set" || w == "both") {
        s.way = w == "get" ? 1 : w == "set" ? 2 : 3;
        continue;
      }
      std::string k, v;
      if (!Splits(w, '=', &k, &v)) {
        out->push_back(usage);
        return;
      }
      uint32_t n = 0;
      std::vector<std::string> list;
      std::string cur;
      // The added comma closes the last item. Empty items are left out, so "A,,B" gives A and B.
      for (char ch : v + ",") {
        if (ch == ',') {
          if (!cur.empty()) list.push_back(cur);
          cur.clear();
        } else {
          cur += ch;
        }
      }
      // A count of 0 means no limit. A count that does not parse matches no other branch and ends
      // in the usage text, as does an unknown answer.
      if (k == "count" && ParseWord(v, &n)) {
        s.remaining = n ? static_cast<int64_t>(n) : -1;
      } else if (k == "cmdreply") {
        s.cmdReply = v;
      } else if (k == "replymsg") {
        s.replyMsg = v;
      } else if (k == "configlen") {
        s.configLen = v;
      } else if (k == "answer" && (v == "reply" || v == "silent" || v == "error" || v == "othertype")) {
        s.answer = v;
      } else if (k == "nocfginfo") {
        s.noCfgInfo = v == "1";
      } else if (k == "cfgmain") {
        s.cfgMain = v;
      } else if (k == "cfgassist") {
        s.cfgAssist = v;
      } else if (k == "deep") {
        s.deep = v == "1";
      } else if (k == "dropattr") {
        s.dropAttr = list;
      } else if (k == "dropelem") {
        s.dropElem = list;
      } else if (k == "rename" || k == "oversize" || k == "extra") {
        for (const std::string& item : list) {
          std::string a, b;
          uint32_t size = 0;
          // Oversize and extra need a number on the right, as in "SSID:300", which fills SSID with
          // 300 characters. For rename the right side is taken as text.
          if (!Splits(item, ':', &a, &b) || (k != "rename" && !ParseWord(b, &size))) {
            out->push_back("ERR bad " + k + " " + item);
            return;
          }
          if (k == "rename") s.rename.emplace_back(a, b);
          if (k == "oversize") s.oversize.emplace_back(a, size);
          if (k == "extra") s.extra.emplace_back(a, size);
        }
      } else {
        out->push_back(usage);
        return;
      }
    }
    std::lock_guard<std::mutex> lk(store->mu);
    // Added at the end, behind older scripts. An unlimited older one for the same direction keeps
    // answering first until "config script off" clears the list.
    store->scripts.push_back(s);
    out->push_back("OK");
    return;
  }
  // Reached by an unknown verb, an unknown fixture name, or a "put" or "dump" whose numbers are
  // missing or do not parse.
  out->push_back(usage);
}

}  // namespace kst_emu
