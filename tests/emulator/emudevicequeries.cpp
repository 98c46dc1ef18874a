// The emulated device's record searches: recordings (30/187, 35/188, 33), log entries
// (44, 49, 47) and files (37, 42, 40). The device holds record stores per kind,
// channel and day (control line "query store"), each a count of records made from
// their position; a Create picks the store of its Channel and the day of its
// StartTime and opens a cursor under a fresh QueryIndex; every Next gives the next
// record, the end code past the last. Knobs ("query answer") make it busy, silent,
// refuse or flag errors. A record-set create (257) writes the store's recordings into a
// file of the device, which a download of file type 5 and its name then serves ("query
// recordset" bends its fields). Every search request is logged as a QUERY line.
#include "emudeviceparts.h"

#include <cstdio>
#include <cstring>

namespace kst_emu {

namespace {

// The values index the knobs array of Device::QueryState, and CmdQuery walks it from 0 to 2, so
// they must stay 0 to 2 with no gaps.
enum class QKind { kHistory, kLog, kFile };

const char* KindName(QKind k) { return k == QKind::kHistory ? "history" : k == QKind::kLog ? "log" : "file"; }

bool ParseKind(const std::string& s, QKind* out) {
  if (s == "history") *out = QKind::kHistory;
  else if (s == "log") *out = QKind::kLog;
  else if (s == "file") *out = QKind::kFile;
  else return false;
  return true;
}

enum class Step { kCreate, kNext, kRelease };

// One row ties a request id to its record kind, its place in the search and the id of the reply.
// HandleQueryRequest branches on kind and step, so a new request of a known shape mostly needs a
// row here.
struct QuerySpec {
  uint32_t request;
  QKind kind;
  Step step;
  bool multi;      // the multi-type create (187) or Next (188)
  uint32_t reply;
};

// Request 257 is a history create marked multi: it passes the same checks as 187 and opens a
// cursor like it, and HandleQueryRequest then adds the file attributes.
const std::vector<QuerySpec>& QuerySpecs() {
  static const std::vector<QuerySpec> specs = {
      {30, QKind::kHistory, Step::kCreate, false, 31}, {187, QKind::kHistory, Step::kCreate, true, 31},
      {35, QKind::kHistory, Step::kNext, false, 36},   {188, QKind::kHistory, Step::kNext, true, 36},
      {33, QKind::kHistory, Step::kRelease, false, 34}, {44, QKind::kLog, Step::kCreate, false, 45},
      {49, QKind::kLog, Step::kNext, false, 50},       {47, QKind::kLog, Step::kRelease, false, 48},
      {37, QKind::kFile, Step::kCreate, false, 38},    {42, QKind::kFile, Step::kNext, false, 43},
      {40, QKind::kFile, Step::kRelease, false, 41},
      {257, QKind::kHistory, Step::kCreate, true, 258},
  };
  return specs;
}

// The pointer stays valid, since the table is static and never changes; an unknown id gives null.
const QuerySpec* FindQuerySpec(uint32_t id) {
  for (const QuerySpec& s : QuerySpecs())
    if (s.request == id) return &s;
  return nullptr;
}

// The attributes of a create request, in document order.
std::vector<std::string> CreateNames(QKind k) {
  // CheckCreate compares these names with the request position by position, so their order matters
  // as much as their spelling.
  switch (k) {
    case QKind::kHistory: return {"StartTime", "StopTime", "Channel", "DiskGroup", "RecordType"};
    case QKind::kLog: return {"QueryMode", "MajorType", "MinorType", "Channel", "StartTime", "StopTime"};
    case QKind::kFile: return {"StartTime", "StopTime", "Channel", "FileType"};
  }
  return {};
}

std::string Pad2(uint32_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02u", v % 100);
  return b;
}

// The time text of second `s` of the day: YYYYMMDDhhmmss.
std::string DayTime(const std::string& day, uint32_t s) {
  // Seconds past midnight wrap to the start of the same day. Second 3725 gives 01, 02 and 05, so
  // the text ends in 010205.
  s %= 86400;
  return day + Pad2(s / 3600) + Pad2(s / 60 % 60) + Pad2(s % 60);
}

// A text of exactly `len` characters that starts with `head`.
std::string Sized(std::string head, uint32_t len) {
  // The filler letter depends on its position, which keeps the text the same at each call:
  // "user7_" sized to 10 becomes "user7_ghij", as position 6 gives 'g'. A head that is too long is
  // cut.
  if (head.size() > len) head.resize(len);
  while (head.size() < len) head += static_cast<char>('a' + head.size() % 26);
  return head;
}

}  // namespace

// One record store: `count` records of one kind, channel and day.
struct QueryStore {
  uint32_t count = 0;
  uint32_t nameLen = 20;  // UserName (log) or FileName (file) length
};

// A cursor holds what RecordAttrs needs to make its records, but just the key of its store. The
// store is looked up at each Next, so a changed count reaches searches that are already open. conn
// is kept for the "query open" listing and is not compared when a Next or Release arrives.
struct QueryCursor {
  QKind kind;
  bool multi = false;
  uint32_t conn = 0;
  std::string store;  // key of its store; "" none (the list is empty)
  uint32_t channel = 0, fileType = 0;
  std::string day;
  uint32_t pos = 0;       // records given
  uint32_t busyLeft = 0;  // busy answers still due before the record at pos
  bool busyArmed = false; // busyLeft holds the count for pos
  // Counts the Next requests that found this cursor, including those answered busy, with an error
  // or not at all, so it can run ahead of pos.
  uint32_t nexts = 0;
};

// There is one set per kind. With these defaults a create succeeds, records come without busy
// answers and the end is told by code 5.
struct QueryKnobs {
  uint32_t endCode = 5;
  int64_t busy = 0;      // busy answers before every `every`-th record; -1 for ever
  uint32_t every = 1;
  std::string create = "reply", next = "reply", release = "reply";  // reply|silent|error
  // A createReply other than 0 is sent with QueryIndex 0 and opens no cursor; a releaseReply other
  // than 0 still closes the cursor.
  uint32_t createReply = 0, releaseReply = 0;
};

// How the next record-set files are written.
struct RecordSetKnobs {
  std::string header;    // the count field's text; "" the number of records
  int64_t size = -1;     // the file cut to this many bytes; -1 whole
  bool wide = false;     // type and channel fill their 8 bytes with digits, no NUL
  std::string dataSize;  // every data size field's text; "" the record's own
  std::string name;      // the file's name; "" one of its own per search
};

struct Device::QueryState {
  // Guards all the members below. The device's own mu_ covers just the creation of this state in
  // Queries.
  std::mutex mu;
  RecordSetKnobs recordSet;
  std::map<std::string, std::vector<uint8_t>> recordSets;  // by file name
  std::map<std::string, QueryStore> stores;  // "kind/channel/day"
  std::map<uint32_t, QueryCursor> cursors;   // by QueryIndex
  // Counting starts above 0 because index 0 marks a create that opened no cursor.
  uint32_t nextIndex = 100;
  QueryKnobs knobs[3];
};

namespace {

std::string StoreKey(QKind k, uint32_t channel, const std::string& day) {
  return std::string(KindName(k)) + "/" + std::to_string(channel) + "/" + day;
}

// The attributes of record `i` of a store.
std::vector<Attr> RecordAttrs(QKind k, uint32_t channel, const std::string& day, uint32_t fileType, uint32_t nameLen,
                              uint32_t i) {
  // A record takes 8 seconds and stops 1 second before the next one starts. Record 450 runs from
  // 01:00:00 to 01:00:07; from record 10800 on the times wrap to the start of the day.
  const std::string start = DayTime(day, i * 8), stop = DayTime(day, i * 8 + 7);
  switch (k) {
    // RecordSetBytes reads these five attributes by position, so moving one here changes the files
    // as well. Record 2 has RecordType 3 and DataSize 1006.
    case QKind::kHistory:
      return {{"Channel", WordText(channel)}, {"RecordType", WordText(1 + i % 6)}, {"StartTime", start},
              {"StopTime", stop}, {"DataSize", WordText(1000 + 3 * i)}};
    case QKind::kLog:
      return {{"MajorType", WordText(1 + i % 4)},
              {"MinorType", WordText(i % 7)},
              {"DetailInfo", WordText(i)},
              {"UserName", Sized("user" + std::to_string(i) + "_", nameLen)},
              {"UserIP", "127.0.0." + std::to_string(1 + i % 250)},
              {"LogTime", start}};
    // FileType repeats what the search asked for, so the same position in a store shows another
    // type to another search. It does not filter the records.
    case QKind::kFile:
      return {{"Channel", WordText(channel)},   {"Lock", WordText(i % 2)},
              {"DataSize", WordText(4096 + i)}, {"FileType", WordText(fileType)},
              {"CreateTime", start},            {"FileName", Sized("ch" + Pad2(channel) + "_" + std::to_string(i) + "_", nameLen)}};
  }
  return {};
}

// A text into a fixed field of `size` bytes at `at` (the rest stays NUL).
void PutField(std::vector<uint8_t>* out, size_t at, size_t size, const std::string& text) {
  // A longer text is cut, and one that fills the field leaves no NUL behind it. The caller must
  // make sure that the whole field lies inside the buffer.
  std::memcpy(out->data() + at, text.data(), std::min(size, text.size()));
}

std::string Digits8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08u", v % 100000000u);
  return b;
}

// The record-set file of `count` recordings of a channel and day.
std::vector<uint8_t> RecordSetBytes(const RecordSetKnobs& k, uint32_t channel, const std::string& day, uint32_t count) {
  // The 8 bytes of the count field are followed by 78 bytes a record: 8 type, 8 channel, 15 start,
  // 15 stop and 32 data size. Two records make 164 bytes, the second starting at 86.
  std::vector<uint8_t> out(8 + 78 * static_cast<size_t>(count), 0);
  // A header text from the knobs changes just what the file claims; the number of records written
  // stays `count`.
  PutField(&out, 0, 8, k.header.empty() ? std::to_string(count) : k.header);
  for (uint32_t i = 0; i < count; ++i) {
    const std::vector<Attr> a = RecordAttrs(QKind::kHistory, channel, day, 0, 0, i);  // Channel RecordType Start Stop DataSize
    const size_t at = 8 + 78 * static_cast<size_t>(i);
    // The type is already text here, so it is read back into a number for the zero-filled form: 3
    // becomes 00000003.
    uint32_t type = 0;
    ParseWord(a[1].value, &type);
    PutField(&out, at, 8, k.wide ? Digits8(type) : a[1].value);
    PutField(&out, at + 8, 8, k.wide ? Digits8(channel) : a[0].value);
    // The 14 characters of a time leave the last byte of the 15 as NUL.
    PutField(&out, at + 16, 15, a[2].value);
    PutField(&out, at + 31, 15, a[3].value);
    PutField(&out, at + 46, 32, k.dataSize.empty() ? a[4].value : k.dataSize);
  }
  // The cut may fall inside a record: size 100 on a file of two keeps the first whole and 14 bytes
  // of the second. A size beyond the end changes nothing.
  if (k.size >= 0 && static_cast<size_t>(k.size) < out.size()) out.resize(static_cast<size_t>(k.size));
  return out;
}

// The checks of a create's fields: "" when they pass.
std::string CheckCreate(const QuerySpec& spec, const Element& e, std::string* detail) {
  const std::vector<std::string> want = CreateNames(spec.kind);
  std::vector<std::string> got;
  for (const Attr& a : e.attrs) got.push_back(a.name);
  // A missing, extra, repeated or misplaced attribute fails here, so the code after a passed check
  // can count on each name being there once.
  if (got != want) {
    *detail = "expected [" + JoinNames(want) + "] got [" + JoinNames(got) + "]";
    return "attributes";
  }
  for (const Attr& a : e.attrs) {
    const bool time = a.name == "StartTime" || a.name == "StopTime";
    uint32_t w = 0;
    // Times are checked for length alone, so an empty one passes. A number must be written exactly
    // as WordText writes it, not just be readable.
    bool ok = time ? a.value.size() <= 14 : ParseWord(a.value, &w) && WordText(w) == a.value;
    // A multi request takes RecordType 1 to 31, a plain one 1 to 6, so 9 passes in a 187 and fails
    // in a 30. Zero fails in both.
    if (ok && a.name == "RecordType") ok = spec.multi ? w >= 1 && w <= 31 : static_cast<int32_t>(w) >= 1 && w <= 6;
    if (!ok) {
      *detail = a.name + "=\"" + LogEscape(a.value) + "\"";
      return "value";
    }
  }
  return "";
}

uint32_t WordOf(const Element& e, const char* name) {
  const Attr* a = e.Find(name);
  uint32_t w = 0;
  if (a) ParseWord(a->value, &w);
  return w;
}

}  // namespace

// The state is made at its first use. mu_ is let go on return, so callers must lock the state's
// own mu before they touch its members.
Device::QueryState& Device::Queries() {
  std::lock_guard<std::mutex> lk(mu_);
  if (!queries_) queries_ = std::make_shared<QueryState>();
  return *queries_;
}

// Login and attributes are checked before the state is locked. The answer is then built under
// q.mu, and it is logged and sent after the lock is let go, so sending does not hold up other
// searches or control lines.
void Device::HandleQueryRequest(const Request& r) {
  const QuerySpec* spec = FindQuerySpec(r.type->id);
  bool loggedIn;
  {
    std::lock_guard<std::mutex> lk(r.conn->deviceMu);
    loggedIn = r.conn->loggedIn;
  }
  if (!spec || !loggedIn) {
    Refuse(*r.conn, r.header.serial, spec ? "not-logged-in" : "unhandled", r.type->element);
    AnswerError(r, 0);
    return;
  }
  const Element& e = r.doc.packet;
  std::string who = "conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial) +
                    " id=" + std::to_string(spec->request) + " kind=" + KindName(spec->kind);
  if (spec->step == Step::kCreate) {
    std::string detail;
    const std::string why = CheckCreate(*spec, e, &detail);
    if (!why.empty()) {
      Refuse(*r.conn, r.header.serial, "query-" + why, detail);
      AnswerError(r, 0);
      return;
    }
  } else {
    const Attr* index = e.Find("QueryIndex");
    uint32_t w = 0;
    // A Next or Release carries QueryIndex and nothing else, in the exact form WordText gives.
    if (e.attrs.size() != 1 || !index || !ParseWord(index->value, &w) || WordText(w) != index->value) {
      Refuse(*r.conn, r.header.serial, "query-attributes", "expected [QueryIndex]");
      AnswerError(r, 0);
      return;
    }
  }
  QueryState& q = Queries();
  std::unique_lock<std::mutex> lk(q.mu);
  QueryKnobs& k = q.knobs[static_cast<int>(spec->kind)];
  // A copy: it is read again after the lock is let go, while a control line may change the knobs.
  const std::string mode = spec->step == Step::kCreate ? k.create : spec->step == Step::kNext ? k.next : k.release;
  std::vector<Attr> attrs;
  // This word goes into the QUERY line. It starts as the knob's mode, and a Next in reply mode
  // replaces it with busy, end or record.
  std::string answer = mode;
  if (spec->step == Step::kCreate) {
    // The cursor is filled even when it will not be kept, because the log line and the record-set
    // file below read it.
    QueryCursor c;
    c.kind = spec->kind;
    c.multi = spec->multi;
    c.conn = r.conn->id;
    c.channel = WordOf(e, "Channel");
    c.fileType = spec->kind == QKind::kFile ? WordOf(e, "FileType") : 0;
    const Attr* start = e.Find("StartTime");
    // Just the date part of StartTime picks the store; the time of day and StopTime do not narrow
    // the result. A text under 8 characters matches no store, as "query store" takes days of
    // exactly 8.
    c.day = start ? start->value.substr(0, 8) : "";
    const std::string key = StoreKey(spec->kind, c.channel, c.day);
    // With no such store the search still opens, and its list is empty: the first Next that is not
    // busy gets the end code.
    if (q.stores.count(key)) c.store = key;
    uint32_t index = 0;
    // In the other cases index stays 0 and no number is used up.
    if (mode == "reply" && k.createReply == 0) {
      index = q.nextIndex++;
      q.cursors[index] = c;
    }
    who += " index=" + std::to_string(index) + " store=" + (c.store.empty() ? "none" : c.store);
    attrs = {{"QueryIndex", WordText(index)}, {"CmdReply", WordText(k.createReply)}};
    if (spec->request == 257) {
      const uint32_t count = c.store.empty() ? 0 : q.stores[c.store].count;
      // The index in the default name gives each opened search its own file. A name set by the
      // knobs is shared, so a later search overwrites the earlier file.
      const std::string name =
          q.recordSet.name.empty() ? "recordset/" + std::to_string(index) + "_Q.dat" : q.recordSet.name;
      std::vector<uint8_t> bytes = RecordSetBytes(q.recordSet, c.channel, c.day, count);
      who += " file=\"" + LogEscape(name) + "\" bytes=" + std::to_string(bytes.size()) +
             " records=" + std::to_string(count);
      // This is the size after a cut by the knobs, so it matches the bytes that RecordSetFile
      // hands out.
      attrs.push_back({"FileSize", WordText(static_cast<uint32_t>(bytes.size()))});
      attrs.push_back({"CreateTime", c.day + "000000"});
      attrs.push_back({"FileName", name});
      // The file is kept just when a cursor was opened. The move must come last, since the log
      // text and FileSize above still read bytes.
      if (index != 0) q.recordSets[name] = std::move(bytes);
    }
  } else {
    const uint32_t index = WordOf(e, "QueryIndex");
    auto it = q.cursors.find(index);
    who += " index=" + std::to_string(index);
    if (it == q.cursors.end()) {
      // The lock is dropped before the refusal is logged and sent, as on the normal path.
      lk.unlock();
      Refuse(*r.conn, r.header.serial, "query-unknown-index", std::to_string(index));
      AnswerError(r, 0);
      return;
    }
    QueryCursor& c = it->second;
    if (spec->step == Step::kRelease) {
      // In silent or error mode the cursor stays open, so the same index can be released again
      // later.
      if (mode == "reply") q.cursors.erase(it);
      attrs = {{"CmdReply", WordText(k.releaseReply)}};
    } else {
      ++c.nexts;
      const uint32_t count = c.store.empty() ? 0 : q.stores[c.store].count;
      who += " pos=" + std::to_string(c.pos) + " nexts=" + std::to_string(c.nexts);
      // In silent or error mode neither pos nor the busy count moves, so the same record is still
      // due when the mode goes back to reply.
      if (mode == "reply") {
        // The busy count is set once per position. Without the flag each Next would fill it up
        // again and the record would never come.
        if (!c.busyArmed) {
          c.busyArmed = true;
          // With busy=2 and every=3, positions 0 and 1 answer at once and position 2 answers busy
          // twice before its record. The max keeps every=0 from dividing by zero.
          c.busyLeft = k.busy > 0 && (c.pos + 1) % std::max(k.every, 1u) == 0 ? static_cast<uint32_t>(k.busy) : 0;
        }
        if (k.busy < 0 || c.busyLeft > 0) {
          if (k.busy >= 0) --c.busyLeft;  // busy for ever spends nothing
          answer = "busy";
          attrs = {{"CmdReply", "2"}};
        } else if (c.pos >= count) {
          // The cursor stays open at the end: further Nexts get the end again until a Release, or
          // records if the store has grown.
          answer = "end";
          attrs = {{"CmdReply", WordText(k.endCode)}};
        } else {
          answer = "record";
          attrs = {{"CmdReply", "0"}};
          const uint32_t nameLen = q.stores[c.store].nameLen;
          for (const Attr& a : RecordAttrs(c.kind, c.channel, c.day, c.fileType, nameLen, c.pos)) attrs.push_back(a);
          ++c.pos;
          // The next position works out its own busy count.
          c.busyArmed = false;
        }
      }
    }
  }
  lk.unlock();
  Log("QUERY " + who + " element=" + r.type->element + " answer=" + answer);
  // The request has been logged and its effects are done; just the answer is held back.
  if (mode == "silent") return;
  if (mode == "error") {
    AnswerError(r, 0);
    return;
  }
  Answer(r, spec->reply, attrs, 0);
}

void Device::CmdQuery(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string usage =
      "ERR usage: query store kind=K channel=C day=YYYYMMDD count=N [namelen=L] | "
      "query answer [kind=K] [end=CODE] [busy=N|always] [every=K] [create=M] [createreply=R] [next=M] "
      "[release=M] [releasereply=R] | query records kind=K channel=C day=D [from=N] [max=N] [filetype=T] | "
      "query recordset [default] [header=T] [size=N] [wide=on|off] [datasize=T] [name=N] | query open | query off";
  if (words.size() < 2) {
    out->push_back(usage);
    return;
  }
  Args a;
  std::string err;
  // "recordset" has keys of its own and is parsed in its branch below.
  if (words[1] != "recordset" && !ParseArgs(words, 2,
                 {"kind", "channel", "day", "count", "namelen", "end", "busy", "every", "create", "createreply",
                  "next", "release", "releasereply", "from", "max", "filetype"},
                 &a, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  QueryState& q = Queries();
  const std::string& sub = words[1];
  QKind kind = QKind::kHistory;
  const std::string kindText = Get(a, "kind", "");
  if (!kindText.empty() && !ParseKind(kindText, &kind)) {
    out->push_back("ERR bad kind " + kindText);
    return;
  }
  if (sub == "off") {
    std::lock_guard<std::mutex> lk(q.mu);
    // Just the answer knobs go back to their defaults; stores, open cursors and the record-set
    // settings and files stay.
    for (QueryKnobs& k : q.knobs) k = QueryKnobs();
    out->push_back("OK");
    return;
  }
  if (sub == "open") {
    std::lock_guard<std::mutex> lk(q.mu);
    for (auto& e : q.cursors)
      out->push_back("QOPEN index=" + std::to_string(e.first) + " kind=" + KindName(e.second.kind) +
                     " conn=" + std::to_string(e.second.conn) + " pos=" + std::to_string(e.second.pos) +
                     " nexts=" + std::to_string(e.second.nexts));
    out->push_back("OK count=" + std::to_string(q.cursors.size()));
    return;
  }
  uint32_t channel = 0, count = 0, nameLen = 0, from = 0, max = 0, fileType = 0;
  const std::string day = Get(a, "day", "");
  if (sub == "store" || sub == "records") {
    // A missing number takes its default here, channel 0 included, while kind and day must be
    // given.
    if (kindText.empty() || day.size() != 8 || !GetWord(a, "channel", 0, &channel, &err) ||
        !GetWord(a, "count", 0, &count, &err) || !GetWord(a, "namelen", 20, &nameLen, &err) ||
        !GetWord(a, "from", 0, &from, &err) || !GetWord(a, "max", 100000, &max, &err) ||
        !GetWord(a, "filetype", 0, &fileType, &err) || nameLen > 255) {
      out->push_back(err.empty() ? usage : "ERR " + err);
      return;
    }
    std::lock_guard<std::mutex> lk(q.mu);
    const std::string key = StoreKey(kind, channel, day);
    if (sub == "store") {
      // This replaces a store of the same key, and cursors open on it go on from their position
      // with the new count.
      q.stores[key] = QueryStore{count, nameLen};
      out->push_back("OK");
      return;
    }
    auto it = q.stores.find(key);
    const uint32_t total = it == q.stores.end() ? 0 : it->second.count;
    uint32_t n = 0;
    // from=10 and max=5 on a store of 12 list records 10 and 11 and end with count=2.
    for (uint32_t i = from; i < total && n < max; ++i, ++n) {
      std::string line = "QREC i=" + std::to_string(i);
      // The lines come from the same function as the answers to a Next, so a test can compare the
      // two. For files it must pass the filetype of its search.
      for (const Attr& at : RecordAttrs(kind, channel, day, fileType, it->second.nameLen, i))
        line += " " + at.name + "=" + at.value;
      out->push_back(line);
    }
    out->push_back("OK count=" + std::to_string(n));
    return;
  }
  if (sub == "recordset") {
    Args r;
    if (!ParseArgs(words, 2, {"header", "size", "wide", "datasize", "name"}, &r, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    // The settings start from their defaults at each line, so a key left out goes back to its
    // default instead of keeping its last value.
    RecordSetKnobs k;
    if (!(r.plain.size() == 1 && r.plain[0] == "default")) {
      uint32_t size = 0;
      k.header = Get(r, "header", "");
      k.dataSize = Get(r, "datasize", "");
      k.name = Get(r, "name", "");
      k.wide = Get(r, "wide", "off") == "on";
      // size is read just when given, so that -1, the whole file, stays apart from size=0, an
      // empty file.
      if (r.kv.count("size")) {
        if (!GetWord(r, "size", 0, &size, &err)) {
          out->push_back("ERR " + err);
          return;
        }
        k.size = size;
      }
    }
    std::lock_guard<std::mutex> lk(q.mu);
    q.recordSet = k;
    out->push_back("OK");
    return;
  }
  if (sub != "answer") {
    out->push_back(usage);
    return;
  }
  std::lock_guard<std::mutex> lk(q.mu);
  for (int i = 0; i < 3; ++i) {
    // Without a kind the line changes all three sets.
    if (!kindText.empty() && i != static_cast<int>(kind)) continue;
    QueryKnobs& k = q.knobs[i];
    const std::string busy = Get(a, "busy", "");
    uint32_t w = 0;
    if (busy == "always") {
      k.busy = -1;
    } else if (!busy.empty()) {
      if (!ParseWord(busy, &w)) {
        out->push_back("ERR bad busy");
        return;
      }
      k.busy = w;
    }
    // The present value serves as the default, so a key left out keeps its setting, unlike in
    // "query recordset".
    if (!GetWord(a, "end", k.endCode, &k.endCode, &err) || !GetWord(a, "every", k.every, &k.every, &err) ||
        !GetWord(a, "createreply", k.createReply, &k.createReply, &err) ||
        !GetWord(a, "releasereply", k.releaseReply, &k.releaseReply, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    for (auto [key, field] : {std::pair<const char*, std::string*>{"create", &k.create},
                              {"next", &k.next}, {"release", &k.release}}) {
      const std::string m = Get(a, key, *field);
      if (m != "reply" && m != "silent" && m != "error") {
        out->push_back("ERR bad " + std::string(key));
        return;
      }
      *field = m;
    }
  }
  out->push_back("OK");
}

// Copies the bytes out under the lock, so a later search may replace the file meanwhile. Releasing
// a search does not remove its file. An unknown name returns false and leaves *out alone.
bool Device::RecordSetFile(const std::string& name, std::vector<uint8_t>* out) {
  QueryState& q = Queries();
  std::lock_guard<std::mutex> lk(q.mu);
  auto it = q.recordSets.find(name);
  if (it == q.recordSets.end()) return false;
  *out = it->second;
  return true;
}

// Takes the ids from the same table that HandleQueryRequest searches, so the two lists cannot
// drift apart.
std::vector<uint32_t> QueryRequestIds() {
  std::vector<uint32_t> ids;
  for (const QuerySpec& s : QuerySpecs()) ids.push_back(s.request);
  return ids;
}

}  // namespace kst_emu
