// Device documents decoded into any configuration record of every area: the first
// byte picks the record class, the rest is the document. Whatever it holds, the record
// decodes, encodes, decodes again into a fresh record of its class and encodes to
// exactly the same text. Bodies are never printed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cfgrecords/cfg_every_class.h"
#include "cfgrecords/cfg_support.h"

using namespace cfg_test;

namespace {
const char* kCaption = "Record";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const std::vector<RecordCase> cases = [] {
        std::vector<RecordCase> all = EveryCase();
        // The black list has no valid flag and always writes its items.
        all.push_back(Case<CPacketBlackIPList>("CPacketBlackIPList", "BlackIPList", 1, false));
        return all;
    }();
    const RecordCase& c = cases[data[0] % cases.size()];
    const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);

    std::unique_ptr<IPacketBase> first = c.make();
    first->SetCaption(kCaption);
    DecodeRecord(document, *first); // the archive refuses documents nested too deep
    const std::string once = EncodeRecord(*first);

    std::unique_ptr<IPacketBase> second = c.make();
    second->SetCaption(kCaption);
    if (DecodeRecord(AsReply(once), *second) != 0 && once.find('<', 1) != std::string::npos)
        abort(); // an element that was written must be found again
    const std::string twice = EncodeRecord(*second);
    if (once == twice)
        return 0;
    // The opaque block is the one exception: a record that never held a text writes
    // its member without the attribute, which a decode reads as an empty text, written
    // as "". From the second round on the text must stay as it is.
    if (std::string(c.cls) != "CPacketAppFeatureCfg")
        abort();
    std::unique_ptr<IPacketBase> third = c.make();
    third->SetCaption(kCaption);
    DecodeRecord(AsReply(twice), *third);
    if (EncodeRecord(*third) != twice)
        abort();
    return 0;
}
