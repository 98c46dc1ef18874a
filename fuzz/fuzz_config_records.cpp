// Device documents decoded into any configuration record of every area: the first
// byte picks the record class, the rest is the document. Whatever it holds, the record
// decodes, encodes, decodes again into a fresh record of its class and encodes to
// exactly the same text. Bodies are never printed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cfgdevice/cfgdevice_classes.h"
#include "cfgpicture/cfg_picture_classes.h"
#include "cfgrecords/cfg_classes.h"
#include "cfgrecords/cfg_support.h"
#include "cfgrecordsuser/cfg_user_classes.h"

using namespace cfg_test;

namespace {
const char* kCaption = "Record";

// The printed element without its declaration line, carried in a reply.
std::string AsDocument(const std::string& encoded)
{
    const size_t line = encoded.find('\n');
    if (line == std::string::npos)
        return "<Command />";
    return "<Command>" + encoded.substr(line + 1) + "</Command>";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const std::vector<RecordCase> cases = [] {
        std::vector<RecordCase> all = AllCases();
        all.insert(all.end(), cfgdevice_test::DeviceCases().begin(), cfgdevice_test::DeviceCases().end());
        all.insert(all.end(), cfguser_test::UserCases().begin(), cfguser_test::UserCases().end());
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
    if (DecodeRecord(AsDocument(once), *second) != 0 && once.find('<', 1) != std::string::npos)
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
    DecodeRecord(AsDocument(twice), *third);
    if (EncodeRecord(*third) != twice)
        abort();
    return 0;
}
