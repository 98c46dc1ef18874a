// Every callback type of the public header is entered inside the host-callback scope, so
// that a logout, a library stop or a stream's own stop from inside it takes the fail-fast
// or hand-off path. The callback types are read from the header itself; each has at least
// one scenario below that makes the library call it (against the emulated device, or the
// discovery devices of the namespace pair) and notes, inside the callback, whether the
// thread was marked. A type without a scenario, or a call outside the scope, fails.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/discoveryemu.h"
#include "discovery/discoveryfixture.h"
#include "kestrionservice.h"
#include "register/register_support.h"
#include "transfers/transfers_support.h"

namespace {

// Per scenario: the calls seen and how many of them ran outside the scope.
struct Marks {
    // Guards seen, because callbacks may come in on library threads while the test thread polls.
    std::mutex lock;
    // Keyed by scenario name. The first number counts the calls, the second those made outside the
    // scope.
    std::map<std::string, std::pair<uint32_t, uint32_t>> seen;
};
// A function-local static is built on first use, and C++ makes that initialization thread-safe, so
// whichever thread comes first may trigger it.
Marks& TheMarks()
{
    static Marks marks;
    return marks;
}
// The text must equal the scenario's name in kScenarios, since RunPlace looks the counts up by it.
// With a different text the callback would seem never to have been called.
void Mark(const char* scenario)
{
    // Asked first, on the thread that runs the callback, because the answer is about that thread.
    const bool inside = ZEP_ApplicationLayer::IsInHostCallback();
    std::lock_guard<std::mutex> guard(TheMarks().lock);
    // A first call creates the entry with both counts at zero.
    auto& entry = TheMarks().seen[scenario];
    ++entry.first;
    // Three calls of which one ran outside the scope leave {3, 1}.
    entry.second += inside ? 0 : 1;
}
// Returns a copy made under the lock. find is used so that asking for a scenario that has not been
// called adds no entry; the answer is then {0, 0}.
std::pair<uint32_t, uint32_t> Seen(const std::string& scenario)
{
    std::lock_guard<std::mutex> guard(TheMarks().lock);
    auto it = TheMarks().seen.find(scenario);
    return it == TheMarks().seen.end() ? std::make_pair(0u, 0u) : it->second;
}

// The comma operator notes the call and then yields the 0 that is returned. Live, raw and remote
// desktop share one callback type but have a function each, so their marks stay apart.
uint32_t OnLive(uint32_t, KestrionRealFrameInfo*, uint32_t) { return Mark("live"), 0; }
uint32_t OnRaw(uint32_t, KestrionRealFrameInfo*, uint32_t) { return Mark("raw"), 0; }
uint32_t OnDesktop(uint32_t, KestrionRealFrameInfo*, uint32_t) { return Mark("remote desktop"), 0; }
uint32_t OnPlayback(uint32_t, KestrionHistoryFrameInfo*, uint32_t) { return Mark("playback"), 0; }
uint32_t OnTalk(uint32_t, uint32_t, KestrionVoiceData*, uint32_t) { return Mark("talk-back"), 0; }
void OnEvent(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { Mark("event"); }
void OnEventEx(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const KestrionEventData*, uint32_t)
{
    Mark("extended event");
}
void OnDownload(uint32_t, const uint8_t*, uint32_t, void*) { Mark("download"); }
void OnUpload(uint32_t, tagFileUploadProgress, void*) { Mark("upload"); }
void OnList(uint32_t, const tagDetectDeviceRecord*, void*) { Mark("detected-device list"); }
void OnDeletedUser(uint32_t, uint32_t) { Mark("deleted user"); }
void OnRegister(const KestrionDeviceRegisterInfo*) { Mark("registration"); }
void OnProbeV1(const tagProbeDeviceConfig*) { Mark("search V1"); }
void OnProbeV2(const tagProbeDeviceConfigV2*) { Mark("search V2"); }
void OnProbeV3(uint32_t, const void*, void*) { Mark("search V3"); }
void OnOnline(const tagProbeOnlineConfig*) { Mark("online"); }

// The surroundings a scenario needs. Each value is run by one test, whose fixture provides them.
enum Place { kLogin, kListener, kDiscovery };

// What a scenario has at hand: the device and its login, the listener's port, or the
// discovery devices.
struct Bench {
    // Set for the login and listener places, null for discovery. The bench does not own the
    // object.
    kst_emu::Emulator* device = nullptr;
    // Filled in for login scenarios only; elsewhere it keeps this invalid value.
    uint32_t login = 0xFFFFFFFFu;
    // Directory for the local files of the download, upload and device-list scenarios.
    std::string dir;
    uint16_t listenPort = 0;
    // Set for the discovery place only, and not owned either.
    kst_discovery::DiscoveryEmu* discovery = nullptr;
};

struct Scenario {
    // Must be spelled exactly as in the header, because the coverage test compares the two sets of
    // names in both directions.
    const char* type; // the callback typedef of the header
    // Has to be unique, as it is the key under which Mark counts the calls.
    const char* name;
    Place place;
    // Makes the library call the callback; false when a step failed.
    bool (*run)(Bench& bench);
    // Ends what the run left open.
    void (*end)(Bench& bench, uint32_t handle);
};

// Written by a scenario's run and handed by RunPlace to its end. It is a global because the table
// holds plain function pointers, so the lambdas cannot capture anything.
uint32_t g_handle = 0xFFFFFFFFu;

// Shared by the live and raw scenarios, which differ only in the callback they register. The chain
// stops at the first step that fails, and a handle obtained by then is in g_handle for the end
// step to close.
bool Live(Bench& b, bool raw)
{
    KestrionRealStreamPara para{};
    para.channel = 1;
    para.mode = 1;
    para.type = 1;
    // The callback is registered before the control call starts the stream, so no early frame goes
    // by unseen.
    return Kestrion_RealStreamConnect(&g_handle, b.login, &para) == 0 &&
           (raw ? Kestrion_StreamMediaRawCB(g_handle, &OnRaw, 0) : Kestrion_StreamMediaCB(g_handle, &OnLive, 0)) ==
               0 &&
           Kestrion_StreamMediaControl(g_handle, 1) == 0;
}

// Run from top to bottom within a place. Each scenario is ended before the next one starts, which
// is why they can share g_handle.
const Scenario kScenarios[] = {
    {"KestrionRealFrameCallback", "live", kLogin, [](Bench& b) { return Live(b, false); },
     [](Bench&, uint32_t h) { Kestrion_RealStreamDisconnect(h); }},
    {"KestrionRealFrameCallback", "raw", kLogin, [](Bench& b) { return Live(b, true); },
     [](Bench&, uint32_t h) { Kestrion_RealStreamDisconnect(h); }},
    {"KestrionRealFrameCallback", "remote desktop", kLogin,
     [](Bench& b) {
         KestrionRemoteDesktopPara para{};
         para.channel = 1;
         // Unlike the live scenarios this one has no control call; registering the callback is its
         // last step.
         return Kestrion_RemoteDesktopConnect(&g_handle, b.login, &para) == 0 &&
                Kestrion_RemoteDesktopMediaCB(g_handle, &OnDesktop, 0) == 0;
     },
     [](Bench&, uint32_t h) { Kestrion_RemoteDesktopDisconnect(h); }},
    {"KestrionHistoryFrameCallback", "playback", kLogin,
     [](Bench& b) {
         KestrionHistoryStreamPara para{};
         para.diskGroup = 1;
         para.channel = 1;
         para.enableEndTime = 1;
         para.streamType = 1;
         para.transportType = 1;
         para.streamMediaType = 1;
         // The range asked for is forty minutes of one day, 10:20 to 11:00.
         para.beginTime = {2019, 3, 5, 10, 20, 0};
         para.endTime = {2019, 3, 5, 11, 0, 0};
         return Kestrion_HistoryStreamCreate(&g_handle, b.login, &para, 5) == 0 &&
                Kestrion_HistoryStreamCB(g_handle, &OnPlayback, 0) == 0 && Kestrion_StreamMediaControl(g_handle, 1) == 0;
     },
     [](Bench&, uint32_t h) { Kestrion_HistoryStreamDestroy(h); }},
    {"KestrionVoiceStreamCallback", "talk-back", kLogin,
     [](Bench& b) {
         KestrionVoiceStreamPara para{};
         para.channel = 1;
         para.voiceMode = 1;
         para.transferMode = 1;
         // Blocks reach the callback only once the device sends some, so the emulator is told to
         // send five after the callback is in place.
         return Kestrion_VoiceStreamConnect(&g_handle, b.login, &para) == 0 &&
                Kestrion_VoiceStreamCB(g_handle, &OnTalk, 0) == 0 && b.device->Ok("talk send count=5");
     },
     [](Bench&, uint32_t h) { Kestrion_VoiceStreamDisconnect(h); }},
    {"KestrionEventCallback", "event", kLogin,
     [](Bench& b) {
         // Subscribes first and only then has the device send its event, which would otherwise
         // find no callback.
         return Kestrion_SubscribeEvent(b.login, 0x1, &OnEvent, 0) == 0 &&
                b.device->Ok("send id=72 serial=0 EventType=1 Param1=0 Param2=0 Param3=0");
     },
     [](Bench& b, uint32_t) { Kestrion_UnSubscribeEvent(b.login, 0x1); }},
    {"KestrionEventExCallback", "extended event", kLogin,
     [](Bench& b) {
         const uint32_t subscribed = Kestrion_SubscribeEventEx(b.login, 0x10, &OnEventEx, 0);
         // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
         // returning bool cannot do. The failure is carried on in bound.
         EXPECT_EQ(subscribed, 0u);
         // The device binds the channel once its media connection has come in.
         const bool bound = subscribed == 0 && client_test::WaitFor(
                                                   [&] { return b.device->Control("event list") == "OK count=1"; }, 5000);
         // Skipped when the channel was not bound. The empty text left in its place fails the OK
         // check below.
         const std::string sent = bound ? b.device->Control("event depict type=0x10 add=7 size=10") : "";
         EXPECT_TRUE(bound);
         EXPECT_EQ(sent.rfind("OK", 0), 0u) << sent;
         // rfind with position 0 looks only at the start of the text, so this asks whether the
         // reply begins with OK.
         return bound && sent.rfind("OK", 0) == 0;
     },
     [](Bench& b, uint32_t) { Kestrion_UnSubscribeEvent(b.login, 0x10); }},
    {"FileDownloadCallback", "download", kLogin,
     [](Bench& b) {
         tagFileTransferInfo info = transfers_test::TransferInfo(1, "record/0001.dat", b.dir + "/down.bin");
         // The device gets its 5000-byte file before the connect, and the callback is registered
         // before the control call starts the transfer.
         return b.device->Ok("transfer file size=5000") && Kestrion_FileDownloadConnect(&g_handle, b.login, &info) == 0 &&
                Kestrion_FileDownloadCB(g_handle, &OnDownload, nullptr) == 0 &&
                Kestrion_FileDownloadControl(g_handle, 1) == 0;
     },
     [](Bench&, uint32_t h) { Kestrion_FileDownloadDisconnect(h); }},
    {"FileUploadCallback", "upload", kLogin,
     [](Bench& b) {
         const std::string local = b.dir + "/up.bin";
         // The unnamed stream is destroyed at the end of this statement, so the 5000 bytes are
         // written out and the file is closed before the upload opens it.
         std::ofstream(local, std::ios::binary) << std::string(5000, 'u');
         tagFileTransferInfo info = transfers_test::TransferInfo(3, "upgrade/image.bin", local);
         return Kestrion_FileUploadConnect(&g_handle, b.login, &info) == 0 &&
                Kestrion_FileUploadCB(g_handle, &OnUpload, nullptr) == 0 && Kestrion_FileUploadControl(g_handle, 1) == 0;
     },
     [](Bench&, uint32_t h) { Kestrion_FileUploadDisconnect(h); }},
    {"DetectDeviceListCallback", "detected-device list", kLogin,
     [](Bench& b) {
         const std::string path = b.dir + "/list.bin";
         // The callback is registered after the start here, because the call that takes it needs
         // only the login. The length passed with the path leaves out the terminator.
         return b.device->Ok("transfer file size=872") &&
                Kestrion_DetectDeviceListStart(b.login, path.c_str(), static_cast<uint32_t>(path.size())) == 0 &&
                Kestrion_SetDetectDeviceListFromNVRCB(b.login, &OnList, nullptr) == 0;
     },
     [](Bench& b, uint32_t) { Kestrion_DetectDeviceListStop(b.login); }},
    {"KestrionDeleteUserForceCallback", "deleted user", kLogin,
     [](Bench& b) { return Kestrion_DeleteUserForceCB(&OnDeletedUser, 0) == 0 && b.device->Ok("forcedelete close=never"); },
     nullptr},
    {"KestrionDeviceRegisterCallback", "registration", kListener,
     [](Bench& b) {
         // Callback, then listener, then device: the device connects only when told to, so by then
         // the port is open and the callback is known.
         return Kestrion_DeviceRegisterCB(&OnRegister) == 0 && Kestrion_DeviceRegisterListenStart(0, b.listenPort) == 0 &&
                b.device->Ok("register port=" + std::to_string(b.listenPort) + " DeviceID=5");
     },
     [](Bench&, uint32_t) { Kestrion_DeviceRegisterListenStop(); }},
    {"DeviceProbeCallback", "search V1", kDiscovery,
     [](Bench&) { return Kestrion_DeviceProbeStart(&kst_discovery::kRange, &OnProbeV1) == 0; },
     [](Bench&, uint32_t) { Kestrion_DeviceProbeStop(); }},
    {"DeviceProbeCallbackV2", "search V2", kDiscovery,
     [](Bench&) { return Kestrion_DeviceProbeStartV2(&kst_discovery::kRange, &OnProbeV2) == 0; },
     [](Bench&, uint32_t) { Kestrion_DeviceProbeStopV2(); }},
    {"DeviceProbeCallbackV3", "search V3", kDiscovery,
     [](Bench&) { return Kestrion_DeviceProbeStartV3(&kst_discovery::kRange, &OnProbeV3, nullptr) == 0; },
     [](Bench&, uint32_t) { Kestrion_DeviceProbeStop(); }},
    {"DeviceNotifyOnlineCallback", "online", kDiscovery,
     [](Bench& b) {
         // Listening starts before the devices are told to announce themselves, so the
         // announcement is not missed.
         return Kestrion_DeviceOnlineStart(&kst_discovery::kRange, &OnOnline) == 0 && b.discovery->Ok("online");
     },
     [](Bench&, uint32_t) { Kestrion_DeviceOnlineStop(); }},
};

// Runs every scenario of one place, each until its callback was seen.
void RunPlace(Place place, Bench& bench)
{
    for (const Scenario& s : kScenarios) {
        if (s.place != place)
            continue;
        // If run fails before it gets a handle, end receives this invalid value and not the handle
        // of the previous scenario.
        g_handle = 0xFFFFFFFFu;
        const bool ran = s.run(bench);
        EXPECT_TRUE(ran) << s.name << ": a step of the scenario failed";
        // Callbacks come at their own time, so the count is polled for up to 8 s. When a step
        // failed there is nothing to wait for.
        if (ran)
            EXPECT_TRUE(client_test::WaitFor([&] { return Seen(s.name).first > 0; }, 8000))
                << s.name << ": the " << s.type << " was never called";
        // Called after a failed run too, since earlier steps may have opened something. The
        // deleted-user scenario has no end step.
        if (s.end != nullptr)
            s.end(bench, g_handle);
        // Read after the end step, so calls made while the stream was being closed are judged as
        // well.
        const auto seen = Seen(s.name);
        EXPECT_EQ(seen.second, 0u) << s.name << ": " << seen.second << " of " << seen.first << " calls of the "
                                   << s.type << " ran outside the host-callback scope";
    }
}

// Collects the callback names from the header's text, so a type added there is noticed without any
// change here. A header that cannot be opened gives an empty set, which the caller has to check
// for.
std::set<std::string> HeaderCallbackTypes()
{
    std::ifstream in(std::string(KST_SOURCE_DIR_DEFAULT) + "/client/include/kestrion.h");
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    // Matches a typedef of a function pointer and captures the name after the star: from "typedef
    // void (*Name)(" it takes Name. The star must directly follow the parenthesis, blanks aside,
    // so a typedef with a word in between is not found.
    const std::regex typedefOfFunction(R"(typedef\s+[A-Za-z_][\w\s\*]*\(\s*\*\s*([A-Za-z_]\w*)\s*\)\s*\()");
    std::set<std::string> types;
    for (std::sregex_iterator it(header.begin(), header.end(), typedefOfFunction), end; it != end; ++it)
        types.insert((*it)[1].str());
    return types;
}

} // namespace

TEST(CallbackScope, EveryCallbackTypeOfTheHeaderHasAScenario)
{
    const std::set<std::string> types = HeaderCallbackTypes();
    // With an empty set the first loop below would pass without checking anything. 14 is the
    // number of different types in kScenarios.
    ASSERT_GE(types.size(), 14u) << "the header was not read";
    std::set<std::string> covered;
    // Several scenarios may share a type; the set keeps it once.
    for (const Scenario& s : kScenarios)
        covered.insert(s.type);
    for (const std::string& type : types)
        EXPECT_EQ(covered.count(type), 1u) << type << " has no scenario";
    // The other direction catches a misspelled or removed type in the table, which the loop above
    // cannot see.
    for (const std::string& type : covered)
        EXPECT_EQ(types.count(type), 1u) << type << " is no callback type of the header";
}

class CallbackScopeLogin : public transfers_test::TransferFixture {
protected:
    void SetUp() override
    {
        transfers_test::TransferFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the commands below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // Fifty small frames a second, so that the live and playback callbacks come soon after the
        // start.
        for (const char* line : {"stream frames rate=50 size=256", "playback frames rate=50 size=256"})
            ASSERT_TRUE(m_Emulator.Ok(line)) << line << ": " << m_Emulator.LastError();
        // Each scenario opens a connection of its own: room for a loaded machine.
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, 8000);
        // Like the connect timeout above, as long as the 8000 ms that RunPlace waits for a
        // callback.
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 8000);
    }
};

// The scenarios run one after another on a single login, so whatever one leaves open is still
// there for the next.
TEST_F(CallbackScopeLogin, EveryCallbackOfALoginRunsInsideTheScope)
{
    Bench bench;
    bench.device = &m_Emulator;
    bench.login = m_dwLogin;
    bench.dir = m_Dir;
    RunPlace(kLogin, bench);
}

class CallbackScopeListener : public register_test::ListenerFixture {
};

TEST_F(CallbackScopeListener, RegistrationCallbackRunsInsideTheScope)
{
    // The login and the directory keep their defaults; the registration scenario uses only the
    // device and the port.
    Bench bench;
    bench.device = &m_Emulator;
    bench.listenPort = m_wPort;
    RunPlace(kListener, bench);
}

class CallbackScopeDiscovery : public kst_discovery::DiscoveryTest {
};

TEST_F(CallbackScopeDiscovery, DiscoveryCallbacksRunInsideTheScope)
{
    // The searches get no answer unless the devices are up, so the test stops here if they do not
    // start.
    ASSERT_TRUE(StartDevices());
    Bench bench;
    bench.discovery = &emu;
    RunPlace(kDiscovery, bench);
}
