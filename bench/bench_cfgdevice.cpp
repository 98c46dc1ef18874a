// The device area's translation copies and record codecs for its largest forms
// (storage 19,460 bytes, device configuration 2,028 bytes) and the 300 KB feature
// block, each beside a raw baseline of the same work: TinyXML's parse or print of
// the same document, a plain memcpy of the form, the Base64 codec alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cfgrecords/cfg_support.h"
#include "cfginfotranslation.h"
#include "cfginfotranslationdevice.h"
#include "cfginfopacketdevice.h"
#include "cfginfopacketstorage.h"
#include "codecbase64.h"
#include "kestrion.h"
#include "bench_console.h"
#include "ratio_reporter.h"
#include "xml_baselines.h"

using namespace ZEP_CmdPacket;

namespace {

// The row and its form are dereferenced without a check, so getId must have a row with a form in
// the table. This file asks for 127 (storage) and 125 (device configuration).
const CfgHostForm& FormOf(uint32_t getId)
{
    return *CfgFindRow(true, getId, CFG_SELECTOR_ALL)->form;
}

// The last argument of CfgCopyForm gives the direction: true copies from the record to the host
// form.
void CfgHostGet(const CfgHostForm& form, IPacketBase& record, void* host)
{
    CfgCopyForm(form, record, static_cast<uint8_t*>(host), true);
}

// The opposite direction, from the host form to the record. The const_cast is needed because
// CfgCopyForm takes one writable pointer for both directions; the host is only the source here and
// may be a const object, as the form in BM_DeviceCfgSet is.
void CfgHostSet(const CfgHostForm& form, IPacketBase& record, const void* host)
{
    CfgCopyForm(form, record, const_cast<uint8_t*>(static_cast<const uint8_t*>(host)), false);
}

// Drops the first line and puts the rest under one Command root: a header line followed by <A/>
// becomes <Command><A/></Command>. If there is no newline, find gives npos, npos + 1 wraps to 0
// and the whole text is kept.
std::string Wrapped(const std::string& encoded) { return "<Command>" + encoded.substr(encoded.find('\n') + 1) + "</Command>"; }

// Fills all 16 disks and all 8 groups of 32 partitions, so that the copy and the codecs have a
// full form to work on. It is built once and shared by reference; the fields not set below stay
// zero.
const KestrionCfgStorage& StorageForm()
{
    static const std::unique_ptr<KestrionCfgStorage> form = [] {
        auto f = std::make_unique<KestrionCfgStorage>();
        memset(f.get(), 0, sizeof(*f));
        f->Valid = 1;
        for (int i = 0; i < 16; ++i) {
            f->Disk[i].Valid = 1;
            f->Disk[i].BusId = i;
            snprintf(f->Disk[i].ProductType, sizeof(f->Disk[i].ProductType), "disk-%d", i);
            f->Disk[i].Total = 4000000u + i;
        }
        for (int g = 0; g < 8; ++g) {
            f->DiskGroup[g].Valid = 1;
            f->DiskGroup[g].Enable = 1;
            // The names run from sda0 to sdh31; the longest takes 6 of the 16 bytes with its
            // terminator.
            for (int k = 0; k < 32; ++k)
                snprintf(f->DiskGroup[g].PartitionList[k], 16, "sd%c%d", 'a' + g, k);
        }
        return f;
    }();
    return *form;
}

// The form goes through the record to XML once, and the text is then kept. It is the input of the
// storage decode and of both TinyXML baselines, and its length is the byte count behind their
// figures.
const std::string& StorageDocument()
{
    static const std::string text = [] {
        CPacketStorageCfg record;
        CfgHostSet(FormOf(127), record, &StorageForm());
        return Wrapped(cfg_test::EncodeRecord(record));
    }();
    return text;
}

// Returns the form by value, so callers that need a lasting object keep their own copy.
KestrionCfgDeviceCfg DeviceCfgForm()
{
    KestrionCfgDeviceCfg f;
    memset(&f, 0, sizeof(f));
    f.Valid = f.DSTValid = f.WeekStart.Valid = f.WeekEnd.Valid = 1;
    f.SysDateTime.Valid = f.SysDateTime.NTP.Valid = 1;
    strcpy(f.SysDateTime.NTP.Server, "time.lan");
    f.Normal.Valid = f.Normal.Name.Valid = f.Normal.Name.FontValid = 1;
    f.Normal.Name.Width = 160;
    f.Normal.Name.Height = 32;
    // 640 bytes is 160 * 32 / 8, one bit for each point of the width and height set above. The
    // cast wraps at 256, so the bytes run 0 to 255 twice and then 0 to 127.
    for (int i = 0; i < 640; ++i)
        f.Normal.Name.Lattice[i] = static_cast<uint8_t>(i);
    f.RecordAdvanced.Valid = 1;
    return f;
}

// Same path as StorageDocument. The form can be a local because the record is filled and encoded
// before the lambda returns.
const std::string& DeviceCfgDocument()
{
    static const std::string text = [] {
        const KestrionCfgDeviceCfg form = DeviceCfgForm();
        CPacketDeviceCfg record;
        CfgHostSet(FormOf(125), record, &form);
        return Wrapped(cfg_test::EncodeRecord(record));
    }();
    return text;
}

// Times a whole get: XML into the record, then the record into the host form. Buffer, record and
// host form are made once outside the loop, so their allocation is not timed. TForm appears in no
// parameter, so callers must name it.
template <class TRecord, class TForm>
void Get(benchmark::State& state, const CfgHostForm& form, const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    auto record = std::make_unique<TRecord>();
    auto host = std::make_unique<TForm>();
    CSerializeXML archive;
    for (auto _ : state) {
        // The size passed includes the terminator pushed above, so a text of 100 bytes is given as
        // 101; the throughput below counts the text alone.
        archive.Initialize(CSerializeXML::MODE_DECODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
        archive.Serialize(*record);
        archive.Clean();
        // The copy needs only the decoded record, so the archive can be cleaned before it.
        CfgHostGet(form, *record, host.get());
        benchmark::DoNotOptimize(host.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Times a whole set: the host form into the record, then the record into XML. TForm is deduced
// from host. The throughput is left to the caller, which knows the document's size.
template <class TRecord, class TForm>
void Set(benchmark::State& state, const CfgHostForm& form, const TForm& host)
{
    auto record = std::make_unique<TRecord>();
    // 4 MiB, allocated once outside the loop so that only the copy and the encode are timed.
    std::vector<char> buffer(4u << 20);
    CSerializeXML archive;
    for (auto _ : state) {
        CfgHostSet(form, *record, &host);
        archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
        archive.Serialize(*record);
        // Encoding has this extra step between Serialize and Clean; the decode in Get goes without
        // it.
        archive.Flush();
        archive.Clean();
        benchmark::DoNotOptimize(buffer.data());
    }
}

// The translation without XML: host to record and back. The set must come first, since the get
// reads what it left in the record. Two copies an iteration are why the bytes are counted as twice
// the form.
template <class TRecord, class TForm>
void CopyOnly(benchmark::State& state, const CfgHostForm& form, const TForm& host)
{
    auto record = std::make_unique<TRecord>();
    auto out = std::make_unique<TForm>();
    for (auto _ : state) {
        CfgHostSet(form, *record, &host);
        CfgHostGet(form, *record, out.get());
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * sizeof(TForm)));
}

// The floor for CopyOnly: two plain copies, the second reading what the first wrote, as in the
// round trip through the record. For the 19,460-byte storage form that is 38,920 bytes an
// iteration.
template <class TForm>
void Memcpy(benchmark::State& state, const TForm& host)
{
    auto a = std::make_unique<TForm>();
    auto b = std::make_unique<TForm>();
    for (auto _ : state) {
        memcpy(a.get(), &host, sizeof(TForm));
        memcpy(b.get(), a.get(), sizeof(TForm));
        benchmark::DoNotOptimize(b.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * sizeof(TForm)));
}

// 307,200 bytes. It must not exceed KESTRION_CFG_APP_FEATURE_MAX, the room that the get and the
// Base64 decode have for their output.
constexpr uint32_t kFeatureBytes = 300 * 1024;

const std::vector<uint8_t>& FeatureBlock()
{
    static const std::vector<uint8_t> block = [] {
        std::vector<uint8_t> b(kFeatureBytes);
        // i * 131 alone repeats every 256 bytes; adding i >> 9 raises the pattern by one every 512
        // bytes, so byte 0 is 0 and byte 512 is 1.
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
        return b;
    }();
    return block;
}

// The feature block has its own set function, with a length, instead of a CfgHostForm; the encode
// and the wrapping are the same as for the other documents.
const std::string& FeatureDocument()
{
    static const std::string text = [] {
        CPacketAppFeatureCfg record;
        CfgAppFeatureSet(record, FeatureBlock().data(), kFeatureBytes);
        return Wrapped(cfg_test::EncodeRecord(record));
    }();
    return text;
}

void BM_StorageGet(benchmark::State& state)
{
    Get<CPacketStorageCfg, KestrionCfgStorage>(state, FormOf(127), StorageDocument());
}
void BM_Baseline_StorageTinyXmlParse(benchmark::State& state) { bench_support::TinyXmlParse(state, StorageDocument()); }
void BM_StorageSet(benchmark::State& state)
{
    Set<CPacketStorageCfg>(state, FormOf(127), StorageForm());
    // Comes after Set because iterations() holds the full count only once the loop has ended.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(StorageDocument().size()));
}
void BM_Baseline_StorageTinyXmlPrint(benchmark::State& state) { bench_support::TinyXmlPrint(state, StorageDocument()); }
void BM_StorageCopy(benchmark::State& state) { CopyOnly<CPacketStorageCfg>(state, FormOf(127), StorageForm()); }
void BM_Baseline_StorageMemcpy(benchmark::State& state) { Memcpy(state, StorageForm()); }

void BM_DeviceCfgGet(benchmark::State& state)
{
    Get<CPacketDeviceCfg, KestrionCfgDeviceCfg>(state, FormOf(125), DeviceCfgDocument());
}
void BM_Baseline_DeviceCfgTinyXmlParse(benchmark::State& state) { bench_support::TinyXmlParse(state, DeviceCfgDocument()); }
void BM_DeviceCfgSet(benchmark::State& state)
{
    // The benchmark library may call this function several times while it looks for an iteration
    // count; the static keeps the form from being rebuilt each time.
    static const KestrionCfgDeviceCfg form = DeviceCfgForm();
    Set<CPacketDeviceCfg>(state, FormOf(125), form);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(DeviceCfgDocument().size()));
}
void BM_Baseline_DeviceCfgTinyXmlPrint(benchmark::State& state) { bench_support::TinyXmlPrint(state, DeviceCfgDocument()); }

// Throughput is counted in feature bytes, not in XML text, so that it compares directly with the
// Base64 baseline. Base64 writes four characters for three bytes, which makes 409,600 characters
// of the 307,200 bytes.
void BM_FeatureSet300K(benchmark::State& state)
{
    auto record = std::make_unique<CPacketAppFeatureCfg>();
    std::vector<char> buffer(4u << 20);
    CSerializeXML archive;
    for (auto _ : state) {
        CfgAppFeatureSet(*record, FeatureBlock().data(), kFeatureBytes);
        archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
        archive.Serialize(*record);
        archive.Flush();
        archive.Clean();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFeatureBytes);
}
void BM_Baseline_FeatureBase64Encode300K(benchmark::State& state)
{
    for (auto _ : state) {
        // A new string each time, so the baseline includes the growth of its output.
        std::string text;
        ZEP_CommonKit::CBase64 codec;
        codec.Encode(FeatureBlock().data(), static_cast<int32_t>(kFeatureBytes), text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFeatureBytes);
}
// Decodes the document into the record and then takes the block out of it. The host buffer has the
// largest permitted size, and length receives the size of the block.
void BM_FeatureGet300K(benchmark::State& state)
{
    const std::string& text = FeatureDocument();
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    auto record = std::make_unique<CPacketAppFeatureCfg>();
    std::vector<uint8_t> host(KESTRION_CFG_APP_FEATURE_MAX);
    CSerializeXML archive;
    for (auto _ : state) {
        archive.Initialize(CSerializeXML::MODE_DECODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
        archive.Serialize(*record);
        archive.Clean();
        uint32_t length = 0;
        CfgAppFeatureGet(*record, host.data(), KESTRION_CFG_APP_FEATURE_MAX, &length);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFeatureBytes);
}
void BM_Baseline_FeatureBase64Decode300K(benchmark::State& state)
{
    std::string text;
    ZEP_CommonKit::CBase64 codec;
    // Encoded once before the loop, so only the decode is timed.
    codec.Encode(FeatureBlock().data(), static_cast<int32_t>(kFeatureBytes), text);
    std::vector<uint8_t> host(KESTRION_CFG_APP_FEATURE_MAX);
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.Decode(text.data(), static_cast<uint32_t>(text.size()), host.data(),
                                              KESTRION_CFG_APP_FEATURE_MAX));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFeatureBytes);
}

// The functions are registered under their own names, which main repeats as strings to pair each
// with its baseline.
BENCHMARK(BM_StorageGet);
BENCHMARK(BM_Baseline_StorageTinyXmlParse);
BENCHMARK(BM_StorageSet);
BENCHMARK(BM_Baseline_StorageTinyXmlPrint);
BENCHMARK(BM_StorageCopy);
BENCHMARK(BM_Baseline_StorageMemcpy);
BENCHMARK(BM_DeviceCfgGet);
BENCHMARK(BM_Baseline_DeviceCfgTinyXmlParse);
BENCHMARK(BM_DeviceCfgSet);
BENCHMARK(BM_Baseline_DeviceCfgTinyXmlPrint);
BENCHMARK(BM_FeatureSet300K);
BENCHMARK(BM_Baseline_FeatureBase64Encode300K);
BENCHMARK(BM_FeatureGet300K);
BENCHMARK(BM_Baseline_FeatureBase64Decode300K);

// The console the figures go to; the library's trace lines (one per encode of the
// week-mode record) go elsewhere.
FILE* g_console = stdout;

// Called through the reporter, and reads g_console at that moment, so main must have set it to the
// opened console by then.
void PrintSizes()
{
    fprintf(g_console, "documents: storage %zu bytes, device configuration %zu bytes, feature block %zu bytes of text for %u "
           "bytes of data\n",
           StorageDocument().size(), DeviceCfgDocument().size(), FeatureDocument().size(), kFeatureBytes);
}

} // namespace

int main(int argc, char** argv)
{
    const size_t storage = StorageDocument().size();
    const size_t device = DeviceCfgDocument().size();
    // The third value is the bytes one iteration handles: document text for get and set, two forms
    // for the copy, and raw feature bytes for the last two pairs.
    bench_support::CRatioReporter reporter(
        {{"BM_StorageGet", "BM_Baseline_StorageTinyXmlParse", storage},
         {"BM_StorageSet", "BM_Baseline_StorageTinyXmlPrint", storage},
         {"BM_StorageCopy", "BM_Baseline_StorageMemcpy", 2 * sizeof(KestrionCfgStorage)},
         {"BM_DeviceCfgGet", "BM_Baseline_DeviceCfgTinyXmlParse", device},
         {"BM_DeviceCfgSet", "BM_Baseline_DeviceCfgTinyXmlPrint", device},
         {"BM_FeatureSet300K", "BM_Baseline_FeatureBase64Encode300K", kFeatureBytes},
         {"BM_FeatureGet300K", "BM_Baseline_FeatureBase64Decode300K", kFeatureBytes}},
        PrintSizes);
    benchconsole::Console console;
    if (!console.Open())
        return 1;
    g_console = console.File();
    // The reporter keeps a pointer to this stream, so the console has to stay open until
    // RunWithRatios returns.
    reporter.SetOutputStream(&console.Stream());
    reporter.SetErrorStream(&console.Stream());
    return bench_support::RunWithRatios(argc, argv, reporter);
}
