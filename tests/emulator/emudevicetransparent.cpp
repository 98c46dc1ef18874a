// The emulated device's transparent data: a TransparentData request (259) checked and
// answered with TransparentDataReply (260), the text and its length echoed unless a
// control line scripts the answer. Error headers and silence come from the common
// rules ("error 259", "drop 259").
#include "emudeviceparts.h"

namespace kst_emu {

// Accepts exactly three attributes in this order, no child elements and Version -1; anything else
// is logged and gets an error. RequestLen only has to parse as a number: it isn't compared with
// the text, and the log line shows both sizes.
void Device::HandleTransparentRequest(const Request& r) {
  const Element& e = r.doc.packet;
  std::vector<std::string> got;
  for (const Attr& a : e.attrs) got.push_back(a.name);
  const std::vector<std::string> want = {"Version", "Request", "RequestLen"};
  const Attr* version = e.Find("Version");
  const Attr* length = e.Find("RequestLen");
  uint32_t requestLen = 0;
  // The name comparison must stay first. On a mismatch || stops there, so version and length are
  // dereferenced only when both attributes exist.
  if (got != want || !e.children.empty() || version->value != "-1" || !ParseWord(length->value, &requestLen)) {
    Refuse(*r.conn, r.header.serial, "transparent",
           "expected [Version=-1 Request RequestLen] got [" + JoinNames(got) + "]");
    SendError(r.conn, r.header.serial, 0);
    return;
  }
  const std::string& text = e.Find("Request")->value;
  TransparentKnob k;
  {
    // Copies the knob under the lock so that one answer uses one consistent setting, and the lock
    // is released before sending.
    std::lock_guard<std::mutex> lk(mu_);
    k = transparentKnob_;
  }
  std::string response = text;
  // A size wins over a scripted text. It yields a repeating alphabet, so size=28 gives a to z and
  // then "ab", and size=0 gives an empty text.
  if (k.size >= 0) {
    response.resize(static_cast<size_t>(k.size));
    for (size_t i = 0; i < response.size(); ++i) response[i] = static_cast<char>('a' + i % 26);
  } else if (k.haveResponse) {
    response = k.response;
  }
  Log("TRANSPARENT conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial) +
      " requestlen=" + WordText(requestLen) + " text=" + std::to_string(text.size()));
  Element reply;
  reply.name = "TransparentDataReply";
  // ResponseLen repeats the request's number even when the text was replaced: RequestLen 3 with
  // size=5 still reports 3 unless responselen is set.
  reply.attrs = {{"Version", "0"},
                 {"CmdReply", WordText(k.cmdReply)},
                 {"Response", response},
                 {"ResponseLen", k.responseLen >= 0 ? WordText(static_cast<uint32_t>(k.responseLen))
                                                    : WordText(requestLen)}};
  AnswerElement(r, 260, reply, 0);
}

void Device::CmdTransparent(const std::vector<std::string>& words, std::vector<std::string>* out) {
  Args a;
  std::string err;
  if (!ParseArgs(words, 1, {"cmdreply", "responselen", "response", "size"}, &a, &err) || !a.attrs.empty() ||
      !a.omit.empty() || (a.plain.size() > 1) || (a.plain.size() == 1 && a.plain[0] != "default")) {
    out->push_back("ERR " + (err.empty() ? "usage: transparent [cmdreply=N] [responselen=N|echo] "
                                           "[response=TEXT|echo] [size=N] | transparent default"
                                         : err));
    return;
  }
  TransparentKnob k;
  // Options build a fresh knob, so those left out return to their defaults; "default" skips this
  // block and stores the untouched knob.
  if (a.plain.empty()) {
    uint32_t size = 0;
    const std::string len = Get(a, "responselen", "echo");
    const std::string text = Get(a, "response", "echo");
    uint32_t n = 0;
    if (!GetWord(a, "cmdreply", 0, &k.cmdReply, &err) || (len != "echo" && !ParseWord(len, &n)) ||
        (a.kv.count("size") && (!GetWord(a, "size", 0, &size, &err) || size > 0x100000))) {
      out->push_back("ERR " + (err.empty() ? "bad number" : err));
      return;
    }
    if (len != "echo") k.responseLen = n;
    if (a.kv.count("size")) k.size = size;
    if (text != "echo") {
      // The separate flag tells a scripted text, even an empty one, from the echo default.
      k.response = text;
      k.haveResponse = true;
    }
  }
  std::lock_guard<std::mutex> lk(mu_);
  transparentKnob_ = k;
  out->push_back("OK");
}

}  // namespace kst_emu
