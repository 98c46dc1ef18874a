/*
 * first_host: a first host program of the library, through the public C header only. It
 * starts the library, logs in to a device, reads its identity, watches a live stream for
 * three seconds, searches one day's recordings, downloads a file, reads, changes and reads
 * back the DNS servers, waits for one event of the device, logs out and stops.
 *
 *   first_host PORT USER PASSWORD [SECONDS]
 *
 * The device is expected on 127.0.0.1:PORT; SECONDS (default 20) is how long it waits for
 * the event. The download goes to first_host.bin and the library's own trace lines to
 * first_host.trace, both in the current directory. Exit status 0 when every step succeeded.
 */
#define _POSIX_C_SOURCE 200809L /* nanosleep, fdopen */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "kestrion.h"

static FILE* out = NULL; /* this program's lines; the library's trace lines go to standard output */
static int failures = 0;

static void SleepMs(unsigned milliseconds)
{
    struct timespec pause;
    pause.tv_sec = milliseconds / 1000u;
    pause.tv_nsec = (long)(milliseconds % 1000u) * 1000000L;
    nanosleep(&pause, NULL);
}

/* Prints a step and its result code; counts it as a failure unless it is 0. */
static uint32_t Step(const char* what, uint32_t result)
{
    fprintf(out, "%-40s -> %u%s\n", what, (unsigned)result, result == 0 ? "" : "  (failed)");
    if (result != 0)
        ++failures;
    return result;
}

/* The library writes its trace lines to descriptor 1: they go to first_host.trace, and this
 * program writes through a copy of the terminal's descriptor. */
static void KeepTraceApart(void)
{
    int trace = open("first_host.trace", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    int copy = dup(STDOUT_FILENO);
    out = stdout;
    if (trace < 0 || copy < 0 || (out = fdopen(copy, "w")) == NULL || dup2(trace, STDOUT_FILENO) < 0) {
        out = stdout;
        fprintf(stderr, "first_host: the library's trace lines stay on standard output\n");
    }
    if (trace >= 0)
        close(trace);
    setvbuf(out, NULL, _IOLBF, 0);
}

/* Reads or writes one part of the configuration: the block's head (ids and the size of the
 * data area), then the data area. */
static uint32_t Config(uint32_t login, uint32_t id, uint32_t selector, void* data, uint32_t size, int write)
{
    unsigned char block[sizeof(KestrionCfgInfoBlockV2) + 512];
    KestrionCfgInfoBlockV2* head = (KestrionCfgInfoBlockV2*)block;
    uint32_t result;
    if (size > 512)
        return 4;
    memset(block, 0, sizeof block);
    head->mainCommand = id;
    head->assistCommand = selector;
    head->configLen = size;
    memcpy(block + sizeof(KestrionCfgInfoBlockV2), data, size);
    result = write ? Kestrion_SetConfigV2(login, head) : Kestrion_GetConfigV2(login, head);
    if (!write)
        memcpy(data, block + sizeof(KestrionCfgInfoBlockV2), size);
    return result;
}

static void Identity(uint32_t login)
{
    KestrionCfgDeviceInfo info;
    memset(&info, 0, sizeof info);
    if (Step("identity (read 123)", Config(login, 123, 0xFFFFFFFFu, &info, sizeof info, 0)) == 0)
        fprintf(out, "   %.32s, serial %.32s, software %.32s, %u video inputs\n", info.TypeName, info.SerialNum,
                info.SoftwareVersion, (unsigned)info.VideoInChannels);
}

static volatile uint32_t frames = 0;
static volatile uint32_t frameBytes = 0;

static uint32_t OnFrame(uint32_t stream, KestrionRealFrameInfo* frame, uint32_t userData)
{
    (void)stream;
    (void)userData;
    ++frames;
    frameBytes += frame->length;
    return 0;
}

static void LiveStream(uint32_t login)
{
    KestrionRealStreamPara para;
    uint32_t stream = 0;
    memset(&para, 0, sizeof para);
    para.channel = 1;
    para.mode = 1; /* media over TCP */
    para.type = 1; /* stream type 1 (the device defines the types 1..5) */
    if (Step("live stream of channel 1", Kestrion_RealStreamConnect(&stream, login, &para)) != 0)
        return;
    Step("  its frame callback", Kestrion_StreamMediaCB(stream, OnFrame, 0));
    if (Step("  start", Kestrion_StreamMediaControl(stream, 1)) == 0) {
        SleepMs(3000);
        fprintf(out, "   %u frames, %u bytes in 3 s\n", (unsigned)frames, (unsigned)frameBytes);
        if (frames == 0)
            ++failures;
    }
    Step("  disconnect", Kestrion_RealStreamDisconnect(stream));
}

/* The recordings of channel 1 on 5 January 2026; time texts are YYYYMMDDhhmmss. */
static void Search(uint32_t login)
{
    KestrionHistoryQueryCondition condition;
    KestrionHistoryQueryRecord record, first;
    uint32_t query = 0, result, count = 0;
    memset(&condition, 0, sizeof condition);
    memset(&record, 0, sizeof record);
    memset(&first, 0, sizeof first);
    condition.channel = 1;
    condition.recordType = 1;
    strcpy(condition.startTime, "20260105000000");
    strcpy(condition.stopTime, "20260105235959");
    if (Step("search 20260105000000..20260105235959",
             Kestrion_HistoryStreamQueryConnect(&query, login, &condition)) != 0)
        return;
    while ((result = Kestrion_HistoryStreamQueryNext(query, &record)) == 0)
        if (count++ == 0)
            first = record;
    /* Past the last record Next gives the device's end code (5 on these devices). */
    fprintf(out, "   %u recordings, then end code %u\n", (unsigned)count, (unsigned)result);
    if (count > 0) {
        fprintf(out, "   first: type %u, %s..%s, %u bytes\n", (unsigned)first.recordType, first.startTime,
                first.stopTime, (unsigned)first.dataSize);
        fprintf(out, "   last:  type %u, %s..%s, %u bytes\n", (unsigned)record.recordType, record.startTime,
                record.stopTime, (unsigned)record.dataSize);
    } else {
        ++failures;
    }
    Step("  close the search", Kestrion_HistoryStreamQueryDisconnect(query));
}

static volatile uint32_t downloaded = 0;
static volatile int downloadEnd = 0; /* 1 the end of the file, -1 a failure */

static void OnDownload(uint32_t download, const uint8_t* data, uint32_t length, void* userData)
{
    (void)download;
    (void)userData;
    if (data != NULL)
        downloaded += length;
    else
        downloadEnd = length == 0 ? 1 : -1;
}

static void Download(uint32_t login)
{
    tagFileTransferInfo info;
    uint32_t download = 0;
    unsigned waited;
    memset(&info, 0, sizeof info);
    info.fileType = 1;
    strcpy(info.remoteName, "record/ch01_20260105.dat");
    strcpy(info.localPath, "first_host.bin");
    if (Step("download record/ch01_20260105.dat", Kestrion_FileDownloadConnect(&download, login, &info)) != 0)
        return;
    Step("  its callback", Kestrion_FileDownloadCB(download, OnDownload, NULL));
    if (Step("  start", Kestrion_FileDownloadControl(download, 1)) == 0) {
        for (waited = 0; downloadEnd == 0 && waited < 300; ++waited)
            SleepMs(100);
        fprintf(out, "   %u bytes into first_host.bin, %s\n", (unsigned)downloaded,
                downloadEnd == 1 ? "then the end of the file" : "and no end");
        if (downloadEnd != 1)
            ++failures;
    }
    Step("  release", Kestrion_FileDownloadDisconnect(download));
}

/* The wired interface's DNS servers: read 101, write 102, selector 0x20. A write sends the
 * block only when its valid word is 1. */
static void Setting(uint32_t login)
{
    KestrionCfgDns dns;
    memset(&dns, 0, sizeof dns);
    if (Step("DNS servers (read 101)", Config(login, 101, 0x20, &dns, sizeof dns, 0)) == 0)
        fprintf(out, "   %s and %s\n", dns.primary, dns.secondary);
    dns.valid = 1;
    strcpy(dns.primary, "192.168.1.53");
    Step("DNS servers (write 102)", Config(login, 102, 0x20, &dns, sizeof dns, 1));
    memset(&dns, 0, sizeof dns);
    if (Step("DNS servers (read 101 again)", Config(login, 101, 0x20, &dns, sizeof dns, 0)) == 0)
        fprintf(out, "   %s and %s\n", dns.primary, dns.secondary);
    if (strcmp(dns.primary, "192.168.1.53") != 0)
        ++failures;
}

static volatile uint32_t events = 0;

static void OnEvent(uint32_t login, uint32_t type, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t userData)
{
    (void)userData;
    fprintf(out, "   event of login %u: type %u, parameters %u %u %u\n", (unsigned)login, (unsigned)type,
            (unsigned)p1, (unsigned)p2, (unsigned)p3);
    ++events;
}

static void Event(uint32_t login, unsigned seconds)
{
    unsigned waited;
    /* Bit 0: events of type 1. */
    if (Step("subscribe to events of type 1", Kestrion_SubscribeEvent(login, 0x1, OnEvent, 0)) != 0)
        return;
    fprintf(out, "   waiting up to %u s for the device's event\n", seconds);
    for (waited = 0; events == 0 && waited < seconds * 10u; ++waited)
        SleepMs(100);
    if (events == 0) {
        fprintf(out, "   no event came\n");
        ++failures;
    }
}

int main(int argc, char** argv)
{
    KestrionLoginInfo info;
    uint32_t login = 0;
    unsigned long port;
    unsigned seconds = 20;
    if (argc < 4 || argc > 5 || (port = strtoul(argv[1], NULL, 10)) == 0 || port > 65535) {
        fprintf(stderr, "usage: %s PORT USER PASSWORD [SECONDS]\n", argv[0]);
        return 2;
    }
    if (argc == 5)
        seconds = (unsigned)strtoul(argv[4], NULL, 10);
    KeepTraceApart();
    if (Step("start the library", Kestrion_Start()) != 0)
        return 1;
    memset(&info, 0, sizeof info);
    strcpy(info.address, "127.0.0.1");
    info.port = (uint32_t)port;
    snprintf(info.user, sizeof info.user, "%s", argv[2]);
    snprintf(info.password, sizeof info.password, "%s", argv[3]);
    if (Step("log in", Kestrion_UserLogin(&login, &info)) == 0) {
        Identity(login);
        LiveStream(login);
        Search(login);
        Download(login);
        Setting(login);
        Event(login, seconds);
        Step("log out", Kestrion_UserLogout(login));
    }
    Step("stop the library", Kestrion_Stop());
    fprintf(out, "== first host finished: %d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
