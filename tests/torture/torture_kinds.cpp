// The table of object kinds: for each, how the host opens it (its callback set and the
// object started), closes it, and what else it calls on it. The callbacks all end in
// FromCallback.
#include <cstring>
#include <string>
#include <vector>

#include "torture/torture.h"

namespace torture {
namespace {

// ---- the callbacks, one per signature of the header ---------------------------------

uint32_t OnLive(uint32_t handle, KestrionRealFrameInfo*, uint32_t login)
{
    // The login comes back as the last argument because the connect passes it when it sets the
    // callback. Returning 0 is the same for all the stream callbacks, whatever FromCallback did.
    FromCallback(kLive, handle, login);
    return 0;
}
uint32_t OnDesktop(uint32_t handle, KestrionRealFrameInfo*, uint32_t login)
{
    FromCallback(kDesktop, handle, login);
    return 0;
}
uint32_t OnPlayback(uint32_t handle, KestrionHistoryFrameInfo*, uint32_t login)
{
    FromCallback(kPlayback, handle, login);
    return 0;
}
uint32_t OnVoice(uint32_t handle, uint32_t, KestrionVoiceData*, uint32_t login)
{
    FromCallback(kTalk, handle, login);
    return 0;
}
// The transfers carry their login in the user data.
uint32_t LoginOf(void* user)
{
    // Undoes AsUser. The pointer is a number in disguise and must not be dereferenced.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user));
}
void* AsUser(uint32_t login)
{
    // Widened to the size of a pointer first, so the 32 bits survive the round trip and nothing
    // has to be allocated or freed for the user data.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(login));
}
void OnDownload(uint32_t handle, const uint8_t*, uint32_t, void* user)
{
    FromCallback(kDownload, handle, LoginOf(user));
}
void OnUpload(uint32_t handle, tagFileUploadProgress, void* user)
{
    FromCallback(kUpload, handle, LoginOf(user));
}
void OnEvent(uint32_t login, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    // A kind that a login has once uses the login as its handle, as Open records it, so that a
    // close from here finds the entry in the list.
    FromCallback(kEvents, login, login);
}
void OnEventEx(uint32_t login, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const KestrionEventData*, uint32_t)
{
    FromCallback(kEventsEx, login, login);
}
void OnDetected(uint32_t login, const tagDetectDeviceRecord*, void*)
{
    FromCallback(kDetectList, login, login);
}
void OnDeletedUser(uint32_t login, uint32_t)
{
    // The kind belongs to the library, hence handle 0. The login is still passed on: FromCallback
    // leaves it out of the object but may choose it as the one to log out.
    FromCallback(kDeletedUser, 0, login);
}
void OnRegister(const KestrionDeviceRegisterInfo*)
{
    // No login comes with this callback, so a logout made from it takes one from Env::AnyLogin.
    FromCallback(kRegister, 0, kNoLogin);
}
void OnProbe(const tagProbeDeviceConfig*)
{
    FromCallback(kProbe, 0, kNoLogin);
}
void OnProbeV2(const tagProbeDeviceConfigV2*)
{
    // The three probe callbacks report the same kind, since the row's connect starts one of the
    // three versions and a single stop call ends whichever it was.
    FromCallback(kProbe, 0, kNoLogin);
}
void OnProbeV3(uint32_t, const void*, void*)
{
    FromCallback(kProbe, 0, kNoLogin);
}
void OnOnline(const tagProbeOnlineConfig*)
{
    FromCallback(kOnline, 0, kNoLogin);
}

// ---- what the rows share --------------------------------------------------------------

uint32_t Nothing(const Object&)
{
    // For a kind without a closing call. The 0 makes Close drop the entry from the list, while the
    // callback stays set in the library.
    return 0;
}
void NoPoke(std::mt19937&, const Object&) {}

// Start or stop of a stream (a talk-back also sends a block now and then).
void StreamPoke(std::mt19937& random, const Object& o)
{
    // The kind is tested first, so the other streams draw no number here. One poke in three of a
    // talk-back sends 320 bytes of one random value; the buffer lives until the call has returned.
    if (o.kind == kTalk && random() % 3 == 0) {
        std::vector<uint8_t> bytes(320, static_cast<uint8_t>(random()));
        KestrionVoiceData block{};
        block.data = bytes.data();
        block.length = static_cast<uint32_t>(bytes.size());
        Call("Kestrion_VoiceStreamSend", [&] { return Kestrion_VoiceStreamSend(o.handle, &block); });
        return;
    }
    // Gives 1 or 2. 1 is the value the connects use to start the stream, and repeating it on a
    // running stream is part of the exercise, as is a stale handle.
    const uint32_t op = 1 + random() % 2;
    Call("Kestrion_StreamMediaControl", [&] { return Kestrion_StreamMediaControl(o.handle, op); });
}

// Builds the description that both transfer kinds pass to their connect. The strings are copied
// into the structure, so the caller may hand in a temporary path.
tagFileTransferInfo Transfer(uint32_t type, const char* remote, const std::string& local)
{
    tagFileTransferInfo info;
    std::memset(&info, 0, sizeof info);
    info.fileType = type;
    // One byte less than the field is copied and the structure was zeroed, so the text stays
    // terminated even when it is cut short. The same holds for the local path.
    std::strncpy(info.remoteName, remote, sizeof info.remoteName - 1);
    std::strncpy(info.localPath, local.c_str(), sizeof info.localPath - 1);
    return info;
}

// Copies the digits without their terminator, so the field must be zeroed beforehand; every caller
// clears its structure first. The 14 digits of kStart leave the 15th byte as the terminating 0. A
// text of more than 15 characters would run past the field.
void PutTime(char (&field)[15], const char* text)
{
    std::memcpy(field, text, std::strlen(text));
}
// The searches cover the whole of 5 March 2019, the day on which the playback row's window lies
// too.
constexpr const char* kStart = "20190305000000";
constexpr const char* kStop = "20190305235959";

// Shared by the search and recordset rows, which differ in the record type they ask for. It
// returns by value, and the callers keep the copy alive for the length of the connect call.
KestrionHistoryQueryCondition HistoryCondition(uint32_t recordType)
{
    KestrionHistoryQueryCondition c;
    std::memset(&c, 0, sizeof c);
    c.channel = 1;
    c.diskGroup = 2;
    c.recordType = recordType;
    PutTime(c.startTime, kStart);
    PutTime(c.stopTime, kStop);
    return c;
}

// Reads one record and throws it away. The result is ignored as well, because the end of the list
// and a stale handle are both expected here.
void HistoryNext(std::mt19937&, const Object& o)
{
    KestrionHistoryQueryRecord r{};
    Call("Kestrion_HistoryStreamQueryNext", [&] { return Kestrion_HistoryStreamQueryNext(o.handle, &r); });
}
// Closes the handles of all three history queries the table opens: the plain one, the multi-type
// one and the one that fills an array.
uint32_t HistoryClose(const Object& o)
{
    return Call("Kestrion_HistoryStreamQueryDisconnect", [&] { return Kestrion_HistoryStreamQueryDisconnect(o.handle); });
}

// Lives for the whole process, so its address can be given to the probe and online calls from any
// thread, and the lambdas need no capture to reach it.
const tagProbePortRange kRange = {5000, 5002};
const uint8_t kMac[6] = {0x02, 0, 0, 0, 0, 0x10};

// Row takes the kind as an index, so the rows must stand in the order of the enum: live is row 0
// and online is row 16. A new kind needs its enumerator and its row at the same position, or calls
// for one kind would go to the functions of another. The lambdas capture nothing, which lets them
// convert to the plain function pointers of KindRow.
const std::vector<KindRow>& Table()
{
    static const std::vector<KindRow> rows = {
        {"live", Scope::kHandle, false,
         [](std::mt19937& random, uint32_t login, uint32_t* h) {
             KestrionRealStreamPara para{};
             // Channels 1 to 4, so that several live streams of one login spread over different
             // channels.
             para.channel = 1 + random() % 4;
             para.mode = 1;
             para.type = 1;
             const uint32_t r =
                 Call("Kestrion_RealStreamConnect", [&] { return Kestrion_RealStreamConnect(h, login, &para); });
             // The callback is set before the start, so that the first frames already find it.
             // Both calls need the handle that the connect wrote.
             if (r == 0) {
                 Call("Kestrion_StreamMediaCB", [&] { return Kestrion_StreamMediaCB(*h, &OnLive, login); });
                 Call("Kestrion_StreamMediaControl", [&] { return Kestrion_StreamMediaControl(*h, 1); });
             }
             // Just the connect decides the result. If setting the callback or starting fails, the
             // object is still open and must enter the host's list to be closed later.
             return r;
         },
         [](const Object& o) {
             return Call("Kestrion_RealStreamDisconnect", [&] { return Kestrion_RealStreamDisconnect(o.handle); });
         },
         StreamPoke},
        {"desktop", Scope::kHandle, false,
         [](std::mt19937&, uint32_t login, uint32_t* h) {
             KestrionRemoteDesktopPara para{};
             para.channel = 1;
             const uint32_t r =
                 Call("Kestrion_RemoteDesktopConnect", [&] { return Kestrion_RemoteDesktopConnect(h, login, &para); });
             // Unlike the other streams, this one gets no start call here; a media control reaches
             // it through StreamPoke.
             if (r == 0)
                 Call("Kestrion_RemoteDesktopMediaCB",
                      [&] { return Kestrion_RemoteDesktopMediaCB(*h, &OnDesktop, login); });
             return r;
         },
         [](const Object& o) {
             return Call("Kestrion_RemoteDesktopDisconnect",
                         [&] { return Kestrion_RemoteDesktopDisconnect(o.handle); });
         },
         StreamPoke},
        {"playback", Scope::kHandle, false,
         [](std::mt19937& random, uint32_t login, uint32_t* h) {
             KestrionHistoryStreamPara para{};
             para.diskGroup = 1;
             para.channel = 1 + random() % 4;
             para.enableEndTime = 1;
             para.streamType = 1;
             para.transportType = 1;
             para.streamMediaType = 1;
             // A window of 40 minutes, from 10:20:00 to 11:00:00, inside the day the searches ask
             // for.
             para.beginTime = {2019, 3, 5, 10, 20, 0};
             para.endTime = {2019, 3, 5, 11, 0, 0};
             const uint32_t r =
                 Call("Kestrion_HistoryStreamCreate", [&] { return Kestrion_HistoryStreamCreate(h, login, &para, 5); });
             if (r == 0) {
                 // The same order as for a live stream: callback first, then start, and the result
                 // of the create is what the row returns.
                 Call("Kestrion_HistoryStreamCB", [&] { return Kestrion_HistoryStreamCB(*h, &OnPlayback, login); });
                 Call("Kestrion_StreamMediaControl", [&] { return Kestrion_StreamMediaControl(*h, 1); });
             }
             return r;
         },
         [](const Object& o) {
             return Call("Kestrion_HistoryStreamDestroy", [&] { return Kestrion_HistoryStreamDestroy(o.handle); });
         },
         StreamPoke},
        {"talk", Scope::kHandle, false,
         [](std::mt19937&, uint32_t login, uint32_t* h) {
             KestrionVoiceStreamPara para{};
             para.channel = 1;
             para.voiceMode = 1;
             para.transferMode = 1;
             const uint32_t r =
                 Call("Kestrion_VoiceStreamConnect", [&] { return Kestrion_VoiceStreamConnect(h, login, &para); });
             // Once open, a talk-back runs both ways: OnVoice receives, and StreamPoke sends a
             // block now and then.
             if (r == 0) {
                 Call("Kestrion_VoiceStreamCB", [&] { return Kestrion_VoiceStreamCB(*h, &OnVoice, login); });
                 Call("Kestrion_StreamMediaControl", [&] { return Kestrion_StreamMediaControl(*h, 1); });
             }
             return r;
         },
         [](const Object& o) {
             return Call("Kestrion_VoiceStreamDisconnect", [&] { return Kestrion_VoiceStreamDisconnect(o.handle); });
         },
         StreamPoke},
        {"download", Scope::kHandle, false,
         [](std::mt19937& random, uint32_t login, uint32_t* h) {
             // Eight local names, download-0.dat to download-7.dat, bound the number of files in a
             // long run. Downloads going on at the same time may draw the same name.
             const tagFileTransferInfo info = Transfer(
                 1, "record/0001.dat", Shared().directory + "/download-" + std::to_string(random() % 8) + ".dat");
             const uint32_t r =
                 Call("Kestrion_FileDownloadConnect", [&] { return Kestrion_FileDownloadConnect(h, login, &info); });
             if (r == 0) {
                 // This callback has no login argument, so the login travels as user data and
                 // OnDownload unpacks it. It is set before the control call that starts the
                 // transfer.
                 Call("Kestrion_FileDownloadCB", [&] { return Kestrion_FileDownloadCB(*h, &OnDownload, AsUser(login)); });
                 Call("Kestrion_FileDownloadControl", [&] { return Kestrion_FileDownloadControl(*h, 1); });
             }
             return r;
         },
         [](const Object& o) {
             return Call("Kestrion_FileDownloadDisconnect", [&] { return Kestrion_FileDownloadDisconnect(o.handle); });
         },
         [](std::mt19937&, const Object& o) {
             // Repeats the start on a transfer that may be running, finished or already gone. The
             // result does not matter; the call has to return.
             Call("Kestrion_FileDownloadControl", [&] { return Kestrion_FileDownloadControl(o.handle, 1); });
         }},
        {"upload", Scope::kHandle, false,
         [](std::mt19937&, uint32_t login, uint32_t* h) {
             // Every upload uses the one local file named in Env, which must be set before this
             // kind is opened.
             const tagFileTransferInfo info = Transfer(3, "upgrade/image.bin", Shared().uploadFile);
             const uint32_t r =
                 Call("Kestrion_FileUploadConnect", [&] { return Kestrion_FileUploadConnect(h, login, &info); });
             if (r == 0) {
                 // As with the download, the login goes along as user data and the callback is in
                 // place before the start.
                 Call("Kestrion_FileUploadCB", [&] { return Kestrion_FileUploadCB(*h, &OnUpload, AsUser(login)); });
                 Call("Kestrion_FileUploadControl", [&] { return Kestrion_FileUploadControl(*h, 1); });
             }
             return r;
         },
         [](const Object& o) {
             return Call("Kestrion_FileUploadDisconnect", [&] { return Kestrion_FileUploadDisconnect(o.handle); });
         },
         [](std::mt19937&, const Object& o) {
             Call("Kestrion_FileUploadControl", [&] { return Kestrion_FileUploadControl(o.handle, 1); });
         }},
        {"search", Scope::kHandle, false,
         [](std::mt19937& random, uint32_t login, uint32_t* h) {
             // Record types 1 to 6. The draw below then picks one of two connect calls with even
             // odds, and both hand back a handle that HistoryNext and HistoryClose accept.
             const KestrionHistoryQueryCondition c = HistoryCondition(1 + random() % 6);
             if (random() & 1)
                 return Call("Kestrion_HistoryStreamMultiTypeQueryConnect",
                             [&] { return Kestrion_HistoryStreamMultiTypeQueryConnect(h, login, &c); });
             return Call("Kestrion_HistoryStreamQueryConnect",
                         [&] { return Kestrion_HistoryStreamQueryConnect(h, login, &c); });
         },
         HistoryClose, HistoryNext},
        {"logsearch", Scope::kHandle, false,
         [](std::mt19937&, uint32_t login, uint32_t* h) {
             KestrionLogQueryCondition c;
             // Clears the whole structure, padding included. PutTime depends on it, as it writes
             // no terminator.
             std::memset(&c, 0, sizeof c);
             c.queryMode = 1;
             c.majorType = 2;
             c.minorType = 3;
             c.channel = 1;
             PutTime(c.startTime, kStart);
             PutTime(c.stopTime, kStop);
             return Call("Kestrion_HistoryLogQueryConnect", [&] { return Kestrion_HistoryLogQueryConnect(h, login, &c); });
         },
         [](const Object& o) {
             return Call("Kestrion_HistoryLogQueryDisconnect",
                         [&] { return Kestrion_HistoryLogQueryDisconnect(o.handle); });
         },
         [](std::mt19937&, const Object& o) {
             // A fresh zeroed record for each call, so nothing from an earlier read can show
             // through.
             KestrionLogQueryRecord r{};
             Call("Kestrion_HistoryLogQueryNext", [&] { return Kestrion_HistoryLogQueryNext(o.handle, &r); });
         }},
        {"filesearch", Scope::kHandle, false,
         [](std::mt19937&, uint32_t login, uint32_t* h) {
             KestrionFileQueryCondition c;
             // Needed for the same reason as in the log search: the time fields get their
             // terminator from the zeroes.
             std::memset(&c, 0, sizeof c);
             c.channel = 1;
             c.fileType = 5;
             PutTime(c.startTime, kStart);
             PutTime(c.stopTime, kStop);
             return Call("Kestrion_FileQueryConnect", [&] { return Kestrion_FileQueryConnect(h, login, &c); });
         },
         [](const Object& o) {
             return Call("Kestrion_FileQueryDisconnect", [&] { return Kestrion_FileQueryDisconnect(o.handle); });
         },
         [](std::mt19937&, const Object& o) {
             // One step through the results per poke. Since other threads and callbacks poke too,
             // several may step the same handle at once.
             KestrionFileQueryRecord r{};
             Call("Kestrion_FileQueryNext", [&] { return Kestrion_FileQueryNext(o.handle, &r); });
         }},
        {"recordset", Scope::kHandle, false,
         [](std::mt19937&, uint32_t login, uint32_t* h) {
             // Unlike the search row, this one uses a fixed record type and has the connect fill
             // an array as well as open a handle.
             const KestrionHistoryQueryCondition c = HistoryCondition(31);
             std::vector<KestrionHistoryQueryRecord> nodes(256);
             // Tells the call how many records the array can take, 256. The array and the count
             // are locals, so they are valid only until the connect returns.
             uint32_t count = static_cast<uint32_t>(nodes.size());
             return Call("Kestrion_HistoryStreamMultiTypeQueryConnectEx", [&] {
                 return Kestrion_HistoryStreamMultiTypeQueryConnectEx(h, login, &c, nodes.data(), &count);
             });
         },
         HistoryClose, HistoryNext},
        {"events", Scope::kLogin, false,
         [](std::mt19937&, uint32_t login, uint32_t*) {
             // Bits 0 (the device's notices), 1 and 2 (the library's own), 6 (a playback lost).
             return Call("Kestrion_SubscribeEvent",
                         [&] { return Kestrion_SubscribeEvent(login, 0x47, &OnEvent, login); });
         },
         [](const Object& o) {
             // The mask is the one the connect subscribed: 0x47 is 0x01, 0x02, 0x04 and 0x40
             // together.
             return Call("Kestrion_UnSubscribeEvent", [&] { return Kestrion_UnSubscribeEvent(o.login, 0x47); });
         },
         [](std::mt19937& random, const Object& o) {
             // One single bit from 0x01 to 0x40. A draw of 6 gives 0x40, which the row already
             // has; a draw of 4 gives 0x10, which the eventsex row uses as well.
             const uint32_t mask = 1u << (random() % 7);
             Call("Kestrion_SubscribeEvent", [&] { return Kestrion_SubscribeEvent(o.login, mask, &OnEvent, o.login); });
         }},
        {"eventsex", Scope::kLogin, false,
         [](std::mt19937&, uint32_t login, uint32_t*) {
             return Call("Kestrion_SubscribeEventEx",
                         [&] { return Kestrion_SubscribeEventEx(login, 0x10, &OnEventEx, login); });
         },
         [](const Object& o) {
             // 0x30 is 0x10 and 0x20 together: the mask from the connect and the other one that a
             // poke may have added. Dropping just 0x10 would leave out a subscription changed by a
             // poke.
             return Call("Kestrion_UnSubscribeEvent", [&] { return Kestrion_UnSubscribeEvent(o.login, 0x30); });
         },
         // A second subscription replaces the channel by one for both masks.
         [](std::mt19937& random, const Object& o) {
             const uint32_t mask = (random() & 1) ? 0x20u : 0x10u;
             Call("Kestrion_SubscribeEventEx",
                  [&] { return Kestrion_SubscribeEventEx(o.login, mask, &OnEventEx, o.login); });
         }},
        {"detectlist", Scope::kLogin, false,
         [](std::mt19937&, uint32_t login, uint32_t*) {
             // The login is part of the file name, so that the lists of two logins do not write
             // over each other. The length handed over does not count the terminator.
             const std::string path = Shared().directory + "/list-" + std::to_string(login) + ".bin";
             const uint32_t r = Call("Kestrion_DetectDeviceListStart", [&] {
                 return Kestrion_DetectDeviceListStart(login, path.c_str(), static_cast<uint32_t>(path.size()));
             });
             // Here the callback follows the start, and only a successful one. No user data is
             // needed, because OnDetected gets the login as an argument.
             if (r == 0)
                 Call("Kestrion_SetDetectDeviceListFromNVRCB",
                      [&] { return Kestrion_SetDetectDeviceListFromNVRCB(login, &OnDetected, nullptr); });
             return r;
         },
         [](const Object& o) {
             return Call("Kestrion_DetectDeviceListStop", [&] { return Kestrion_DetectDeviceListStop(o.login); });
         },
         [](std::mt19937&, const Object& o) {
             Call("Kestrion_DetectDeviceListRefresh", [&] { return Kestrion_DetectDeviceListRefresh(o.login); });
         }},
        // The device throws a login's user out (a fault of the device table): the
        // callback is set for every login at once.
        {"deleteduser", Scope::kLibrary, false,
         [](std::mt19937&, uint32_t, uint32_t*) {
             // The login parameter is unused, and Open records the object under kNoLogin. That way
             // ForgetLogin for one login leaves the entry in place.
             return Call("Kestrion_DeleteUserForceCB", [] { return Kestrion_DeleteUserForceCB(&OnDeletedUser, 7); });
         },
         Nothing, NoPoke},
        // The device registers itself on the port (a line of the device table).
        {"register", Scope::kLibrary, false,
         [](std::mt19937&, uint32_t, uint32_t*) {
             // Set before listening begins, so that a device which registers at once is reported.
             // Its result is dropped; the row counts as open when the listen call gives 0.
             Call("Kestrion_DeviceRegisterCB", [] { return Kestrion_DeviceRegisterCB(&OnRegister); });
             return Call("Kestrion_DeviceRegisterListenStart",
                         [] { return Kestrion_DeviceRegisterListenStart(0, Shared().registerPort); });
         },
         [](const Object&) {
             // Ends the listening; the callback set by the connect is not taken back, and the next
             // connect sets it again.
             return Call("Kestrion_DeviceRegisterListenStop", [] { return Kestrion_DeviceRegisterListenStop(); });
         },
         NoPoke},
        {"probe", Scope::kLibrary, true,
         [](std::mt19937& random, uint32_t, uint32_t*) {
             // Each of the three versions has its own callback signature, so every case pairs the
             // start call with the matching function. Open has already turned this kind away when
             // the discovery namespace is missing.
             switch (random() % 3) {
             case 0:
                 return Call("Kestrion_DeviceProbeStart", [] { return Kestrion_DeviceProbeStart(&kRange, &OnProbe); });
             case 1:
                 return Call("Kestrion_DeviceProbeStartV2",
                             [] { return Kestrion_DeviceProbeStartV2(&kRange, &OnProbeV2); });
             default:
                 return Call("Kestrion_DeviceProbeStartV3",
                             [] { return Kestrion_DeviceProbeStartV3(&kRange, &OnProbeV3, nullptr); });
             }
         },
         [](const Object&) { return Call("Kestrion_DeviceProbeStop", [] { return Kestrion_DeviceProbeStop(); }); },
         [](std::mt19937& random, const Object&) {
             // One poke in four refreshes the first way, one in four the second, and the other two
             // read a record. The refresh is drawn without regard to the version the probe was
             // started with.
             switch (random() % 4) {
             case 0:
                 Call("Kestrion_DeviceProbeRefresh", [] { return Kestrion_DeviceProbeRefresh(&kRange); });
                 break;
             case 1:
                 Call("Kestrion_DeviceProbeRefreshV2", [] { return Kestrion_DeviceProbeRefreshV2(&kRange); });
                 break;
             default: {
                 // A read of one record: the group, then broadcast after the reply time-out.
                 tagProbeUserAuth auth;
                 std::memset(&auth, 0, sizeof auth);
                 std::strcpy(auth.user, "admin");
                 std::strcpy(auth.password, "secret");
                 // The vector is zeroed and exactly one block long, so the fields not set below
                 // are 0. It owns the memory and must outlive the call that gets the block.
                 std::vector<uint8_t> storage(sizeof(tagProbeConfigBlock));
                 tagProbeConfigBlock* block = reinterpret_cast<tagProbeConfigBlock*>(storage.data());
                 block->major = KESTRION_PROBE_GET;
                 // One of the record numbers 1 to 3, drawn anew for each read.
                 block->minor = static_cast<uint8_t>(1 + random() % 3);
                 // Both auth and block are locals passed by address, so they have to last until
                 // the answer or the time-out. That wait runs under the watchdog like any other
                 // call and counts towards its 10 s.
                 Call("ORVEX_API_DeviceProbeGetConfig",
                      [&] { return ORVEX_API_DeviceProbeGetConfig(kMac, 6000, &auth, block); });
                 break;
             }
             }
         }},
        // The devices announce themselves (a line of the device table).
        {"online", Scope::kLibrary, true,
         [](std::mt19937&, uint32_t, uint32_t*) {
             // Another row for the discovery namespace alone. It uses the same port range as the
             // probe but has its own start and stop, so the two kinds can be open side by side.
             return Call("Kestrion_DeviceOnlineStart", [] { return Kestrion_DeviceOnlineStart(&kRange, &OnOnline); });
         },
         [](const Object&) { return Call("Kestrion_DeviceOnlineStop", [] { return Kestrion_DeviceOnlineStop(); }); },
         NoPoke},
    };
    return rows;
}

} // namespace

// There is no range check: the kind must be below kKinds, which is itself a count and not a row.
// The reference stays good for the rest of the run, because the table is built once and not
// changed afterwards.
const KindRow& Row(Kind kind)
{
    return Table()[kind];
}

// Compared with kKinds, this shows a missing or surplus row, which the compiler cannot notice in a
// vector. Two rows in the wrong order would still give the right count.
size_t RowCount()
{
    return Table().size();
}

} // namespace torture
