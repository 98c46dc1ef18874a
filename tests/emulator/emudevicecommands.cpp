// The emulated device's remote commands: the one-shot requests checked field by
// field, answered by their knob (control line "command") or by a default reply.
#include "emudeviceparts.h"

#include <algorithm>
#include <cstring>

namespace kst_emu {

namespace {

// How a request field is checked.
enum class Check {
  kWord,       // any u32 as signed decimal text
  kRange,      // a u32 whose signed value lies in lo..hi
  kURange,     // a u32 whose unsigned value lies in lo..hi
  kText,       // text of at most hi characters
  kChanList,   // one character 48 + channel per window, each channel once
};

// The bounds are 64-bit so that signed and unsigned u32 values both compare without wrapping.
// kWord reads neither bound, kText reads only hi, and kChanList takes its length from the
// request's SplitNum instead.
struct FieldSpec {
  const char* name;
  Check check;
  int64_t lo, hi;
};

// One table row drives both directions: the fields check the request, while result and answer
// build the reply. Two requests may share a reply type, as 114 and 186 do with 115.
struct CommandSpec {
  uint32_t request;
  uint32_t reply;
  std::vector<FieldSpec> fields;   // in document order
  bool reserve;                    // a child "Reserve" with Reserve_0..2 follows the fields
  const char* result;              // the reply's result word
  std::vector<Attr> answer;        // the default reply's attributes, in document order
  bool answerReserve;              // the default reply carries a child "Reserve" (7, 8, 9)
};

const FieldSpec W(const char* n) { return {n, Check::kWord, 0, 0}; }
const FieldSpec R(const char* n, int64_t lo, int64_t hi) { return {n, Check::kRange, lo, hi}; }
const FieldSpec U(const char* n, int64_t lo, int64_t hi) { return {n, Check::kURange, lo, hi}; }
const FieldSpec T(const char* n, int64_t max) { return {n, Check::kText, 0, max}; }

// Built once on first use and constant afterwards, so the row pointers FindSpec hands out stay
// valid and need no lock.
const std::vector<CommandSpec>& Specs() {
  static const std::vector<CommandSpec> specs = {
      {104, 105, {R("OperationCode", 1, 29)}, false, "CmdReply", {{"CmdReply", "0"}}, false},
      {106, 107, {W("Channel")}, false, "CmdReply", {{"CmdReply", "0"}}, false},
      {96, 97, {W("Channel"), W("RecordType")}, false, "CmdReply", {{"CmdReply", "0"}}, false},
      {94, 95, {T("FileName", 255), R("OperationCode", 0, 1)}, false, "CmdReply", {{"CmdReply", "0"}}, false},
      {110, 111, {W("Channel"), W("MajorType"), W("MinorType"), T("YearMonth", 14)}, false, "CmdReply",
       {{"CmdReply", "0"}, {"Result", "1"}}, false},
      {102, 103, {W("Channel"), W("AlarmType")}, false, "CmdReply", {{"CmdReply", "0"}}, false},
      {98, 99, {W("Channel"), W("Switch")}, false, "CmdReply", {{"CmdReply", "0"}}, false},
      {199, 200, {R("Reserved", 0, 0)}, false, "CmdReply", {{"CmdReply", "0"}, {"ChanNum", "8"}, {"StateBits", "165"}},
       false},
      {100, 101, {R("Reserved", 0, 0)}, false, "CmdReply", {{"CmdReply", "0"}, {"ChanNum", "4"}, {"StateBits", "5"}},
       false},
      {92, 93, {W("Channel"), R("ImageFormat", 1, 4)}, false, "CmdReply",
       {{"CmdReply", "0"}, {"FileSize", "1024"}, {"FileName", "capture.jpg"}, {"CreateTime", "20190305102030"}}, false},
      {108, 109, {W("Channel"), W("ImageFormat"), W("Param1"), W("Param2"), W("Param3"), W("Param4")}, false,
       "CmdReply", {{"CmdReply", "0"}}, false},
      {112, 113, {R("OperationCode", 1, 9), W("Param1"), W("Param2"), W("Param3")}, false, "CmdReply",
       {{"CmdReply", "0"}}, false},
      {189, 190, {W("ScreenDev"), U("SplitNum", 1, 16), {"ChanList", Check::kChanList, 0, 16}}, false, "CmdReply",
       {{"CmdReply", "0"}}, false},
      {191, 192, {W("Channel"), W("TimeSection")}, false, "CmdReply", {{"CmdReply", "0"}}, false},
      {193, 194, {}, false, "Result", {{"Result", "0"}, {"Status", "3"}}, true},
      {195, 196, {W("Status")}, true, "Result", {{"Result", "0"}}, false},
      {197, 198, {W("Control"), W("KeyBoardCode")}, true, "Result", {{"Result", "0"}}, false},
      {114, 115,
       {W("ChannelBits"), R("DiskGroupType", 1, 4), R("StreamType", 1, 6), W("UserData"), T("StartTime", 14),
        T("EndTime", 14)},
       false, "CmdReply", {{"DataSize", "4096"}, {"CmdReply", "0"}}, false},
      {186, 115,
       {W("ChannelBits"), R("DiskGroupType", 1, 4), U("StreamType", 1, 31), W("UserData"), T("StartTime", 14),
        T("EndTime", 14)},
       false, "CmdReply", {{"DataSize", "4096"}, {"CmdReply", "0"}}, false},
  };
  return specs;
}

// A linear search that returns nullptr for an id without a row; IsCommandRequest relies on that to
// decide which ids may have a knob.
const CommandSpec* FindSpec(uint32_t request) {
  for (const CommandSpec& s : Specs())
    if (s.request == request) return &s;
  return nullptr;
}

bool IsCommandRequest(uint32_t id) { return FindSpec(id) != nullptr; }

const char* const kReserveNames[3] = {"Reserve_0", "Reserve_1", "Reserve_2"};

std::string Names(const std::vector<Attr>& attrs) {
  std::vector<std::string> v;
  for (const Attr& a : attrs) v.push_back(a.name);
  return JoinNames(v);
}

// Whether `value` is a u32 written as the library writes one.
bool WordOk(const std::string& value, uint32_t* w) { return ParseWord(value, w) && WordText(*w) == value; }

// The fields of a request against its spec: "" when they pass, else the reason and
// *detail.
std::string CheckRequest(const CommandSpec& spec, const Element& e, std::string* detail) {
  // Names must match in number, spelling and order. This has to pass before the value loop, which
  // indexes e.attrs by the position in the spec.
  std::vector<std::string> want;
  for (const FieldSpec& f : spec.fields) want.push_back(f.name);
  std::vector<std::string> got;
  for (const Attr& a : e.attrs) got.push_back(a.name);
  if (got != want) {
    *detail = "expected [" + JoinNames(want) + "] got [" + JoinNames(got) + "]";
    return "attributes";
  }
  // Carries SplitNum forward to the ChanList check, so a row must list SplitNum before ChanList;
  // otherwise windows is still 0 and only an empty list would pass.
  uint32_t windows = 0;
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    const FieldSpec& f = spec.fields[i];
    const std::string& v = e.attrs[i].value;
    uint32_t w = 0;
    bool ok = true;
    switch (f.check) {
      case Check::kWord:
        ok = WordOk(v, &w);
        break;
      case Check::kRange:
        // The cast restores the sign before comparing: "-1" parses to 4294967295, becomes -1 again
        // and fails a range of 0..1.
        ok = WordOk(v, &w) && static_cast<int32_t>(w) >= f.lo && static_cast<int32_t>(w) <= f.hi;
        break;
      case Check::kURange:
        // Here the word stays unsigned, so "-1" counts as 4294967295 and fails 1..16 by the upper
        // bound.
        ok = WordOk(v, &w) && w >= f.lo && w <= f.hi;
        if (ok && std::strcmp(f.name, "SplitNum") == 0) windows = w;
        break;
      case Check::kText:
        // The length is counted in bytes of the decoded value, not in displayed characters.
        ok = v.size() <= static_cast<size_t>(f.hi);
        break;
      case Check::kChanList: {
        ok = v.size() == windows;
        std::set<char> seen;
        // Channels 10 to 15 continue past '9' in character code, as ':' to '?'. With SplitNum 3,
        // "0:?" passes as channels 0, 10 and 15, while "001" fails because the second '0' is
        // already in seen.
        for (char ch : v) ok = ok && ch >= '0' && ch <= '0' + 15 && seen.insert(ch).second;
        break;
      }
    }
    if (!ok) {
      *detail = std::string(f.name) + "=\"" + LogEscape(v) + "\"";
      return "value";
    }
  }
  // Unexpected child elements are refused as well, so a row without reserve accepts only a packet
  // with no children at all.
  const size_t children = spec.reserve ? 1 : 0;
  if (e.children.size() != children) {
    *detail = "expected " + std::to_string(children) + " child elements, got " + std::to_string(e.children.size());
    return "children";
  }
  if (spec.reserve) {
    const Element& r = e.children[0];
    const std::string names = Names(r.attrs);
    // The joined names compare equal only when all three words are present, in this order, with
    // nothing extra; the child itself must be a leaf.
    if (r.name != "Reserve" || !r.children.empty() || names != "Reserve_0 Reserve_1 Reserve_2") {
      *detail = "child " + r.name + " [" + names + "]";
      return "reserve";
    }
    for (const Attr& a : r.attrs) {
      uint32_t w = 0;
      if (!WordOk(a.value, &w)) {
        *detail = a.name + "=\"" + LogEscape(a.value) + "\"";
        return "value";
      }
    }
  }
  return "";
}

// The document text inside <Command>, its lines trimmed and joined.
std::string InnerText(const Document& doc) {
  // The text is rebuilt from the parsed document, so the log shows what the parser understood
  // rather than the bytes received.
  const std::string text = BuildDocument(doc.idText, doc.packet);
  std::string out;
  size_t at = 0;
  bool inside = false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find_first_not_of(' ');
    line = first == std::string::npos ? "" : line.substr(first);
    // Only the first eight characters are compared, so an opening tag with attributes matches too.
    // Lines before it are dropped, since inside is still false.
    if (line.compare(0, 8, "<Command") == 0) {
      inside = true;
      continue;
    }
    if (line == "</Command>") break;
    // Lines are joined without a separator, which keeps the document on a single log line.
    if (inside) out += line;
  }
  return out;
}

// A deterministic spread of delays: the same serials get the same jitter in every run.
uint32_t Jitter(uint32_t serial, uint32_t spanMs) {
  if (!spanMs) return 0;
  // Multiplying and folding the high bits down spreads neighbouring serials. Serial 1 with a span
  // of 99 gives 2654356959 % 100, a jitter of 59 ms; the + 1 makes the span itself reachable.
  uint32_t h = serial * 2654435761u;
  h ^= h >> 15;
  return h % (spanMs + 1);
}

}  // namespace

// Checks run in a fixed order: spec, login, fields, and only then the knob. A refused request
// therefore never uses up a knob's busy or count budget.
void Device::HandleCommandRequest(const Request& r) {
  const CommandSpec* spec = FindSpec(r.type->id);
  const std::string who = "conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial) +
                          " id=" + std::to_string(r.type->id);
  if (!spec) {
    Refuse(*r.conn, r.header.serial, "unhandled", "no command spec for id " + std::to_string(r.type->id));
    AnswerError(r, 0);
    return;
  }
  // The flag is copied out under deviceMu so that the lock is released before a refusal is sent.
  bool loggedIn;
  {
    std::lock_guard<std::mutex> lk(r.conn->deviceMu);
    loggedIn = r.conn->loggedIn;
  }
  if (!loggedIn) {
    Refuse(*r.conn, r.header.serial, "not-logged-in", r.type->element);
    AnswerError(r, 0);
    return;
  }
  std::string detail;
  const std::string why = CheckRequest(*spec, r.doc.packet, &detail);
  if (!why.empty()) {
    Refuse(*r.conn, r.header.serial, "command-" + why, detail);
    AnswerError(r, 0);
    return;
  }

  // Without a stored knob this default stands: mode kReply, no delay and no changes, which yields
  // the table's own reply.
  CommandKnob knob;
  bool busy = false;
  {
    // The knob is copied under mu_ and acted on after release, because a control line may replace
    // or erase the stored one at any moment.
    std::lock_guard<std::mutex> lk(mu_);
    auto it = commandKnobs_.find(spec->request);
    if (it != commandKnobs_.end()) {
      CommandKnob& k = it->second;
      // Busy answers are spent before the count starts. With busy=2 count=3, requests 1 and 2 get
      // busy, 3 to 5 follow the knob, and 6 gets the default reply. A busy of -1 is never
      // decremented, so the count is never reached.
      if (k.busy != 0) {
        busy = true;
        if (k.busy > 0) --k.busy;
      } else {
        knob = k;
        // The copy above must come first, since k refers into the map and dies with the erase. A
        // remaining of -1 skips the decrement and lasts until replaced or switched off.
        if (k.remaining > 0 && --k.remaining == 0) commandKnobs_.erase(it);
      }
    }
  }
  // For a busy answer knob is still the default, so the delay is 0 whatever the stored knob says.
  uint32_t delay = std::min(knob.delayMs + Jitter(r.header.serial, knob.jitterMs), kMaxDelayMs);
  const char* answer = busy ? "busy" : knob.mode == CommandKnob::kSilent ? "silent"
                                     : knob.mode == CommandKnob::kError ? "error" : "reply";
  Log("COMMAND " + who + " element=" + r.type->element + " answer=" + answer + " delay=" + std::to_string(delay) +
      " doc=\"" + LogEscape(InnerText(r.doc)) + "\"");
  if (busy) {
    // A busy answer starts from the row's default attributes and changes only the result word. The
    // knob's set, omit and reserve do not apply, and no Reserve child is added, even for 193.
    std::vector<Attr> attrs = spec->answer;
    SetAttr(&attrs, Attr{spec->result, "2"});
    Answer(r, spec->reply, attrs, 0);
    return;
  }
  // The request has already been logged, so a silent answer still leaves a COMMAND line to check
  // against.
  if (knob.mode == CommandKnob::kSilent) return;
  if (knob.mode == CommandKnob::kError) {
    AnswerError(r, delay);
    return;
  }
  Element e;
  const PacketType* replyType = FindType(spec->reply);
  e.name = replyType ? replyType->element : "";
  e.attrs = spec->answer;
  // Order decides conflicts: set values go over the defaults, the echo goes over a set value of
  // the same name, and omit comes last and beats both.
  for (const Attr& a : knob.set) SetAttr(&e.attrs, a);
  if (!knob.echoField.empty()) {
    const Attr* from = r.doc.packet.Find(knob.echoFrom);
    // When the request lacks the echoed attribute, the reply still carries the field, with an
    // empty value.
    SetAttr(&e.attrs, Attr{knob.echoField, from ? from->value : ""});
  }
  for (const std::string& n : knob.omit) OmitAttr(&e.attrs, n);
  // An empty knob text keeps the row's choice, "none" drops the child, and other text forces one
  // even on replies that have none by default.
  const bool reserve = knob.reserve.empty() ? spec->answerReserve : knob.reserve != "none";
  if (reserve) {
    std::vector<std::string> words = {"7", "8", "9"};
    if (!knob.reserve.empty()) {
      words.clear();
      std::string cur;
      // The appended comma flushes the last word: "1,2,3" gives three words, and "1,,3" keeps an
      // empty one in the middle.
      for (char ch : knob.reserve + ",") {
        if (ch == ',') {
          words.push_back(cur);
          cur.clear();
        } else {
          cur += ch;
        }
      }
    }
    Element child;
    child.name = "Reserve";
    // Words beyond the third are ignored, and fewer than three give a shorter child: "5" yields
    // only Reserve_0.
    for (size_t i = 0; i < 3 && i < words.size(); ++i) child.attrs.push_back(Attr{kReserveNames[i], words[i]});
    for (const std::string& n : knob.omit) OmitAttr(&child.attrs, n);
    e.children.push_back(child);
  }
  AnswerElement(r, spec->reply, e, delay);
}

// The knob is assembled in a local and stored only once the whole line has parsed, so a bad line
// leaves an earlier knob for that id untouched.
void Device::CmdCommand(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string usage =
      "ERR usage: command REQ [answer=reply|silent|error] [delay=MS] [jitter=MS] [busy=N|always] [count=N] "
      "[reserve=A,B,C|none] [echo=FIELD echofrom=ATTR] [Name=V ...] [!Name ...] | command REQ off | command off";
  // Handled ahead of the general parsing, which expects a request id as the first plain word.
  if (words.size() == 2 && words[1] == "off") {
    std::lock_guard<std::mutex> lk(mu_);
    commandKnobs_.clear();
    out->push_back("OK");
    return;
  }
  Args a;
  std::string err;
  uint32_t id = 0;
  if (!ParseArgs(words, 1, {"answer", "delay", "jitter", "busy", "count", "reserve", "echo", "echofrom"}, &a,
                 &err)) {
    out->push_back("ERR " + err);
    return;
  }
  const bool off = a.plain.size() == 2 && a.plain[1] == "off";
  // A second plain word is accepted only when it is "off", and the id must have a table row, as
  // HandleCommandRequest looks knobs up by the ids found there.
  if (a.plain.empty() || a.plain.size() > (off ? 2u : 1u) || !ParseWord(a.plain[0], &id) || !IsCommandRequest(id)) {
    out->push_back(usage);
    return;
  }
  if (off) {
    std::lock_guard<std::mutex> lk(mu_);
    commandKnobs_.erase(id);
    out->push_back("OK");
    return;
  }
  CommandKnob k;
  const std::string answer = Get(a, "answer", "reply");
  if (answer == "silent") {
    k.mode = CommandKnob::kSilent;
  } else if (answer == "error") {
    k.mode = CommandKnob::kError;
  } else if (answer != "reply") {
    out->push_back(usage);
    return;
  }
  uint32_t count = 0, busy = 0;
  const std::string busyText = Get(a, "busy", "0");
  if (busyText == "always") {
    k.busy = -1;
  } else if (!ParseWord(busyText, &busy)) {
    out->push_back("ERR bad number for busy: " + busyText);
    return;
  } else {
    k.busy = busy;
  }
  if (!GetWord(a, "delay", 0, &k.delayMs, &err) || !GetWord(a, "jitter", 0, &k.jitterMs, &err) ||
      !GetWord(a, "count", 0, &count, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  // A count of 0 or none means for ever, so remaining is never stored as 0.
  k.remaining = count ? static_cast<int64_t>(count) : -1;
  k.set = a.attrs;
  k.omit = a.omit;
  k.reserve = Get(a, "reserve", "");
  k.echoField = Get(a, "echo", "");
  k.echoFrom = Get(a, "echofrom", "");
  // One without the other is rejected: the echo needs both a reply field to fill and a request
  // attribute to read.
  if (k.echoField.empty() != k.echoFrom.empty()) {
    out->push_back("ERR echo and echofrom go together");
    return;
  }
  std::lock_guard<std::mutex> lk(mu_);
  // Replaces the whole knob for the id: options left out return to their defaults, and the busy
  // and count budgets start afresh.
  commandKnobs_[id] = k;
  out->push_back("OK");
}

// Lists the ids in table order, so a new row in Specs appears here without further changes.
std::vector<uint32_t> CommandRequestIds() {
  std::vector<uint32_t> ids;
  for (const CommandSpec& s : Specs()) ids.push_back(s.request);
  return ids;
}

}  // namespace kst_emu
