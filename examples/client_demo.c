/*
 * client_demo: a host program that uses the library the way an application does, through
 * the public C header only. It starts the library, looks at a device without logging in
 * (reachability and protocol version), logs in, keeps the login for a few seconds while
 * the device's heartbeat notices are answered, logs out and stops the library, printing
 * each step and its result code. While logged in it opens one live stream, starts it,
 * counts its frames for two seconds and disconnects it; plays back a recording span
 * (play, pause, speed, seek, position) and destroys the playback; and runs a talk-back
 * both ways before it closes it. It subscribes to the device's events, plain and over the
 * extended channel, and prints the two the device sends; and it sees a playback's lost
 * media connection reported as event 0x40. It also fetches the fixed file header, sends
 * one transparent request, and listens for a device that registers itself (the port it
 * listens on goes to the file KESTRION_DEMO_REGISTER_FILE names, for the device to use).
 * Before the login it reads the ports of the device's web page "/Config.html" when
 * KESTRION_DEMO_HTTP gives its web server (HOST:PORT); after it, the device's identity, and
 * it reads, changes and reads back the picture settings of 32 channels.
 *
 *   client_demo PORT [USER [PASSWORD [SECONDS]]]
 *
 * The device is expected on 127.0.0.1:PORT. Exit status 0 when every step succeeded.
 * The library's own trace lines share standard output with the steps, unless
 * KESTRION_DEMO_TRACE names a file for them (see demo_trace.h).
 */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kestrion.h"
#include "demo_trace.h"

static const char* g_address = "127.0.0.1";
static FILE* g_out = NULL; /* the demo's own lines; the library's go to standard output */
static int g_failures = 0;

static void SleepMs(unsigned milliseconds)
{
    struct timespec ts;
    ts.tv_sec = (time_t)(milliseconds / 1000u);
    ts.tv_nsec = (long)(milliseconds % 1000u) * 1000000L;
    nanosleep(&ts, NULL);
}

/* Prints one step with its result and counts it as a failure when it is not expected. */
static uint32_t Step(const char* what, uint32_t result, uint32_t expected)
{
    fprintf(g_out, "%-44s -> %u%s\n", what, (unsigned)result, result == expected ? "" : "  (unexpected)");
    fflush(g_out);
    if (result != expected)
        ++g_failures;
    return result;
}

static void OnDeleteUserForce(uint32_t loginHandle, uint32_t userData)
{
    fprintf(g_out, "   the device forced the user of login %u out (word %u)\n", (unsigned)loginHandle,
                   (unsigned)userData);
    fflush(g_out);
}

/* The frames of the demo's live stream, counted on the stream's receive thread. */
#define DEMO_FIRST_FRAMES 5
static volatile uint32_t g_frames = 0;
static volatile uint64_t g_frameBytes = 0;
static volatile uint32_t g_minSize = 0xFFFFFFFFu;
static volatile uint32_t g_maxSize = 0;
static uint32_t g_firstSizes[DEMO_FIRST_FRAMES];
static uint32_t g_firstSerials[DEMO_FIRST_FRAMES];
static uint32_t g_firstTypes[DEMO_FIRST_FRAMES];

/* The device numbers the data of a frame with serial n as (n * 131 + i) & 0xFF, so the
 * first data byte gives back the low byte of the serial: 131 * 43 == 1 (mod 256). */
static uint32_t SerialLowByte(const KestrionRealFrameInfo* frame)
{
    if (frame->data == NULL || frame->length == 0)
        return 0;
    return (uint32_t)((frame->data[0] * 43u) & 0xFFu);
}

static uint32_t OnLiveFrame(uint32_t streamHandle, KestrionRealFrameInfo* frame, uint32_t userData)
{
    uint32_t index = g_frames;
    (void)streamHandle;
    (void)userData;
    if (index < DEMO_FIRST_FRAMES) {
        g_firstSizes[index] = frame->length;
        g_firstSerials[index] = SerialLowByte(frame);
        g_firstTypes[index] = frame->frameType;
    }
    g_frameBytes += frame->length;
    if (frame->length < g_minSize)
        g_minSize = frame->length;
    if (frame->length > g_maxSize)
        g_maxSize = frame->length;
    g_frames = index + 1;
    return 0;
}

/* Opens channel 1 of the login as a live stream over TCP, counts its frames for two
 * seconds and disconnects it. */
static void LiveStream(uint32_t loginHandle)
{
    KestrionRealStreamPara para;
    uint32_t stream = 0xFFFFFFFFu;
    uint32_t frames;
    uint32_t index;
    memset(&para, 0, sizeof para);
    para.channel = 1;
    para.mode = 1; /* TCP */
    para.type = 1;
    if (Step("Kestrion_RealStreamConnect (channel 1)", Kestrion_RealStreamConnect(&stream, loginHandle, &para), 0) != 0)
        return;
    fprintf(g_out, "   stream handle %u\n", (unsigned)stream);
    if (Step("Kestrion_StreamMediaCB", Kestrion_StreamMediaCB(stream, OnLiveFrame, 1), 0) == 0 &&
        Step("Kestrion_StreamMediaControl (start)", Kestrion_StreamMediaControl(stream, 1), 0) == 0) {
        SleepMs(2000);
        frames = g_frames;
        fprintf(g_out, "   %u frames in 2 s, %llu bytes", (unsigned)frames, (unsigned long long)g_frameBytes);
        if (frames > 0)
            fprintf(g_out, ", sizes %u..%u", (unsigned)g_minSize, (unsigned)g_maxSize);
        fprintf(g_out, "\n");
        for (index = 0; index < frames && index < DEMO_FIRST_FRAMES; ++index)
            fprintf(g_out, "   frame %u: %u bytes, type %u, serial (low byte) %u\n", (unsigned)index + 1,
                           (unsigned)g_firstSizes[index], (unsigned)g_firstTypes[index], (unsigned)g_firstSerials[index]);
        if (frames == 0) {
            fprintf(g_out, "   no frame arrived\n");
            ++g_failures;
        }
    }
    Step("Kestrion_RealStreamDisconnect", Kestrion_RealStreamDisconnect(stream), 0);
}

/* ---- playback ---- */

static volatile uint32_t g_playFrames = 0;
static volatile uint32_t g_playFlag = 0;
static KestrionHistoryFrameInfo g_lastPlayFrame;

static uint32_t OnPlaybackFrame(uint32_t streamHandle, KestrionHistoryFrameInfo* frame, uint32_t userData)
{
    (void)streamHandle;
    (void)userData;
    g_lastPlayFrame = *frame;
    g_lastPlayFrame.data = NULL;
    g_playFlag = frame->flags[0];
    g_playFrames = g_playFrames + 1;
    return 0;
}

static void PrintTime(const char* what, const KestrionHistoryTime* time)
{
    fprintf(g_out, "   %s %04u-%02u-%02u %02u:%02u:%02u\n", what, (unsigned)time->year, (unsigned)time->month,
                   (unsigned)time->day, (unsigned)time->hour, (unsigned)time->minute, (unsigned)time->second);
}

/* Plays back channel 1 from 10:20:30 to 11:00:00 of 5 March 2019. */
static void Playback(uint32_t loginHandle)
{
    KestrionHistoryStreamPara para;
    KestrionHistoryTime position;
    uint32_t stream = 0xFFFFFFFFu;
    uint32_t frames;
    memset(&para, 0, sizeof para);
    para.diskGroup = 1;
    para.channel = 1;
    para.enableEndTime = 1;
    para.beginTime.year = 2019;
    para.beginTime.month = 3;
    para.beginTime.day = 5;
    para.beginTime.hour = 10;
    para.beginTime.minute = 20;
    para.beginTime.second = 30;
    para.endTime = para.beginTime;
    para.endTime.hour = 11;
    para.endTime.minute = 0;
    para.endTime.second = 0;
    para.streamType = 1;
    para.transportType = 1;
    para.streamMediaType = 1;
    if (Step("Kestrion_HistoryStreamCreate (channel 1)", Kestrion_HistoryStreamCreate(&stream, loginHandle, &para, 5),
             0) != 0)
        return;
    fprintf(g_out, "   playback handle %u (created paused)\n", (unsigned)stream);
    if (Step("Kestrion_HistoryStreamCB", Kestrion_HistoryStreamCB(stream, OnPlaybackFrame, 2), 0) == 0 &&
        Step("Kestrion_StreamMediaControl (play)", Kestrion_StreamMediaControl(stream, 1), 0) == 0) {
        SleepMs(1000);
        fprintf(g_out, "   %u frames in 1 s\n", (unsigned)g_playFrames);
        if (g_playFrames == 0) {
            fprintf(g_out, "   no frame arrived\n");
            ++g_failures;
        }
        memset(&position, 0, sizeof position);
        if (Step("Kestrion_HistoryStreamPosition (read)", Kestrion_HistoryStreamPosition(stream, 1, &position), 0) ==
            0)
            PrintTime("time of the last frame:", &position);
        Step("Kestrion_StreamMediaControl (pause)", Kestrion_StreamMediaControl(stream, 2), 0);
        frames = g_playFrames;
        SleepMs(500);
        fprintf(g_out, "   %u frames while paused\n", (unsigned)(g_playFrames - frames));
        Step("Kestrion_HistoryStreamSetSpeed (4)", Kestrion_HistoryStreamSetSpeed(stream, 4), 0);
        position = para.beginTime;
        position.minute = 40;
        PrintTime("seek to", &position);
        Step("Kestrion_HistoryStreamPosition (seek)", Kestrion_HistoryStreamPosition(stream, 2, &position), 0);
        Step("Kestrion_StreamMediaControl (play)", Kestrion_StreamMediaControl(stream, 1), 0);
        SleepMs(500);
        fprintf(g_out, "   %u frames in all; the last belongs to position %u\n", (unsigned)g_playFrames,
                       (unsigned)g_playFlag);
    }
    Step("Kestrion_HistoryStreamDestroy", Kestrion_HistoryStreamDestroy(stream), 0);
}

/* ---- talk-back ---- */

static volatile uint32_t g_voiceBlocks = 0;
static volatile uint64_t g_voiceBytes = 0;

static uint32_t OnVoice(uint32_t streamHandle, uint32_t kind, KestrionVoiceData* block, uint32_t userData)
{
    (void)streamHandle;
    (void)kind;
    (void)userData;
    g_voiceBytes += block->length;
    g_voiceBlocks = g_voiceBlocks + 1;
    return 0;
}

/* Talks to channel 1: 50 blocks of 320 bytes out, whatever the device sends back in. */
static void TalkBack(uint32_t loginHandle)
{
    KestrionVoiceStreamPara para;
    uint8_t audio[320];
    uint32_t voice = 0xFFFFFFFFu;
    uint32_t sent = 0;
    uint32_t index;
    memset(&para, 0, sizeof para);
    para.channel = 1;
    para.voiceMode = 1;
    para.transferMode = 1;
    if (Step("Kestrion_VoiceStreamConnect (channel 1)", Kestrion_VoiceStreamConnect(&voice, loginHandle, &para), 0) !=
        0)
        return;
    fprintf(g_out, "   talk-back handle %u\n", (unsigned)voice);
    if (Step("Kestrion_VoiceStreamCB", Kestrion_VoiceStreamCB(voice, OnVoice, 3), 0) == 0 &&
        Step("Kestrion_StreamMediaControl (start)", Kestrion_StreamMediaControl(voice, 1), 0) == 0) {
        for (index = 0; index < 50; ++index) {
            KestrionVoiceData block;
            memset(audio, (int)index, sizeof audio);
            block.data = audio;
            block.length = sizeof audio;
            if (Kestrion_VoiceStreamSend(voice, &block) == 0)
                ++sent;
            SleepMs(4);
        }
        fprintf(g_out, "   %u of 50 blocks of 320 bytes queued for the device\n", (unsigned)sent);
        SleepMs(500);
        fprintf(g_out, "   %u blocks (%llu bytes) came from the device\n", (unsigned)g_voiceBlocks,
                       (unsigned long long)g_voiceBytes);
        Step("Kestrion_StreamMediaControl (stop)", Kestrion_StreamMediaControl(voice, 2), 0);
    }
    Step("Kestrion_VoiceStreamDisconnect", Kestrion_VoiceStreamDisconnect(voice), 0);
}

/* A few one-shot remote commands, and one the device refuses. */
static void RemoteCommands(uint32_t loginHandle)
{
    uint32_t count = 0, bits = 0, size = 0;
    KestrionImageCaptureInfo capture;
    KestrionPanelStatus panel;
    const uint32_t windows[4] = {0, 1, 10, 11};
    printf("remote commands\n");
    Step("  Kestrion_ForceIFrame (channel 1)", Kestrion_ForceIFrame(loginHandle, 1), 0);
    Step("  Kestrion_PTZControl (channel 2, order 21)", Kestrion_PTZControl(loginHandle, 2, 21, 0, 5, 0, 0), 0);
    if (Step("  Kestrion_AlarminStateGet", Kestrion_AlarminStateGet(loginHandle, &count, &bits), 0) == 0)
        printf("   %u alarm inputs, state bits 0x%08x\n", (unsigned)count, (unsigned)bits);
    memset(&capture, 0, sizeof capture);
    if (Step("  Kestrion_ImageCapture (channel 1, format 1)", Kestrion_ImageCapture(loginHandle, 1, 1, &capture), 0) == 0)
        printf("   the device keeps \"%s\" (%u bytes, made %s)\n", capture.fileName, (unsigned)capture.fileSize,
               capture.createTime);
    Step("  Kestrion_SetScreenSplitMode (4 windows)", Kestrion_SetScreenSplitMode(loginHandle, 0, 4, windows), 0);
    memset(&panel, 0, sizeof panel);
    if (Step("  Kestrion_PanelGetStatus", Kestrion_PanelGetStatus(loginHandle, &panel), 0) == 0)
        printf("   panel status %u, reserved %u %u %u\n", (unsigned)panel.status, (unsigned)panel.reserve[0],
               (unsigned)panel.reserve[1], (unsigned)panel.reserve[2]);
    if (Step("  Kestrion_GetDataSize (channels 0-3)",
             Kestrion_GetDataSize(loginHandle, 0x0F, 1, 1, "20190305000000", "20190305235959", 0, &size), 0) == 0)
        printf("   recorded data: %u\n", (unsigned)size);
    /* The demo's device refuses recording control (CmdReply 5). */
    Step("  Kestrion_RecordControl (refused by the device)", Kestrion_RecordControl(loginHandle, 1, 1), 20);
    Step("  Kestrion_DeviceControl (operation 0, bad)", Kestrion_DeviceControl(loginHandle, 0), 4);
}

/* A recording search of one day, read record by record to the device's end code. */
static void RecordingSearch(uint32_t loginHandle)
{
    KestrionHistoryQueryCondition condition;
    KestrionHistoryQueryRecord record, first;
    uint32_t query = 0xFFFFFFFFu, result = 0, records = 0;
    memset(&condition, 0, sizeof condition);
    condition.channel = 1;
    condition.recordType = 1;
    snprintf(condition.startTime, sizeof condition.startTime, "20190305000000");
    snprintf(condition.stopTime, sizeof condition.stopTime, "20190305235959");
    if (Step("Kestrion_HistoryStreamQueryConnect (channel 1)",
             Kestrion_HistoryStreamQueryConnect(&query, loginHandle, &condition), 0) != 0)
        return;
    memset(&first, 0, sizeof first);
    memset(&record, 0, sizeof record);
    while ((result = Kestrion_HistoryStreamQueryNext(query, &record)) == 0) {
        if (records++ == 0)
            first = record;
    }
    fprintf(g_out, "   %u recordings, then the device's end code %u\n", (unsigned)records, (unsigned)result);
    fprintf(g_out, "   first: type %u %s .. %s, %u bytes\n", (unsigned)first.recordType, first.startTime,
            first.stopTime, (unsigned)first.dataSize);
    fprintf(g_out, "   last:  type %u %s .. %s, %u bytes\n", (unsigned)record.recordType, record.startTime,
            record.stopTime, (unsigned)record.dataSize);
    if (records != 500)
        ++g_failures;
    Step("Kestrion_HistoryStreamQueryDisconnect", Kestrion_HistoryStreamQueryDisconnect(query), 0);
}

/* Reads one network part (id 101) into dns; 0 on success. */
static uint32_t ReadDns(uint32_t loginHandle, KestrionCfgDns* dns)
{
    unsigned char block[sizeof(KestrionCfgInfoBlockV2) + sizeof(KestrionCfgDns)];
    KestrionCfgInfoBlockV2* head = (KestrionCfgInfoBlockV2*)block;
    uint32_t result;
    memset(block, 0, sizeof block);
    head->mainCommand = 101;
    head->assistCommand = 0x20; /* the wired interface's DNS servers */
    head->configLen = sizeof(KestrionCfgDns);
    result = Kestrion_GetConfigV2(loginHandle, head);
    memcpy(dns, block + sizeof(KestrionCfgInfoBlockV2), sizeof *dns);
    return result;
}

/* The device's identity (id 123). */
static void DeviceIdentity(uint32_t loginHandle)
{
    unsigned char block[sizeof(KestrionCfgInfoBlockV2) + sizeof(KestrionCfgDeviceInfo)];
    KestrionCfgInfoBlockV2* head = (KestrionCfgInfoBlockV2*)block;
    KestrionCfgDeviceInfo info;
    memset(block, 0, sizeof block);
    head->mainCommand = 123;
    head->assistCommand = 0xFFFFFFFFu;
    head->configLen = sizeof(KestrionCfgDeviceInfo);
    if (Step("Kestrion_GetConfigV2 (123, device identity)", Kestrion_GetConfigV2(loginHandle, head), 0) == 0) {
        memcpy(&info, block + sizeof(KestrionCfgInfoBlockV2), sizeof info);
        fprintf(g_out, "   type \"%.32s\", serial \"%.32s\", software \"%.32s\", %u video inputs\n", info.TypeName,
                info.SerialNum, info.SoftwareVersion, (unsigned)info.VideoInChannels);
    }
}

/* The network settings: the DNS servers read, changed (id 102) and read back. */
static void NetworkSettings(uint32_t loginHandle)
{
    KestrionCfgDns dns;
    unsigned char block[sizeof(KestrionCfgInfoBlockV2) + sizeof(KestrionCfgDns)];
    KestrionCfgInfoBlockV2* head = (KestrionCfgInfoBlockV2*)block;
    fprintf(g_out, "network settings\n");
    if (Step("  Kestrion_GetConfigV2 (101, DNS servers)", ReadDns(loginHandle, &dns), 0) == 0)
        fprintf(g_out, "   valid %u, primary \"%s\", secondary \"%s\"\n", (unsigned)dns.valid, dns.primary, dns.secondary);
    memset(&dns, 0, sizeof dns);
    dns.valid = 1; /* a write sends the block only when its valid word is 1 */
    snprintf(dns.primary, sizeof dns.primary, "%s", "192.168.1.53");
    snprintf(dns.secondary, sizeof dns.secondary, "%s", "9.9.9.9");
    memset(block, 0, sizeof block);
    head->mainCommand = 102;
    head->assistCommand = 0x20;
    head->configLen = sizeof(KestrionCfgDns);
    memcpy(block + sizeof(KestrionCfgInfoBlockV2), &dns, sizeof dns);
    Step("  Kestrion_SetConfigV2 (102, DNS servers 192.168.1.53 and 9.9.9.9)", Kestrion_SetConfigV2(loginHandle, head), 0);
    if (Step("  Kestrion_GetConfigV2 (101, DNS servers again)", ReadDns(loginHandle, &dns), 0) == 0)
        fprintf(g_out, "   valid %u, primary \"%s\", secondary \"%s\"\n", (unsigned)dns.valid, dns.primary, dns.secondary);
}

/* Reads (id 105) or writes (id 106) the picture configuration of 32 channels. */
static uint32_t PictureCall(uint32_t loginHandle, uint32_t id, KestrionCfgPicture* picture)
{
    const size_t size = sizeof(KestrionCfgInfoBlockV2) + sizeof(KestrionCfgPicture);
    unsigned char* block = (unsigned char*)calloc(1, size);
    KestrionCfgInfoBlockV2* head = (KestrionCfgInfoBlockV2*)block;
    uint32_t result;
    if (block == NULL)
        return 1;
    head->mainCommand = id;
    head->assistCommand = 0xFFFFFFFFu; /* the whole record */
    head->configLen = sizeof(KestrionCfgPicture);
    if (id == 106)
        memcpy(block + sizeof(KestrionCfgInfoBlockV2), picture, sizeof *picture);
    result = id == 106 ? Kestrion_SetConfigV2(loginHandle, head) : Kestrion_GetConfigV2(loginHandle, head);
    if (id == 105)
        memcpy(picture, block + sizeof(KestrionCfgInfoBlockV2), sizeof *picture);
    free(block);
    return result;
}

/* The picture settings: read, channel 0's time moved on the picture, written and read back. */
static void PictureSettings(uint32_t loginHandle)
{
    KestrionCfgPicture* picture = (KestrionCfgPicture*)calloc(1, sizeof(KestrionCfgPicture));
    int32_t x, y;
    unsigned grid = 0, index;
    if (picture == NULL) {
        ++g_failures;
        return;
    }
    fprintf(g_out, "picture settings of 32 channels (%u bytes)\n", (unsigned)sizeof(KestrionCfgPicture));
    if (Step("  Kestrion_GetConfigV2 (105, picture)", PictureCall(loginHandle, 105, picture), 0) == 0) {
        for (index = 0; index < sizeof picture->Motion[0].Grid; ++index)
            grid += picture->Motion[0].Grid[index] != 0;
        fprintf(g_out, "   valid %u; channel 0: OSD shown %d, time at (%d, %d), %u motion cells watched\n",
                (unsigned)picture->Valid, (int)picture->OSD[0].ShowOsd, (int)picture->OSD[0].TimeTopLeftX,
                (int)picture->OSD[0].TimeTopLeftY, grid);
    }
    /* The time of channel 0 moves; every other setting goes back as it was read. */
    x = picture->OSD[0].TimeTopLeftX + 16;
    y = picture->OSD[0].TimeTopLeftY + 8;
    picture->OSD[0].TimeTopLeftX = x;
    picture->OSD[0].TimeTopLeftY = y;
    fprintf(g_out, "   channel 0's time moved to (%d, %d)\n", (int)x, (int)y);
    Step("  Kestrion_SetConfigV2 (106, picture)", PictureCall(loginHandle, 106, picture), 0);
    memset(picture, 0, sizeof *picture);
    if (Step("  Kestrion_GetConfigV2 (105, picture again)", PictureCall(loginHandle, 105, picture), 0) == 0) {
        fprintf(g_out, "   valid %u; channel 0: time at (%d, %d)\n", (unsigned)picture->Valid,
                (int)picture->OSD[0].TimeTopLeftX, (int)picture->OSD[0].TimeTopLeftY);
        if (picture->Valid != 1 || picture->OSD[0].TimeTopLeftX != x || picture->OSD[0].TimeTopLeftY != y) {
            fprintf(g_out, "   the device did not keep the new position\n");
            ++g_failures;
        }
    }
    free(picture);
}

/* One request the library passes through as it is; the demo's device echoes it. */
static void TransparentRequest(uint32_t loginHandle)
{
    static const char request[] = "<Status what=\"disk\" />";
    char* response = NULL;
    uint32_t length = 0;
    printf("transparent data\n");
    if (Step("  Kestrion_TransparentDataV2", Kestrion_TransparentDataV2(loginHandle, request, (int32_t)strlen(request),
                                                                       &response, &length), 0) == 0) {
        fprintf(g_out, "   sent %u bytes, the device answered %u: %.*s\n", (unsigned)strlen(request),
                (unsigned)length, (int)length, response);
        Step("  Kestrion_ReleaseTransparentDataV2Buffer", Kestrion_ReleaseTransparentDataV2Buffer(response), 0);
    }
    Step("  Kestrion_TransparentChannelConnect (not supported)", Kestrion_TransparentChannelConnect(loginHandle, 0, 0),
         31);
}

static volatile uint32_t g_registrations = 0;
static KestrionDeviceRegisterInfo g_registered;

static void OnDeviceRegister(const KestrionDeviceRegisterInfo* info)
{
    if (g_registrations == 0)
        memcpy(&g_registered, info, sizeof g_registered);
    ++g_registrations;
}

/* Listens on the first free port from 17000 on and waits for one device to register. */
static void Registration(void)
{
    const char* file = getenv("KESTRION_DEMO_REGISTER_FILE");
    uint32_t port = 17000;
    unsigned waited = 0;
    printf("a device that registers itself\n");
    Step("  Kestrion_DeviceRegisterCB", Kestrion_DeviceRegisterCB(OnDeviceRegister), 0);
    while (port < 17100 && Kestrion_DeviceRegisterListenStart(0, port) != 0)
        ++port;
    if (Step("  Kestrion_DeviceRegisterListenStart", port < 17100 ? 0u : 1u, 0) != 0)
        return;
    fprintf(g_out, "   listening on port %u of every local address\n", (unsigned)port);
    fflush(g_out);
    if (file != NULL) {
        FILE* out = fopen(file, "w");
        if (out != NULL) {
            fprintf(out, "%u\n", (unsigned)port);
            fclose(out);
        }
    }
    while (g_registrations == 0 && waited < 5000) {
        SleepMs(50);
        waited += 50;
    }
    if (Step("  a device registered", g_registrations != 0 ? 0u : 1u, 0) == 0)
        fprintf(g_out, "   device %u from %s (it says it is at another address), MAC %s, version %s, command port %u\n",
                (unsigned)g_registered.DeviceID, g_registered.DeviceIP, g_registered.DeviceMAC,
                g_registered.DeviceVersion, (unsigned)g_registered.DeviceCmdPort);
    Step("  Kestrion_DeviceRegisterListenStop", Kestrion_DeviceRegisterListenStop(), 0);
}

static const char* VersionName(uint32_t version)
{
    switch (version) {
    case KESTRION_SDK_VERSION_BINARY:
        return "binary probe";
    case KESTRION_SDK_VERSION_COMMAND:
        return "command protocol";
    default:
        return "not determined";
    }
}

/* ---- events ---- */

static volatile uint32_t g_plainEvents = 0;
static volatile uint32_t g_extendedEvents = 0;
static volatile uint32_t g_lostPlayback = 0xFFFFFFFFu;

static void OnEvent(uint32_t loginHandle, uint32_t type, uint32_t param1, uint32_t param2, uint32_t param3,
                    uint32_t userData)
{
    if (type == 0x40u) {
        printf("   event 0x40 (a playback lost its media connection): login %u, playback handle %u, word %u\n",
               (unsigned)loginHandle, (unsigned)param2, (unsigned)param3);
        g_lostPlayback = param2;
    } else {
        printf("   plain event: login %u, type %u, params %u %u %u, user %u\n", (unsigned)loginHandle,
               (unsigned)type, (unsigned)param1, (unsigned)param2, (unsigned)param3, (unsigned)userData);
        ++g_plainEvents;
    }
    fflush(stdout);
}

static void OnEventEx(uint32_t loginHandle, uint32_t type, uint32_t additional, uint32_t param1, uint32_t param2,
                      uint32_t param3, const KestrionEventData* payload, uint32_t userData)
{
    uint32_t sum = 0, index;
    for (index = 0; index < payload->length; ++index)
        sum += payload->data[index];
    printf("   extended event: login %u, type 0x%x, additional %u, params %u %u %u, %u payload bytes (sum %u), user %u\n",
           (unsigned)loginHandle, (unsigned)type, (unsigned)additional, (unsigned)param1, (unsigned)param2,
           (unsigned)param3, (unsigned)payload->length, (unsigned)sum, (unsigned)userData);
    fflush(stdout);
    ++g_extendedEvents;
}

/* Bits 0 and 6 as plain events, bit 4 over the extended channel; waits for the device's
 * two events. */
static void Events(uint32_t loginHandle)
{
    unsigned waited;
    Step("Kestrion_SubscribeEvent (bits 0 and 6)", Kestrion_SubscribeEvent(loginHandle, 0x41, OnEvent, 1), 0);
    Step("Kestrion_SubscribeEventEx (bit 4)", Kestrion_SubscribeEventEx(loginHandle, 0x10, OnEventEx, 2), 0);
    for (waited = 0; waited < 3000 && (g_plainEvents == 0 || g_extendedEvents == 0); waited += 50)
        SleepMs(50);
    if (g_plainEvents == 0 || g_extendedEvents == 0) {
        printf("   the device's events did not arrive\n");
        ++g_failures;
    }
}

/* A second playback, whose media connection the device closes: event 0x40. */
static void PlaybackLoss(uint32_t loginHandle)
{
    KestrionHistoryStreamPara para;
    uint32_t stream = 0xFFFFFFFFu;
    unsigned waited;
    memset(&para, 0, sizeof para);
    para.diskGroup = 1;
    para.channel = 2;
    para.beginTime.year = 2019;
    para.beginTime.month = 3;
    para.beginTime.day = 5;
    para.beginTime.hour = 12;
    para.endTime = para.beginTime;
    para.streamType = 1;
    para.transportType = 1;
    para.streamMediaType = 1;
    if (Step("Kestrion_HistoryStreamCreate (channel 2)", Kestrion_HistoryStreamCreate(&stream, loginHandle, &para, 5),
             0) != 0)
        return;
    for (waited = 0; waited < 3000 && g_lostPlayback == 0xFFFFFFFFu; waited += 50)
        SleepMs(50);
    if (g_lostPlayback != stream) {
        printf("   no event 0x40 for playback %u\n", (unsigned)stream);
        ++g_failures;
    }
    Step("Kestrion_HistoryStreamDestroy", Kestrion_HistoryStreamDestroy(stream), 0);
}

/* ---- file transfers ---- */

#define DEMO_TRANSFER_SIZE (5u * 1024u * 1024u)

static volatile uint32_t g_downloadBytes = 0;
static volatile int g_downloadEnd = 0; /* 1 the end of the file, -1 a failure */
static volatile uint32_t g_uploadBlocks = 0;
static volatile uint32_t g_uploadSent = 0;

static void OnDownload(uint32_t downloadHandle, const uint8_t* data, uint32_t length, void* userData)
{
    (void)downloadHandle;
    (void)userData;
    if (data != NULL)
        g_downloadBytes += length;
    else
        g_downloadEnd = length == 0 ? 1 : -1;
}

static void OnUpload(uint32_t uploadHandle, tagFileUploadProgress progress, void* userData)
{
    (void)uploadHandle;
    (void)userData;
    if (progress.status == 0) {
        ++g_uploadBlocks;
        g_uploadSent = progress.bytesSent;
    }
}

/* Downloads the device's 5 MB file and uploads one of 5 MB into the directory the script
 * names (KESTRION_DEMO_DIR); the script compares both with the device's SHA-256. */
static void Transfers(uint32_t loginHandle)
{
    const char* dir = getenv("KESTRION_DEMO_DIR");
    tagFileTransferInfo info;
    uint32_t handle = 0xFFFFFFFFu;
    unsigned waited;
    FILE* file;
    uint32_t index;
    if (dir == NULL || strlen(dir) > 200) {
        fprintf(g_out, "file transfers: skipped (KESTRION_DEMO_DIR names no directory)\n");
        return;
    }
    memset(&info, 0, sizeof info);
    info.fileType = 1;
    snprintf(info.remoteName, sizeof info.remoteName, "%s", "record/demo.bin");
    snprintf(info.localPath, sizeof info.localPath, "%s/download.bin", dir);
    if (Step("Kestrion_FileDownloadConnect", Kestrion_FileDownloadConnect(&handle, loginHandle, &info), 0) == 0) {
        Step("Kestrion_FileDownloadCB", Kestrion_FileDownloadCB(handle, OnDownload, NULL), 0);
        Step("Kestrion_FileDownloadControl (start)", Kestrion_FileDownloadControl(handle, 1), 0);
        for (waited = 0; g_downloadEnd == 0 && waited < 200; ++waited)
            SleepMs(50);
        fprintf(g_out, "   %u bytes into %s, %s\n", (unsigned)g_downloadBytes, info.localPath,
                g_downloadEnd == 1 ? "then the end of the file" : "and no end");
        if (g_downloadEnd != 1 || g_downloadBytes != DEMO_TRANSFER_SIZE)
            ++g_failures;
        Step("Kestrion_FileDownloadDisconnect", Kestrion_FileDownloadDisconnect(handle), 0);
    }

    snprintf(info.localPath, sizeof info.localPath, "%s/upload.bin", dir);
    info.fileType = 3;
    snprintf(info.remoteName, sizeof info.remoteName, "%s", "upgrade/demo.bin");
    file = fopen(info.localPath, "wb");
    if (file == NULL) {
        fprintf(g_out, "   cannot write %s\n", info.localPath);
        ++g_failures;
        return;
    }
    for (index = 0; index < DEMO_TRANSFER_SIZE; ++index)
        fputc((int)((index * 7u + (index >> 12)) & 0xFFu), file);
    fclose(file);
    if (Step("Kestrion_FileUploadConnect", Kestrion_FileUploadConnect(&handle, loginHandle, &info), 0) == 0) {
        Step("Kestrion_FileUploadCB", Kestrion_FileUploadCB(handle, OnUpload, NULL), 0);
        Step("Kestrion_FileUploadControl (start)", Kestrion_FileUploadControl(handle, 1), 0);
        for (waited = 0; g_uploadSent < DEMO_TRANSFER_SIZE && waited < 200; ++waited)
            SleepMs(50);
        SleepMs(200); /* the device's next request draws the end */
        fprintf(g_out, "   %u blocks, %u bytes sent from %s\n", (unsigned)g_uploadBlocks, (unsigned)g_uploadSent,
                info.localPath);
        if (g_uploadSent != DEMO_TRANSFER_SIZE)
            ++g_failures;
        Step("Kestrion_FileUploadDisconnect", Kestrion_FileUploadDisconnect(handle), 0);
    }
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PORT [USER [PASSWORD [SECONDS]]]\n", argv[0]);
        return 2;
    }
    const unsigned long port = strtoul(argv[1], NULL, 10);
    const char* user = argc > 2 ? argv[2] : "admin";
    const char* password = argc > 3 ? argv[3] : "admin";
    unsigned seconds = argc > 4 ? (unsigned)strtoul(argv[4], NULL, 10) : 3u;
    if (port == 0 || port > 65535) {
        fprintf(stderr, "client_demo: bad port %s\n", argv[1]);
        return 2;
    }
    if (seconds == 0 || seconds > 60)
        seconds = 3;

    /* KESTRION_DEMO_TRACE=FILE sends the library's own trace lines there. */
    g_out = DemoOutput();
    fprintf(g_out, "device: %s:%lu, user \"%s\"\n", g_address, port, user);
    Step("Kestrion_Start", Kestrion_Start(), 0);

    /* The library's time-outs. */
    {
        static const char* const names[] = {"", "connect", "command reply", "media", "discovery"};
        uint32_t index;
        for (index = KESTRION_ATTRIBUTE_CONNECT_TIMEOUT; index <= KESTRION_ATTRIBUTE_DISCOVERY_TIMEOUT; ++index) {
            uint32_t value = 0;
            char what[64];
            snprintf(what, sizeof what, "Kestrion_GetAttribute %u (%s)", (unsigned)index, names[index]);
            if (Step(what, Kestrion_GetAttribute(index, &value), 0) == 0)
                fprintf(g_out, "   %u ms\n", (unsigned)value);
        }
    }

    /* A look at the device before logging in. */
    Step("Kestrion_DeviceIsOnline", Kestrion_DeviceIsOnline(g_address, (uint32_t)port, 1000), 0);
    {
        uint32_t version = 0;
        if (Step("Kestrion_GetSDKVersion (500 ms per probe)",
                 Kestrion_GetSDKVersion(g_address, (uint32_t)port, 500, &version), 0) == 0)
            fprintf(g_out, "   protocol version %u (%s)\n", (unsigned)version, VersionName(version));
    }
    Step("Kestrion_DeleteUserForceCB", Kestrion_DeleteUserForceCB(OnDeleteUserForce, 7), 0);
    {
        uint8_t header[32];
        uint32_t length = sizeof header;
        uint32_t index;
        if (Step("Kestrion_GetFileHeader", Kestrion_GetFileHeader(0, header, &length), 0) == 0) {
            fprintf(g_out, "   %u bytes:", (unsigned)length);
            for (index = 0; index < length; ++index)
                fprintf(g_out, " %02X", (unsigned)header[index]);
            fprintf(g_out, "\n");
        }
    }

    /* The ports the device's web page states (KESTRION_DEMO_HTTP=HOST:PORT of its web server). */
    if (getenv("KESTRION_DEMO_HTTP") != NULL) {
        tagHttpDeviceConfig web;
        memset(&web, 0, sizeof web);
        if (Step("Kestrion_GetDeviceConfigFromHttp (/Config.html)",
                 Kestrion_GetDeviceConfigFromHttp(getenv("KESTRION_DEMO_HTTP"), &web), 0) == 0)
            fprintf(g_out, "   command port %u, mobile port %u\n", (unsigned)web.CommandPort, (unsigned)web.MobilePort);
    }

    /* The login. */
    {
        KestrionLoginInfo info;
        uint32_t handle = 0xFFFFFFFFu;
        memset(&info, 0, sizeof info);
        snprintf(info.address, sizeof info.address, "%s", g_address);
        info.port = (uint32_t)port;
        snprintf(info.user, sizeof info.user, "%s", user);
        snprintf(info.password, sizeof info.password, "%s", password);
        if (Step("Kestrion_UserLogin", Kestrion_UserLogin(&handle, &info), 0) == 0) {
            unsigned tick;
            fprintf(g_out, "   login handle %u\n", (unsigned)handle);
            /* The device sends its heartbeat notices on the command connection and the
             * library answers them; meanwhile the device stays reachable. */
            fprintf(g_out, "keeping the login for %u s\n", seconds);
            for (tick = 1; tick <= seconds * 2u; ++tick) {
                SleepMs(500);
                if (tick % 2u == 0u) {
                    char what[64];
                    snprintf(what, sizeof what, "  %u s: Kestrion_DeviceIsOnline", tick / 2u);
                    Step(what, Kestrion_DeviceIsOnline(g_address, (uint32_t)port, 1000), 0);
                }
            }
            DeviceIdentity(handle);
            LiveStream(handle);
            Events(handle);
            Playback(handle);
            PlaybackLoss(handle);
            TalkBack(handle);
            RemoteCommands(handle);
            RecordingSearch(handle);
            NetworkSettings(handle);
            PictureSettings(handle);
            Transfers(handle);
            TransparentRequest(handle);
            Step("Kestrion_UserLogout", Kestrion_UserLogout(handle), 0);
        }
    }

    Registration();
    Step("Kestrion_DeviceForceReconnect (does nothing)", Kestrion_DeviceForceReconnect(0), 0);
    Step("Kestrion_Stop", Kestrion_Stop(), 0);
    fprintf(g_out, "%s\n", g_failures == 0 ? "every step succeeded" : "some steps failed");
    return g_failures == 0 ? 0 : 1;
}
