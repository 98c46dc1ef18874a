/*
 * kestrion.h - C interface of the Kestrion device client library.
 *
 * Conventions
 *  - Every function returns an unsigned 32-bit result code, 0 on success. The codes are
 *    per function: the comment of each function lists the codes it gives and what they
 *    mean there, and that comment is what holds. The same condition may carry different
 *    codes in different functions: an offline client is 12 for a configuration write and
 *    15 for a read; a login handle without a login is 3 for some functions and 18 for
 *    others; a buffer too small is 5 or 4; a missing callback is 3 or 4. And a device's
 *    own code may have the value of one below: the recording search's Next gives the
 *    device's end of the list, commonly 5, which there does not mean a small buffer.
 *    The codes the library itself gives, with their usual meaning (named below as
 *    KESTRION_RESULT_..., the same values):
 *       0 success
 *       1 failure of the called component, or a local failure
 *       2 library not started
 *       3 invalid handle
 *       4 invalid argument
 *       5 the caller's buffer is too small
 *       6 stream slot not found
 *       7 a socket or session could not be created
 *       8 no free slot or handle
 *       9 busy, or no answer in time
 *      10 the device's version of the function is higher than the library's
 *      11 the device's version of the function is lower than the library's
 *      12 the client is offline (configuration writes)
 *      13 already started
 *      14 connection failed or timed out
 *      15 the client is offline (configuration reads, transparent data)
 *      17 the device refused a live stream or a media channel
 *      18 the login handle names no client
 *      19 request not sent, or no reply in time
 *      20 the device refused a remote command, a search or a transfer
 *      29 URL could not be read
 *      30 the device answered with its error header (the awaited request failed)
 *      31 not supported
 *      32 the device's configuration reply carried no result of its own
 *    A login also passes the device's refusals 21..28 (see Kestrion_UserLogin); any
 *    other value is the device's own code.
 *  - Time texts (the searches' conditions and records, the data sizes, the data-exist
 *    check) are the device's text, passed on unchanged: at most 14 characters and the
 *    terminator (a longer one is refused, with the code the function's comment gives).
 *    The library gives them no form of its own; the form the emulated device reads and
 *    writes, and the examples use, is YYYYMMDDhhmmss: "20190305000000" .. "20190305235959"
 *    is the whole of 5 March 2019. A text in another form (say "2024-01-15") is sent all
 *    the same, and a device then finds nothing. Playback times are numbers
 *    (KestrionHistoryTime), not texts.
 *  - Numbers the device gives meaning to (record types, file types, stream types,
 *    device operations, channels) are passed on unchanged; the comments beside their
 *    fields give the values the library checks or uses itself.
 *  - Large blocks: KestrionCfgInfoBlock is 0x80018 bytes and the buffer of
 *    Kestrion_TransparentData 0x80000; some configuration forms are large as well
 *    (KestrionCfgPicture, the picture settings of 32 channels). Allocate them (malloc)
 *    or make them static, never on a thread's stack.
 *  - Buffers are always the caller's: the library writes into them up to the size the
 *    caller gives and never keeps a pointer to them after the call returns.
 *  - Callbacks run on the library's own threads (one receive thread per connection,
 *    timer threads for notices); they must return promptly.
 *  - Strings are 8-bit multibyte, zero-terminated.
 *  - Structures keep fixed-width fields; their sizes are checked at compile time.
 */
#ifndef KESTRION_H
#define KESTRION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KESTRION_API __attribute__((visibility("default")))
#else
#define KESTRION_API
#endif

/*
 * Compile-time checks of the structures' layouts. The keyword where the language has it
 * (C11, C++11 and later); before that a typedef of an array whose size turns negative when
 * the check fails, so the header compiles in C89/C99 and C++98 as well.
 */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define KESTRION_STATIC_ASSERT(condition, message) static_assert(condition, message)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KESTRION_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#else
#define KESTRION_STATIC_ASSERT_JOIN2(a, b) a##b
#define KESTRION_STATIC_ASSERT_JOIN(a, b) KESTRION_STATIC_ASSERT_JOIN2(a, b)
/* A counter where the compiler has one, so that checks on the same line of two headers differ. */
#if defined(__COUNTER__)
#define KESTRION_STATIC_ASSERT(condition, message) \
    typedef char KESTRION_STATIC_ASSERT_JOIN(kestrion_static_assert_, __COUNTER__)[(condition) ? 1 : -1]
#else
#define KESTRION_STATIC_ASSERT(condition, message) \
    typedef char KESTRION_STATIC_ASSERT_JOIN(kestrion_static_assert_, __LINE__)[(condition) ? 1 : -1]
#endif
#endif

/* The library's own result codes (see the conventions above: each function's comment is
 * what holds for it). */
#define KESTRION_RESULT_OK                     0u
#define KESTRION_RESULT_FAILED                 1u
#define KESTRION_RESULT_NOT_STARTED            2u
#define KESTRION_RESULT_BAD_HANDLE             3u
#define KESTRION_RESULT_BAD_ARGUMENT           4u
#define KESTRION_RESULT_BUFFER_TOO_SMALL       5u
#define KESTRION_RESULT_NO_STREAM_SLOT         6u
#define KESTRION_RESULT_NO_SOCKET              7u
#define KESTRION_RESULT_NO_FREE_SLOT           8u
#define KESTRION_RESULT_BUSY_OR_TIMED_OUT      9u
#define KESTRION_RESULT_DEVICE_VERSION_HIGHER 10u
#define KESTRION_RESULT_DEVICE_VERSION_LOWER  11u
#define KESTRION_RESULT_OFFLINE_WRITE         12u
#define KESTRION_RESULT_ALREADY_STARTED       13u
#define KESTRION_RESULT_CONNECT_FAILED        14u
#define KESTRION_RESULT_OFFLINE_READ          15u
#define KESTRION_RESULT_STREAM_REFUSED        17u
#define KESTRION_RESULT_NO_CLIENT             18u
#define KESTRION_RESULT_NO_REPLY              19u
#define KESTRION_RESULT_DEVICE_REFUSED        20u
#define KESTRION_RESULT_URL_UNREADABLE        29u
#define KESTRION_RESULT_DEVICE_ERROR          30u
#define KESTRION_RESULT_NOT_SUPPORTED         31u
#define KESTRION_RESULT_NO_DEVICE_RESULT      32u

/* ---- library start and stop ------------------------------------------------------ */

/*
 * Starts the library's services (timers, the destroyer and reconnect threads, the
 * heartbeat watch, the diagnostic console on 127.0.0.1) and fills the table of device
 * functions with the library's versions. Returns 0, 13 when already started, or 1 when a
 * service could not start (the services already started are stopped again, so a later
 * call may succeed).
 *
 * The diagnostic console answers, and mirrors the library's log lines to, a loopback
 * UDP socket of the user the process runs as, and no one else: every UDP socket bound to
 * the sender's port (IPv4 and IPv6, wildcards included) must be that user's when the
 * datagram is read, a datagram that waited in the queue for more than one second is
 * dropped unread, and while lines are mirrored the peer's socket is looked up again at
 * least every 100 ms. What remains, since UDP carries no sender credentials: another
 * user's datagram still passes when a socket of the library's user takes its port within
 * that second, before it is read; and for up to 100 ms after the peer's socket closes,
 * mirrored lines still go to its port, to whoever binds it first.
 */
KESTRION_API uint32_t Kestrion_Start(void);

/*
 * Stops every service and logs every client out locally; call it before unloading the
 * library. Returns 0, 2 when the library is not started, or 1 when the stop failed or
 * was called from inside a callback of the library (which runs on a thread the stop
 * would have to wait for).
 */
KESTRION_API uint32_t Kestrion_Stop(void);

/* ---- library attributes (time-outs in milliseconds) ------------------------------- */

/*
 * They may be read and set at any time, before Kestrion_Start, while the library runs
 * and after Kestrion_Stop; starting and stopping never resets them. A new value
 * applies to the next connection or request, never to one under way.
 */
/* Attribute indexes and their defaults. */
#define KESTRION_ATTRIBUTE_CONNECT_TIMEOUT   1u /* TCP connect, default 10000 */
#define KESTRION_ATTRIBUTE_COMMAND_TIMEOUT   2u /* command reply, default 3000 */
#define KESTRION_ATTRIBUTE_MEDIA_TIMEOUT     3u /* media connection, default 30000 */
#define KESTRION_ATTRIBUTE_DISCOVERY_TIMEOUT 4u /* discovery reply, default 3000 */

/*
 * Reads attribute index (1 to 4) into *value.
 * Returns 0, or 4 for an index outside 1..4 or a null value (*value untouched).
 */
KESTRION_API uint32_t Kestrion_GetAttribute(uint32_t index, uint32_t* value);

/*
 * Sets attribute index (1 to 4); every value is accepted, 0 included.
 * Returns 0, or 4 for an index outside 1..4.
 */
KESTRION_API uint32_t Kestrion_SetAttribute(uint32_t index, uint32_t value);

/* ---- login and logout ---------------------------------------------------------------- */

/* What Kestrion_UserLogin needs to log in to one device. Every text is NUL-terminated
 * inside its field. */
typedef struct tagKestrionLoginInfo {
    char address[256];  /* the device's address, dotted decimal or a host name */
    uint32_t port;      /* the device's command port */
    char user[32];      /* user name */
    char password[32];  /* password; only its first 16 characters count */
} KestrionLoginInfo;

KESTRION_STATIC_ASSERT(sizeof(KestrionLoginInfo) == 324, "KestrionLoginInfo layout");

/*
 * Logs in to a device (up to 512 logins at once) and writes the login handle (0..511)
 * to *handle. The password never travels and is never logged; it is kept, for the
 * automatic re-login after a lost connection, only until the logout.
 * Returns 0; 2 not started; 4 a null argument, a text without its NUL, an empty address
 * or a port of 0 or above 65535; 1 no free login slot, a wrong answer of the device or a local failure;
 * 14 no connection; 9 no answer in time; 30 the device answered with an error; 21 user
 * name unknown, 22 wrong password, 23 address refused, 24 MAC refused, 25 too many
 * users, 26 and 27 device-side failures, 28 the device's login service is not running,
 * or any other code the device gives. *handle is written only on success.
 * A lost login is re-established by itself; the event callbacks then get code 2 (the
 * device fell silent) and code 4 (the login is back).
 */
KESTRION_API uint32_t Kestrion_UserLogin(uint32_t* handle, const KestrionLoginInfo* info);

/*
 * Logs out and frees the login handle. The local teardown always happens, so the
 * result is 0 even when the device did not answer the logout. Returns 0; 2 not
 * started; 4 handle 0xFFFFFFFF; 18 no login behind the handle; 1 when called from
 * inside a callback of the library (it would wait for the thread it runs on).
 */
KESTRION_API uint32_t Kestrion_UserLogout(uint32_t handle);

/* ---- device reachability and protocol version -------------------------------------- */

/*
 * Tests whether a TCP connection to address:port can be made within timeout ms (a
 * time-out below 100 ms is replaced by attribute 1, the connect time-out); the connection
 * is closed again at once and nothing is sent. No login is needed.
 * Returns 0 reachable, 1 no connection (or attribute 1 unreadable), 2 library not
 * started, 4 a null or empty address, or a port of 0 or above 65535.
 */
KESTRION_API uint32_t Kestrion_DeviceIsOnline(const char* address, uint32_t port, uint32_t timeout);

/* Values Kestrion_GetSDKVersion writes. */
#define KESTRION_SDK_VERSION_UNKNOWN 0u /* not determined */
#define KESTRION_SDK_VERSION_BINARY  1u /* the device answered the five-byte probe */
#define KESTRION_SDK_VERSION_COMMAND 2u /* the device answered the command protocol */

/*
 * Finds out which kind of protocol answer a device gives: first a five-byte binary probe,
 * then (on a second connection) a login-flag request of the command protocol. timeout in
 * ms applies to each connection and each answer; 0 means attribute 1, or 10000 when that
 * is 0. Works without Kestrion_Start. *version is set to 0 first, then to 1 or 2.
 * Returns 0; 4 for a null address or version, or a port above 65535 (*version
 * untouched); 14 (or another connect code) when the first connection fails; the command
 * connection's code when the second connection fails; 1 when the device answered neither.
 */
KESTRION_API uint32_t Kestrion_GetSDKVersion(const char* address, uint32_t port, uint32_t timeout,
                                             uint32_t* version);

/* Does nothing; returns 0 for any handle, also before Kestrion_Start. */
KESTRION_API uint32_t Kestrion_DeviceForceReconnect(uint32_t loginHandle);

/* ---- forced user deletion ---------------------------------------------------------- */

/*
 * Called when a device throws the user of a login out (for example because an
 * administrator deleted that user on the device), with the login handle and the word given
 * to Kestrion_DeleteUserForceCB. It runs on the receive thread of that login's command
 * connection: it must not log out or stop the library from there (such a call fails with
 * 1). The login keeps working until the device drops the connection; it is then not
 * re-established.
 */
typedef void (*KestrionDeleteUserForceCallback)(uint32_t loginHandle, uint32_t userData);

/*
 * Registers the callback (and its word) for every login; a later call replaces both.
 * Returns 0, 2 library not started, 4 a null callback (the one set before stays), 1 when
 * it could not be stored.
 */
KESTRION_API uint32_t Kestrion_DeleteUserForceCB(KestrionDeleteUserForceCallback callback, uint32_t userData);

/* ---- live streams and remote desktop ----------------------------------------------- */

/*
 * One frame as the live and remote-desktop callbacks get it, valid only during the call.
 * On this 64-bit platform the data pointer is native, so the record is 56 bytes.
 */
typedef struct tagKestrionRealFrameInfo {
    uint32_t channel;     /* offset 0: channel of the stream */
    uint32_t reserved;    /* offset 4: 0 */
    const uint8_t* data;  /* offset 8: the payload */
    uint32_t length;      /* offset 16: payload bytes */
    uint16_t time[8];     /* offset 20: the device's stream time */
    uint32_t frameType;   /* offset 36 */
    uint32_t flags[3];    /* offset 40 */
    uint32_t reserved2;   /* offset 52: 0 */
} KestrionRealFrameInfo;

/*
 * A frame callback: stream handle, frame, the word given when it was set; the library
 * ignores its result. It runs on the stream's media receive thread. From there (or from
 * any other library callback) a disconnect of the stream and a start or stop
 * (Kestrion_StreamMediaControl) of a live stream or a talk-back are handed to a library
 * thread and return 0 at once; the disconnect takes effect once the callback has
 * returned, the start or stop without waiting for it. A logout or
 * Kestrion_Stop from there fails with 1.
 */
typedef uint32_t (*KestrionRealFrameCallback)(uint32_t streamHandle, KestrionRealFrameInfo* frame,
                                              uint32_t userData);

/* Connect parameters of a live stream. */
typedef struct tagKestrionRealStreamPara {
    uint32_t channel;     /* the device's channel */
    uint32_t mode;        /* 1 media over TCP (2, RTP, is not supported) */
    uint32_t type;        /* stream type 1..5; which stream each is, the device defines */
    uint32_t reserved[3];
} KestrionRealStreamPara;

/* Connect parameters of the remote desktop. */
typedef struct tagKestrionRemoteDesktopPara {
    uint32_t channel;
    uint32_t reserved[3];
} KestrionRemoteDesktopPara;

/* One mouse action on the remote desktop; reserved is not sent. */
typedef struct tagKestrionRemoteDesktopMouse {
    uint32_t operateType;
    uint32_t action;
    uint32_t posX;
    uint32_t posY;
    uint32_t reserved;
} KestrionRemoteDesktopMouse;

KESTRION_STATIC_ASSERT(sizeof(KestrionRealFrameInfo) == 56, "KestrionRealFrameInfo layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionRealStreamPara) == 24, "KestrionRealStreamPara layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionRemoteDesktopPara) == 16, "KestrionRemoteDesktopPara layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionRemoteDesktopMouse) == 20, "KestrionRemoteDesktopMouse layout");

/*
 * Opens a live stream (up to 64 per login) and writes its handle to *streamHandle; the
 * stream is not started (Kestrion_StreamMediaControl). A lost or silent stream is
 * re-established by itself under the same handle and callbacks.
 * Returns 0; 2 not started; 3 login handle 0xFFFFFFFF or no login behind it; 4 a null
 * argument, mode not 1..2 or type not 1..5; 31 mode 2; 10 or 11 the device's live
 * stream version differs; 8 no free stream or handle; 17 the device refused the stream;
 * 9, 30 or 1 the request or the media connection failed. *streamHandle is written only
 * on success.
 */
KESTRION_API uint32_t Kestrion_RealStreamConnect(uint32_t* streamHandle, uint32_t loginHandle,
                                                 const KestrionRealStreamPara* para);
/* Closes a live stream. Returns 0 (also when its login is gone); 2; 3 not a live handle. */
KESTRION_API uint32_t Kestrion_RealStreamDisconnect(uint32_t streamHandle);
/*
 * Sets the frame callback (every frame) or the raw callback (the frames that carry raw
 * data) of a live stream; it takes effect with the next frame. Returns 0; 2; 3 handle
 * 0xFFFFFFFF or a remote-desktop handle; 4 null callback; 1 no such stream.
 */
KESTRION_API uint32_t Kestrion_StreamMediaCB(uint32_t streamHandle, KestrionRealFrameCallback callback,
                                             uint32_t userData);
KESTRION_API uint32_t Kestrion_StreamMediaRawCB(uint32_t streamHandle, KestrionRealFrameCallback callback,
                                                uint32_t userData);
/* Not supported: 31, also before Kestrion_Start. */
KESTRION_API uint32_t Kestrion_SetStreamMediaLinkID(uint32_t streamHandle, uint32_t linkID);
KESTRION_API uint32_t Kestrion_QueryStreamMediaLinkID(uint32_t streamHandle, uint32_t* linkID, uint32_t* count);
/*
 * Starts (operation 1) or stops (2) a live stream or a talk-back; plays (1), pauses (2)
 * or sets the speed to 0 (3) of a playback. Returns 0; 2; 3 handle 0xFFFFFFFF, a
 * remote-desktop handle, or no playback behind a playback handle; 4 operation not
 * 1..3, no stream behind the handle, or an operation the stream does not offer; 1 the
 * stream could not be started or stopped, or the playback's login is offline; a
 * playback passes the device's code (9 when it stayed busy).
 */
KESTRION_API uint32_t Kestrion_StreamMediaControl(uint32_t streamHandle, uint32_t operation);

/*
 * Opens the device's remote desktop (one per login) and starts it. Returns 0; 2; 3 login
 * handle 0xFFFFFFFF, no login, or the remote desktop of the login is open already; 4 a
 * null argument; 8 no free handle; 17 the device refused it; 9, 30 or 1 the request or
 * the media connection failed.
 */
KESTRION_API uint32_t Kestrion_RemoteDesktopConnect(uint32_t* streamHandle, uint32_t loginHandle,
                                                    const KestrionRemoteDesktopPara* para);
/* Sets the frame callback; 0; 2; 3 handle 0xFFFFFFFF or a live handle; 4; 1 no stream. */
KESTRION_API uint32_t Kestrion_RemoteDesktopMediaCB(uint32_t streamHandle, KestrionRealFrameCallback callback,
                                                    uint32_t userData);
/* Closes the remote desktop: 0 (also when its login is gone); 2; 3 not a remote-desktop handle. */
KESTRION_API uint32_t Kestrion_RemoteDesktopDisconnect(uint32_t streamHandle);
/*
 * Sends one mouse action: 0 accepted; 20 the device refused it; 9, 30 or 1 the request
 * failed; 2; 3 handle 0xFFFFFFFF or a live handle; 4 null; 1 no login.
 */
KESTRION_API uint32_t Kestrion_RemoteDesktopMouseOperate(uint32_t streamHandle,
                                                         const KestrionRemoteDesktopMouse* mouse);

/* ---- playback ------------------------------------------------------------------ */

/* A calendar time to the second, the playback's time format: {2019, 3, 5, 13, 30, 0} is
 * 5 March 2019, 13:30:00. */
typedef struct tagKestrionHistoryTime {
    uint16_t year;
    uint16_t month;   /* 1..12 */
    uint16_t day;     /* 1..31 */
    uint16_t hour;    /* 0..24 */
    uint16_t minute;  /* 0..60 */
    uint16_t second;  /* 0..60 */
} KestrionHistoryTime;

/* Create parameters of a playback. */
typedef struct tagKestrionHistoryStreamPara {
    uint32_t diskGroup;
    uint32_t channel;             /* the device's channel */
    uint32_t enableEndTime;       /* nonzero: endTime bounds the playback */
    KestrionHistoryTime beginTime;
    KestrionHistoryTime endTime;
    int32_t streamType;           /* 1..6 (multi-type create: 1..31); the device defines them */
    int32_t transportType;        /* 1..2 */
    int8_t streamMediaType;       /* 0..1 (multi-type create: any) */
} KestrionHistoryStreamPara;

/*
 * One playback frame, valid only during the callback; the layout of the live frame
 * record (56 bytes, native data pointer). time holds year, month, 0, day, hour,
 * minute, second, 0; flags[0] is the position the frame belongs to.
 */
typedef struct tagKestrionHistoryFrameInfo {
    uint32_t channel;     /* offset 0 */
    uint32_t reserved;    /* offset 4: 0 */
    const uint8_t* data;  /* offset 8 */
    uint32_t length;      /* offset 16 */
    uint16_t time[8];     /* offset 20 */
    uint32_t frameType;   /* offset 36 */
    uint32_t flags[3];    /* offset 40 */
    uint32_t reserved2;   /* offset 52: 0 */
} KestrionHistoryFrameInfo;

/*
 * A playback frame callback: playback handle (of the synchronised playback for frames
 * of a synchronised channel), frame, the word given with it (the synchronised
 * playback's own word for its frames). It runs on the playback's media receive thread;
 * while the playback is paused that thread waits. Its result is not read. From inside
 * it the playback may be destroyed (finished on a library thread once the callback has
 * returned); its other calls on the playback (callback, play, pause, speed, seek,
 * channels) run at once, or fail with 1 while a destroy or logout on another thread
 * holds the playback.
 */
typedef uint32_t (*KestrionHistoryFrameCallback)(uint32_t streamHandle, KestrionHistoryFrameInfo* frame,
                                                 uint32_t userData);

KESTRION_STATIC_ASSERT(sizeof(KestrionHistoryTime) == 12, "KestrionHistoryTime layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionHistoryStreamPara) == 48, "KestrionHistoryStreamPara layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionHistoryFrameInfo) == 56, "KestrionHistoryFrameInfo layout");

/*
 * Opens a playback of one channel over a time span (up to 64 per login) and writes its
 * handle to *streamHandle. The playback is paused: set the callback, then start it
 * with Kestrion_StreamMediaControl(handle, 1); 2 pauses it. taskType is passed to the
 * device. When the playback's media connection is lost the login's event callback of
 * event 0x40 (index 6) gets (login, 0x40, 0, handle, the callback's word); destroy the
 * playback then. Returns 0; 2 not started; 4 a null argument, login handle 0xFFFFFFFF
 * or a parameter out of range; 18 no login behind the handle; 3 the login is offline;
 * 10 or 11 the device's playback version differs; 8 no free playback or handle; 1 the
 * device refused; 9, 30 or another code: the request or the media connection failed.
 */
KESTRION_API uint32_t Kestrion_HistoryStreamCreate(uint32_t* streamHandle, uint32_t loginHandle,
                                                   const KestrionHistoryStreamPara* para, uint32_t taskType);
/* The same for the wider stream types (streamType 1..31, any streamMediaType). */
KESTRION_API uint32_t Kestrion_HistoryStreamMultiTypeCreate(uint32_t* streamHandle, uint32_t loginHandle,
                                                            const KestrionHistoryStreamPara* para,
                                                            uint32_t taskType);
/* Ends a playback: 0 once the handle was found; 2; 4 handle 0xFFFFFFFF; 3 no playback. */
KESTRION_API uint32_t Kestrion_HistoryStreamDestroy(uint32_t streamHandle);
/*
 * Operation 1 reads the time of the last delivered frame into *time (nothing is sent);
 * 2 seeks to *time (frames of the old position are dropped from then on). Returns 0;
 * 2; 4 operation not 1..2, null time, not a playback; 3 no login or not online; 9 the
 * device stayed busy; another code from the device or the request.
 */
KESTRION_API uint32_t Kestrion_HistoryStreamPosition(uint32_t streamHandle, uint32_t operation,
                                                     KestrionHistoryTime* time);
/*
 * Plays playback destHandle (same login, another channel below 16) inside streamHandle:
 * its frames arrive on streamHandle's connection and reach the callback under
 * destHandle. Returns 0; 2; 4 not playbacks, different logins, equal channels or a
 * channel of 16 or more; 1 already synchronised; 3; another code from the device.
 */
KESTRION_API uint32_t Kestrion_HistoryStreamSync(uint32_t streamHandle, uint32_t destHandle);
/* Undoes a sync: 0; 2; 3; 4 different logins; 1 the pair is not synchronised. */
KESTRION_API uint32_t Kestrion_HistoryStreamUnSync(uint32_t streamHandle, uint32_t destHandle);
/* Sets the play speed (the device's value). Returns 0; 2; 3; 1; another code from the device. */
KESTRION_API uint32_t Kestrion_HistoryStreamSetSpeed(uint32_t streamHandle, uint32_t speed);
/*
 * Sets the frame callback; a null callback drops the frames. 0; 2; 1 no playback, or
 * refused from the playback's own callback while it is being destroyed; 3.
 */
KESTRION_API uint32_t Kestrion_HistoryStreamCB(uint32_t streamHandle, KestrionHistoryFrameCallback callback,
                                               uint32_t userData);
/*
 * Writes the fixed 19-byte file header to buffer; *bufferLen gives the buffer's size and
 * is set to 19. Returns 0; 4 a null pointer, or a buffer under 19 bytes (then *bufferLen
 * is set to 19 and nothing is written). Works also before Kestrion_Start.
 */
KESTRION_API uint32_t Kestrion_GetFileHeader(uint32_t unused, uint8_t* buffer, uint32_t* bufferLen);

/* ---- talk-back --------------------------------------------------------------------- */

/* Connect parameters of a talk-back. */
typedef struct tagKestrionVoiceStreamPara {
    uint32_t channel;       /* the device's channel, also in every sent block's depict */
    uint32_t voiceMode;     /* 1..6 */
    uint32_t transferMode;  /* 1 (2 is not supported) */
    uint32_t reserved[3];   /* kept and given back unchanged, not sent */
} KestrionVoiceStreamPara;

/* One audio block (native data pointer, 16 bytes). */
typedef struct tagKestrionVoiceData {
    uint8_t* data;
    uint32_t length;
} KestrionVoiceData;

/*
 * A voice callback: talk-back handle, kind (always 2), the block the device sent, the
 * word given with it. It runs on the talk-back's media receive thread; the block is
 * valid only during the call. Its result is not read. From there a disconnect of the
 * talk-back, and from there or any other library callback its start or stop
 * (Kestrion_StreamMediaControl), are handed to a library thread and return 0 at once;
 * the disconnect takes effect once the callback has returned, the start or stop
 * without waiting for it.
 */
typedef uint32_t (*KestrionVoiceStreamCallback)(uint32_t streamHandle, uint32_t kind, KestrionVoiceData* block,
                                                uint32_t userData);

KESTRION_STATIC_ASSERT(sizeof(KestrionVoiceStreamPara) == 24, "KestrionVoiceStreamPara layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionVoiceData) == 16, "KestrionVoiceData layout");

/*
 * Opens a talk-back (two per login) and writes its handle; audio can be sent at once,
 * Kestrion_StreamMediaControl(handle, 1/2) starts and stops it on the device. A lost
 * talk-back is re-established by itself under the same handle. Returns 0; 2; 4 a null
 * argument, login handle 0xFFFFFFFF, transferMode not 1..2 or voiceMode not 1..6; 31
 * transferMode 2; 3 no login; 10 or 11 the device's talk-back version differs; 8 no
 * free talk-back or handle; 1 the device refused or the connection failed.
 */
KESTRION_API uint32_t Kestrion_VoiceStreamConnect(uint32_t* streamHandle, uint32_t loginHandle,
                                                  const KestrionVoiceStreamPara* para);
/*
 * Queues one block (1..24576 bytes) for sending and returns at once. Returns 0; 2; 4
 * handle 0xFFFFFFFF or a null block; 3 not a talk-back; 1 the block was not queued (too
 * big for the room left, empty, or the talk-back is being re-established); blocks
 * queued before stay queued.
 */
KESTRION_API uint32_t Kestrion_VoiceStreamSend(uint32_t streamHandle, const KestrionVoiceData* block);
/*
 * Sets the voice callback: 0; 2; 4 handle 0xFFFFFFFF or null callback; 1 no talk-back.
 * A new talk-back starts without a callback, also in a slot an earlier one used.
 */
KESTRION_API uint32_t Kestrion_VoiceStreamCB(uint32_t streamHandle, KestrionVoiceStreamCallback callback,
                                             uint32_t userData);
/* Closes a talk-back: 0; 2; 1 handle 0xFFFFFFFF; 3 no talk-back behind the handle. */
KESTRION_API uint32_t Kestrion_VoiceStreamDisconnect(uint32_t streamHandle);

/* ---- LAN discovery and network settings by datagram ---------------------------- */

/*
 * Devices on the local network are found, watched and configured without a login,
 * over UDP: search requests go to the group 239.239.239.51 port 5555 and by broadcast
 * to 255.255.255.255 on every port of a range; answers arrive on local port 5556, online
 * notices on local port 8889. The records below travel unchanged between device and
 * host; the library gives their fields no meaning of its own (by convention text1 of a
 * device record is the device's dotted address).
 *
 * The search and the online watch run on the library's own threads from their start to
 * their stop (Kestrion_Stop does not stop them; unloading the library does). The
 * callbacks run on those threads; the record pointer is valid only during the call.
 * Kestrion_DeviceProbeStop, the get and the set return 1 at once when called from inside
 * a discovery callback.
 */

/* A range of UDP ports; both ends are included. */
typedef struct tagProbePortRange {
    uint16_t first;
    uint16_t last;
} tagProbePortRange;

#pragma pack(push, 1)
/* The device record of a search answer and of a configuration set (97 bytes, packed). */
typedef struct tagProbeDeviceConfig {
    uint32_t word0;
    uint8_t byte1;
    uint8_t byte2;
    uint8_t byte3;
    uint8_t mac[6];     /* the device's hardware address */
    char text1[16];     /* texts are fixed fields, not necessarily NUL-terminated */
    char text2[16];
    char text3[16];
    char text4[16];
    uint16_t number1;
    uint16_t number2;
    uint16_t number3;
    uint16_t number4;
    uint32_t word1;
    uint32_t word2;
    uint32_t word3;
} tagProbeDeviceConfig;
#pragma pack(pop)

/* The device record of a search answer V2 (1192 bytes). */
typedef struct tagProbeDeviceConfigV2 {
    uint32_t word0;
    uint8_t byte1;
    uint8_t byte2;
    uint8_t byte3;
    uint8_t byte4[1];
    uint8_t mac[6];
    uint8_t bytes5to6[2];
    char texts[4][16];
    uint16_t numbers[4];
    uint32_t word1;
    uint32_t word2;
    char longTexts[7][32];
    uint8_t bytes7to17[11];
    uint8_t byte18[1];
    char shortText[8];
    char oneChar;
    char text64[64];
    char block[779];
    uint32_t word3;
    uint32_t word4;
} tagProbeDeviceConfigV2;

/* The record of an online notice (1192 bytes); texts[0] is the device's dotted address. */
typedef struct tagProbeOnlineConfig {
    uint32_t word0;
    uint8_t byte1;
    uint8_t byte2;
    uint8_t byte3;
    uint8_t byte4[1];
    uint8_t mac[6];
    uint8_t bytes5to6[2];
    char texts[4][16];
    uint16_t numbers[4];
    uint32_t word1;
    uint32_t word2;
    char longText1[32];
    char longText2[32];
    char block[1024];
    uint32_t word3;
    uint32_t word4;
} tagProbeOnlineConfig;

/* User and clear password (each NUL-terminated inside its field) of a get or set. Only
 * the password's unsalted MD5 digest travels, in a clear datagram: anyone on the LAN who
 * sees it can replay it to the device. */
typedef struct tagProbeUserAuth {
    char user[32];
    char password[32];
    uint32_t words[3];  /* passed to the device unchanged */
} tagProbeUserAuth;

/* Major and minor codes of a configuration block and the sizes of the host-form records
 * its payload carries. */
#define KESTRION_PROBE_GET             0x11u
#define KESTRION_PROBE_SET             0x12u
#define KESTRION_PROBE_BASE_NETWORK    1u  /* 252-byte base network record */
#define KESTRION_PROBE_WLAN_CONNECTION 2u  /* 312-byte WLAN connection record */
#define KESTRION_PROBE_WLAN_AP_LIST    3u  /* 1776-byte access-point list, at most 10 entries */
#define KESTRION_PROBE_BASE_NETWORK_SIZE    252u
#define KESTRION_PROBE_WLAN_CONNECTION_SIZE 312u
#define KESTRION_PROBE_WLAN_AP_LIST_SIZE    1776u

/* One record to read or write (65538 bytes). */
typedef struct tagProbeConfigBlock {
    uint8_t major;          /* KESTRION_PROBE_GET or KESTRION_PROBE_SET */
    uint8_t minor;          /* KESTRION_PROBE_BASE_NETWORK, ..._WLAN_CONNECTION, ..._WLAN_AP_LIST */
    uint8_t payload[65534]; /* the record in its host form */
    uint16_t length;        /* payload bytes: filled by a get, at least the record size for a set */
} tagProbeConfigBlock;

KESTRION_STATIC_ASSERT(sizeof(tagProbePortRange) == 4, "tagProbePortRange layout");
KESTRION_STATIC_ASSERT(sizeof(tagProbeDeviceConfig) == 97, "tagProbeDeviceConfig layout");
KESTRION_STATIC_ASSERT(offsetof(tagProbeDeviceConfig, number1) == 77, "tagProbeDeviceConfig layout");
KESTRION_STATIC_ASSERT(offsetof(tagProbeDeviceConfig, word1) == 85, "tagProbeDeviceConfig layout");
KESTRION_STATIC_ASSERT(sizeof(tagProbeDeviceConfigV2) == 1192, "tagProbeDeviceConfigV2 layout");
KESTRION_STATIC_ASSERT(offsetof(tagProbeDeviceConfigV2, word1) == 88, "tagProbeDeviceConfigV2 layout");
KESTRION_STATIC_ASSERT(offsetof(tagProbeDeviceConfigV2, text64) == 341, "tagProbeDeviceConfigV2 layout");
KESTRION_STATIC_ASSERT(offsetof(tagProbeDeviceConfigV2, word3) == 1184, "tagProbeDeviceConfigV2 layout");
KESTRION_STATIC_ASSERT(sizeof(tagProbeOnlineConfig) == 1192, "tagProbeOnlineConfig layout");
KESTRION_STATIC_ASSERT(offsetof(tagProbeOnlineConfig, block) == 160, "tagProbeOnlineConfig layout");
KESTRION_STATIC_ASSERT(sizeof(tagProbeUserAuth) == 76, "tagProbeUserAuth layout");
KESTRION_STATIC_ASSERT(sizeof(tagProbeConfigBlock) == 65538, "tagProbeConfigBlock layout");
KESTRION_STATIC_ASSERT(offsetof(tagProbeConfigBlock, length) == 65536, "tagProbeConfigBlock layout");

typedef void (*DeviceProbeCallback)(const tagProbeDeviceConfig* record);
typedef void (*DeviceProbeCallbackV2)(const tagProbeDeviceConfigV2* record);
/* version 0: record is a tagProbeDeviceConfig; 1: a tagProbeDeviceConfigV2. */
typedef void (*DeviceProbeCallbackV3)(uint32_t version, const void* record, void* userData);
typedef void (*DeviceNotifyOnlineCallback)(const tagProbeOnlineConfig* record);

/*
 * Starts the search: one request to the group and one broadcast to each port of the
 * range (first <= last, both 1000 or above), in ascending order; answers go to the
 * callback until Kestrion_DeviceProbeStop. V1 sends the search request, V2 and V3 the
 * search request V2. An answer heard by both local sockets may arrive twice.
 * Returns 0; 2 not started; 4 a null argument or a bad range (nothing is created);
 * 1 the search already runs (its first callback stays) or a socket or send failed.
 */
KESTRION_API uint32_t Kestrion_DeviceProbeStart(const tagProbePortRange* range, DeviceProbeCallback callback);
KESTRION_API uint32_t Kestrion_DeviceProbeStartV2(const tagProbePortRange* range, DeviceProbeCallbackV2 callback);
KESTRION_API uint32_t Kestrion_DeviceProbeStartV3(const tagProbePortRange* range, DeviceProbeCallbackV3 callback,
                                                  void* userData);
/* Searches again with the search request (V2: search request V2): 0; 4 a null or bad
 * range; 2 not started; 1 the search does not run. */
KESTRION_API uint32_t Kestrion_DeviceProbeRefresh(const tagProbePortRange* range);
KESTRION_API uint32_t Kestrion_DeviceProbeRefreshV2(const tagProbePortRange* range);
/* Stops the search: 0; 2 not started; 4 it did not run; 1 from inside a callback. */
KESTRION_API uint32_t Kestrion_DeviceProbeStop(void);
KESTRION_API uint32_t Kestrion_DeviceProbeStopV2(void);
/*
 * Sends a device record to the device with the MAC on the port, by broadcast and by
 * group, without credentials: any host on the LAN can do the same. An all-0xFF MAC
 * reaches every device; the port is not checked. No answer comes.
 * Returns 0; 2 not started; 4 a null argument or the search does not run; 1 send failed.
 */
KESTRION_API uint32_t Kestrion_DeviceProbeSetDeviceConfig(const uint8_t* mac, uint16_t port,
                                                          const tagProbeDeviceConfig* record);
/* The same to every device (all-0xFF MAC), by broadcast on each port of the range (not
 * checked) and to the group on port 5555: 0; 2 not started or the search does not run;
 * 4 a null argument. */
KESTRION_API uint32_t Kestrion_DeviceProbeSetAllDeviceConfig(const tagProbePortRange* range,
                                                             const tagProbeDeviceConfig* record);
/*
 * Reads one record of the device with the MAC into block (major KESTRION_PROBE_GET): the
 * request goes to the group on the port and, when no answer comes within attribute 4
 * (KESTRION_ATTRIBUTE_DISCOVERY_TIMEOUT), by broadcast. The search must run.
 * Returns 0 (payload and length filled); 2 not started or the search does not run; 4 a
 * null argument or a user or password without its NUL; 1 a wrong major or minor code or
 * a local failure; 9 no answer; any other non-zero code is the device's (block unchanged).
 */
KESTRION_API uint32_t ORVEX_API_DeviceProbeGetConfig(const uint8_t* mac, uint16_t port,
                                                     const tagProbeUserAuth* credentials,
                                                     tagProbeConfigBlock* block);
/* Writes one record (major KESTRION_PROBE_SET, length at least the record's size; an
 * access-point list with more than 10 entries is refused with 1); waits 5000 ms for each
 * path. Results as ORVEX_API_DeviceProbeGetConfig. */
KESTRION_API uint32_t Kestrion_DeviceProbeSetConfig(const uint8_t* mac, uint16_t port,
                                                    const tagProbeUserAuth* credentials,
                                                    const tagProbeConfigBlock* block);
/* Watches the online notices on local port 8889 until Kestrion_DeviceOnlineStop. The
 * range must be good but is not used. Returns 0; 2 not started; 4 a null argument or a
 * bad range; 1 the watch already runs (it goes on unchanged), the socket failed, or the
 * call came from inside a discovery callback. */
KESTRION_API uint32_t Kestrion_DeviceOnlineStart(const tagProbePortRange* range,
                                                 DeviceNotifyOnlineCallback callback);
/* Stops the watch: 0; 2 not started; 1 from inside a callback. */
KESTRION_API uint32_t Kestrion_DeviceOnlineStop(void);
/* ---- remote commands ------------------------------------------------------------ */

/*
 * One request and its reply on the login's command connection, waiting at most the
 * command reply time-out (attribute 2). Common results: 0 the device carried it out;
 * 2 library not started; 4 a bad argument (tested before the login handle); 18 the
 * login handle names no client (512 or above, a free slot); 10 or 11 the device's
 * version of the function is higher (10) or lower (11) than the library's, and nothing
 * was sent; 19 not sent, no reply in time, or the device flagged the request failed;
 * 20 the device refused it (its own code is not passed on). Outputs are written only
 * on 0. Values (channels, types, codes) are the device's and passed on unchanged.
 */

/* Device operation 1..29 (signed; 4 otherwise); the device defines the operations, and
 * the library itself sends 11 before it reads a recorder's list of detected devices.
 * The function check holds the request back only for operation 5 on a device whose
 * version is lower (11). */
KESTRION_API uint32_t Kestrion_DeviceControl(uint32_t loginHandle, uint32_t operation);
KESTRION_API uint32_t Kestrion_ForceIFrame(uint32_t loginHandle, uint32_t channel);
KESTRION_API uint32_t Kestrion_RecordControl(uint32_t loginHandle, uint32_t channel, uint32_t recordType);
/* operation 0 or 1; fileName at most 255 characters (4 otherwise, also when null). */
KESTRION_API uint32_t Kestrion_FileLock(uint32_t loginHandle, const char* fileName, uint32_t operation);
/* yearMonth at most 14 characters, a time text in the device's form (see the conventions);
 * *result receives the device's answer word. */
KESTRION_API uint32_t Kestrion_DataExistCheck(uint32_t loginHandle, uint32_t channel, uint32_t majorType,
                                              uint32_t minorType, const char* yearMonth, uint32_t* result);
KESTRION_API uint32_t Kestrion_AlarmClear(uint32_t loginHandle, uint32_t channel, uint32_t alarmType);
KESTRION_API uint32_t Kestrion_AlarmoutControl(uint32_t loginHandle, uint32_t channel, uint32_t switchValue);
/* The alarm inputs' (outputs') channel count and state bits; 4 for a null pointer. */
KESTRION_API uint32_t Kestrion_AlarminStateGet(uint32_t loginHandle, uint32_t* channelCount, uint32_t* stateBits);
KESTRION_API uint32_t Kestrion_AlarmoutStateGet(uint32_t loginHandle, uint32_t* channelCount, uint32_t* stateBits);

/* The file a device made of a captured image. */
typedef struct tagKestrionImageCaptureInfo {
    uint32_t fileSize;
    char fileName[256];   /* zero-terminated, at most 255 characters */
    char createTime[15];  /* zero-terminated, at most 14 characters; the device's time text */
} KestrionImageCaptureInfo;

/* imageFormat 1..4 (signed) and a record, else 4. */
KESTRION_API uint32_t Kestrion_ImageCapture(uint32_t loginHandle, uint32_t channel, uint32_t imageFormat,
                                            KestrionImageCaptureInfo* info);
/* A pan-tilt-zoom order: command word and four parameters. */
KESTRION_API uint32_t Kestrion_PTZControl(uint32_t loginHandle, uint32_t channel, uint32_t command, uint32_t param1,
                                          uint32_t param2, uint32_t param3, uint32_t param4);
/* A disk group operation 1..9, else 4. */
KESTRION_API uint32_t Kestrion_DiskGroupManage(uint32_t loginHandle, int32_t operation, uint32_t param1,
                                               uint32_t param2, uint32_t param3);
/*
 * Splits display output screenDev into splitNum (1..16) windows showing the channels
 * chanList[0..splitNum-1], each below 16 and each at most once. Its arguments are
 * tested before the started test: 4 for any fault, a null chanList included.
 */
KESTRION_API uint32_t Kestrion_SetScreenSplitMode(uint32_t loginHandle, uint32_t screenDev, uint32_t splitNum,
                                                  const uint32_t* chanList);
KESTRION_API uint32_t Kestrion_SetChromaDefault(uint32_t loginHandle, uint32_t channel, uint32_t timeSection);

/* The front panel: 1 for any failure past the argument and handle tests (no reply,
 * a flagged request or a refusal alike); a null record gives 4. */
typedef struct tagKestrionPanelStatus {
    uint32_t status;
    uint32_t reserve[3];  /* passed through both ways */
} KestrionPanelStatus;

typedef struct tagKestrionPanelControl {
    uint32_t control;
    uint32_t keyBoardCode;
    uint32_t reserve[3];  /* passed through */
} KestrionPanelControl;

KESTRION_STATIC_ASSERT(sizeof(KestrionImageCaptureInfo) == 276, "KestrionImageCaptureInfo layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionPanelStatus) == 16, "KestrionPanelStatus layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionPanelControl) == 20, "KestrionPanelControl layout");

KESTRION_API uint32_t Kestrion_PanelGetStatus(uint32_t loginHandle, KestrionPanelStatus* status);
KESTRION_API uint32_t Kestrion_PanelSetStatus(uint32_t loginHandle, const KestrionPanelStatus* status);
KESTRION_API uint32_t Kestrion_PanelControl(uint32_t loginHandle, const KestrionPanelControl* control);

/*
 * The size of the recorded data of the channels in channelBits, disk group type 1..4
 * and stream type (1..6 here, 1..31 for the multi-type query) between startTime and
 * endTime (each at most 14 characters, e.g. "20190305000000": see the conventions).
 * *dataSize is 0 unless the result is 0 (left alone for 2 before start and for null or
 * out-of-range arguments). While the device
 * answers busy the request is sent again every 200 ms, 75 times at most; 2 when it is
 * busy still. Blocks up to about 15 s.
 */
KESTRION_API uint32_t Kestrion_GetDataSize(uint32_t loginHandle, uint32_t channelBits, uint32_t diskGroupType,
                                           uint32_t streamType, const char* startTime, const char* endTime,
                                           uint32_t userData, uint32_t* dataSize);
KESTRION_API uint32_t Kestrion_GetMultiTypeDataSize(uint32_t loginHandle, uint32_t channelBits,
                                                    uint32_t diskGroupType, uint32_t streamType,
                                                    const char* startTime, const char* endTime, uint32_t userData,
                                                    uint32_t* dataSize);

/* ---- record searches ----------------------------------------------------------- */

/*
 * A search of a device's recordings, log entries or files, read one record per Next
 * call. Connect opens it on the device and writes its handle (only on success); Next
 * fetches the next record (while the device answers busy it asks again every 200 ms,
 * up to 75 times for recordings, 40 for log entries and 50 for files: a Next can block
 * for about 15 s); Disconnect closes it and frees the handle, whatever the device
 * answers. Time texts are at most 14 characters and a terminator, in the device's form
 * (YYYYMMDDhhmmss on the emulated device: see the conventions);
 * channels, types and sizes are the device's and passed on unchanged.
 *
 * Results: 0; 2 not started, or the device still busy after the retries (the search
 * stays open); 3 a handle that is not an open search of the export's kind (log entries:
 * 18 from Disconnect when its login is gone, 1 when the search is closed already);
 * 4 a null pointer or a bad record type; 8 no free search (64 recording, 8 log and 8
 * file searches per login) or handle; 1 a time text of 15 characters or more (nothing
 * sent) or no search open; 18 no login behind the handle; 10 or 11 the device's
 * version of the function differs; 19 no answer; 20 the device refused (Connect,
 * Disconnect; log entries also when the close got no answer). Any other non-zero
 * result of Next is the device's own code, commonly 5, its end of the list (here no
 * small buffer); the record is then left as it was. A record's texts are copied with
 * their terminator, the bytes after it left alone. A logout, and a re-established login, closes every search of
 * the login: their handles then give 3 (1 from the log Disconnect).
 *
 * Names a device gives (a file's FileName) are the device's: a host that makes local
 * paths of them must refuse absolute names, "/" and "..".
 */
typedef struct tagKestrionHistoryQueryCondition {
    uint32_t channel;
    uint32_t diskGroup;
    uint32_t recordType;   /* 1..6 (signed); 1..31 for the multi-type searches; the device defines them */
    char startTime[15];    /* time text, e.g. "20190305000000" (see the conventions) */
    char stopTime[15];     /* time text, e.g. "20190305000000" (see the conventions) */
} KestrionHistoryQueryCondition;

typedef struct tagKestrionHistoryQueryRecord {
    uint32_t channel;
    uint32_t recordType;   /* the device's record type */
    char startTime[15];    /* time text, e.g. "20190305000000" (see the conventions) */
    char stopTime[15];     /* time text, e.g. "20190305000000" (see the conventions) */
    uint32_t dataSize;
} KestrionHistoryQueryRecord;

typedef struct tagKestrionLogQueryCondition {
    uint32_t queryMode;
    uint32_t majorType;
    uint32_t minorType;
    uint32_t channel;
    char startTime[15];    /* time text, e.g. "20190305000000" (see the conventions) */
    char stopTime[15];     /* time text, e.g. "20190305000000" (see the conventions) */
} KestrionLogQueryCondition;

typedef struct tagKestrionLogQueryRecord {
    uint32_t majorType;
    uint32_t minorType;
    uint32_t detailInfo;
    char userName[32];
    char userIP[16];
    char logTime[15];      /* time text in the device's form (see the conventions) */
} KestrionLogQueryRecord;

typedef struct tagKestrionFileQueryCondition {
    uint32_t channel;
    uint32_t fileType;     /* the device's file type (see tagFileTransferInfo) */
    char startTime[15];    /* time text, e.g. "20190305000000" (see the conventions) */
    char stopTime[15];     /* time text, e.g. "20190305000000" (see the conventions) */
} KestrionFileQueryCondition;

typedef struct tagKestrionFileQueryRecord {
    uint32_t channel;
    uint32_t lock;
    uint32_t dataSize;
    uint32_t fileType;     /* the device's file type */
    char createTime[15];   /* time text in the device's form (see the conventions) */
    char fileName[256];
} KestrionFileQueryRecord;

KESTRION_STATIC_ASSERT(sizeof(KestrionHistoryQueryCondition) == 44, "KestrionHistoryQueryCondition layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionHistoryQueryRecord) == 44, "KestrionHistoryQueryRecord layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionLogQueryCondition) == 48, "KestrionLogQueryCondition layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionLogQueryRecord) == 76, "KestrionLogQueryRecord layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionFileQueryCondition) == 40, "KestrionFileQueryCondition layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionFileQueryRecord) == 288, "KestrionFileQueryRecord layout");

/* Recordings of one record type (1..6). */
KESTRION_API uint32_t Kestrion_HistoryStreamQueryConnect(uint32_t* queryHandle, uint32_t loginHandle,
                                                         const KestrionHistoryQueryCondition* condition);
KESTRION_API uint32_t Kestrion_HistoryStreamQueryNext(uint32_t queryHandle, KestrionHistoryQueryRecord* record);
/* Closes every recording search, multi-type and record-set ones included. */
KESTRION_API uint32_t Kestrion_HistoryStreamQueryDisconnect(uint32_t queryHandle);
/* Recordings of several record types at once: recordType 1..31 (unsigned). Both Next
 * exports read both kinds of recording search. */
KESTRION_API uint32_t Kestrion_HistoryStreamMultiTypeQueryConnect(uint32_t* queryHandle, uint32_t loginHandle,
                                                                  const KestrionHistoryQueryCondition* condition);
KESTRION_API uint32_t Kestrion_HistoryStreamMultiTypeQueryNext(uint32_t queryHandle,
                                                               KestrionHistoryQueryRecord* record);
/*
 * The multi-type search as one record set: the device writes every recording it finds
 * into a file, which the library downloads (file type 5) into a private directory of
 * its own (made 0700 under TMPDIR, or /tmp; the file "%08X_Q.dat" after the handle,
 * 0600, kept until the handle's next record set or Kestrion_Stop) and reads into
 * nodes. On entry *nodeCount is the number of nodes, on return the number filled.
 * Returns 0 with the search open (close it with Kestrion_HistoryStreamQueryDisconnect);
 * 4 a null pointer, *nodeCount 0 or a bad record type, or fewer nodes than the set holds
 * (the log names the count; the nodes filled hold records); 19 the download failed or
 * went silent for attribute 3 (KESTRION_ATTRIBUTE_MEDIA_TIMEOUT); 1 the file could not be
 * read or is shorter than its 8-byte count; the download's codes; and the codes of the
 * other Connect exports. After any failure once the device had opened the search, the
 * search is closed again and *queryHandle is 0xFFFFFFFF.
 */
KESTRION_API uint32_t Kestrion_HistoryStreamMultiTypeQueryConnectEx(uint32_t* queryHandle, uint32_t loginHandle,
                                                                    const KestrionHistoryQueryCondition* condition,
                                                                    KestrionHistoryQueryRecord* nodes,
                                                                    uint32_t* nodeCount);
KESTRION_API uint32_t Kestrion_HistoryLogQueryConnect(uint32_t* queryHandle, uint32_t loginHandle,
                                                      const KestrionLogQueryCondition* condition);
KESTRION_API uint32_t Kestrion_HistoryLogQueryNext(uint32_t queryHandle, KestrionLogQueryRecord* record);
KESTRION_API uint32_t Kestrion_HistoryLogQueryDisconnect(uint32_t queryHandle);
KESTRION_API uint32_t Kestrion_FileQueryConnect(uint32_t* queryHandle, uint32_t loginHandle,
                                                const KestrionFileQueryCondition* condition);
KESTRION_API uint32_t Kestrion_FileQueryNext(uint32_t queryHandle, KestrionFileQueryRecord* record);
KESTRION_API uint32_t Kestrion_FileQueryDisconnect(uint32_t queryHandle);

/* ---- events ---------------------------------------------------------------------- */

/*
 * Event masks and types: bit i stands for event class i. An event goes to the callback
 * of the lowest set bit of its type only. The library raises three of its own: 2 (the
 * device stopped answering heartbeats), 4 (the login was re-established) and 0x40 (a
 * playback lost its media connection; Param2 is the playback's handle, Param3 its user
 * value).
 *
 * A plain callback: login handle, event type, Param1..3, the user value of its
 * subscription. It runs on a library thread (the login's command connection for the
 * device's events). An event of a bit without a plain callback but with an extended one
 * reaches the extended one, with additional parameter 0 and the pair {NULL, 0}.
 * Inside a callback, Kestrion_UserLogout and Kestrion_Stop return 1 at once.
 */
typedef void (*KestrionEventCallback)(uint32_t loginHandle, uint32_t eventType, uint32_t param1, uint32_t param2,
                                      uint32_t param3, uint32_t userData);

/* The payload of an extended event (a native pointer: 16 bytes); valid only during the
 * call, and data is not to be read when length is 0. */
typedef struct tagKestrionEventData {
    const uint8_t* data;
    uint32_t length;
} KestrionEventData;

/*
 * An extended callback: login handle, event type, the device's additional parameter,
 * Param1..3, the payload, the user value. It runs on the extended channel's receive
 * thread. An unsubscription or a new subscription from inside it returns without
 * waiting for that thread; the replaced connection is stopped soon after.
 */
typedef void (*KestrionEventExCallback)(uint32_t loginHandle, uint32_t eventType, uint32_t additional,
                                        uint32_t param1, uint32_t param2, uint32_t param3,
                                        const KestrionEventData* payload, uint32_t userData);

KESTRION_STATIC_ASSERT(sizeof(KestrionEventData) == 16, "KestrionEventData layout");

/*
 * Stores the callback and user value for every set bit of the mask and sends the mask to
 * the device. Returns the device's answer (0 success); 2; 4 null callback; 18 no login
 * behind the handle; 10 or 11 the device's event version differs; 19 no answer. The
 * callbacks stay stored whatever the device answers, and the subscription is sent again
 * (with every subscribed bit) after a re-established login. A logout forgets them.
 */
KESTRION_API uint32_t Kestrion_SubscribeEvent(uint32_t loginHandle, uint32_t eventMask,
                                              KestrionEventCallback callback, uint32_t userData);
/*
 * Unsubscribes the set bits (their callbacks stay stored for the library's own events)
 * and sends the mask to the device; the extended channel closes when its last bit goes.
 * Returns the device's answer; 2; 18; 10 or 11; 19 no answer.
 */
KESTRION_API uint32_t Kestrion_UnSubscribeEvent(uint32_t loginHandle, uint32_t eventMask);
/*
 * Subscribes the set bits to the extended channel: a media connection of its own that
 * carries events with a payload. One channel serves all extended bits: a second call
 * replaces it by one for both masks. A lost channel is opened again by itself while the
 * login is up. A device without the channel gets a plain subscription instead, and its
 * events reach this callback as above. Returns 0; 2; 4 null callback or mask 0; 18; on a
 * device without the channel 10 or 11, 19 no answer, or the device's answer (the
 * callbacks are stored all the same); else 8 no free media connection, 1, 9 or 30 the
 * request failed, 17 the device refused the channel, 9 the channel's connection was not
 * answered. After a failure nothing is kept and a channel already open stays.
 */
KESTRION_API uint32_t Kestrion_SubscribeEventEx(uint32_t loginHandle, uint32_t eventMask,
                                                KestrionEventExCallback callback, uint32_t userData);

/* ---- file download and upload ------------------------------------------------- */

/*
 * What to transfer: the kind of file (the device's own numbers), its name on the device
 * (fewer than 256 characters) and the local path (fewer than 256 characters; a longer one
 * is not opened). A name the device reported (a file search, an image capture) is the
 * device's text, not a safe local path: refuse names with "/" or ".." before using one
 * as a local file name.
 */
typedef struct tagFileTransferInfo {
    uint32_t fileType;     /* the device defines the kinds; the library itself downloads 5 (the
                            * record set of a multi-type search) and 6 (a recorder's list of
                            * detected devices) */
    char remoteName[256];
    char localPath[256];
} tagFileTransferInfo;

KESTRION_STATIC_ASSERT(sizeof(tagFileTransferInfo) == 516, "tagFileTransferInfo layout");
KESTRION_STATIC_ASSERT(offsetof(tagFileTransferInfo, remoteName) == 4, "tagFileTransferInfo layout");
KESTRION_STATIC_ASSERT(offsetof(tagFileTransferInfo, localPath) == 260, "tagFileTransferInfo layout");

/*
 * A download callback: download handle, data, length, user data. It runs on the
 * download's receive thread, and for a loss on its keep-alive thread; the data is valid
 * only during the call. (data, n): one packet of n > 0 bytes, written to the local file
 * and acknowledged; a data packet without bytes is acknowledged (with 0) but not passed
 * on, so that a call with length 0 always means the end; (NULL, 0): the end of the
 * file, the local file is closed; (NULL, 0xFFFFFFFF): the device failed, or it stopped
 * answering the keep-alive (from the third 2 s tick on, until the end of the file). A
 * disconnect of this download from inside it returns 0 at once and the download is
 * released soon after; Kestrion_UserLogout and Kestrion_Stop from inside it return 1 and
 * change nothing.
 */
typedef void (*FileDownloadCallback)(uint32_t downloadHandle, const uint8_t* data, uint32_t length, void* userData);

/*
 * Asks the device for the file, opens its media connection and writes the download's
 * handle (eight per login). The local file is created 0600 (or truncated), never through
 * a symbolic link; one that cannot be opened does not fail the connect: the data still
 * reach the callback. Returns 0; 2; 4 a null pointer; 18 no login behind the handle; 10
 * or 11 the device's download version differs; 1 a remote name of 256 characters or more,
 * no command connection, or the media connection failed; 8 no free download, media
 * connection or handle; 19 no answer; 20 the device refused.
 */
KESTRION_API uint32_t Kestrion_FileDownloadConnect(uint32_t* downloadHandle, uint32_t loginHandle,
                                                   const tagFileTransferInfo* info);
/* Stores the user data, then the callback: 0; 2; 3 null callback or no download. */
KESTRION_API uint32_t Kestrion_FileDownloadCB(uint32_t downloadHandle, FileDownloadCallback callback,
                                              void* userData);
/* Operation 1 asks the device to send: 0; 31 another operation; 2; 3 no download; 1 sent before. */
KESTRION_API uint32_t Kestrion_FileDownloadControl(uint32_t downloadHandle, uint32_t operation);
/*
 * Releases the download and its handle: 0; 2; 3 no download; 19 or 20 the device did not
 * answer or refused the release; 1 another step failed, or the login's stop or another
 * release had the download already (the handle is freed all the same).
 */
KESTRION_API uint32_t Kestrion_FileDownloadDisconnect(uint32_t downloadHandle);

/* An upload's progress, passed by value: bytes sent so far, status, reserved (0). */
typedef struct tagFileUploadProgress {
    uint32_t bytesSent;
    /*
     * 0 a block was sent; 1, 2, 3, 4, 5 the device's notices 5, 8, 9, 7, 4; 6 a block or
     * keep-alive could not be sent, or 20 ticks (40 s) passed without the device's
     * keep-alive; 7 the local file could not be read.
     */
    uint32_t status;
    uint32_t reserved[3];
} tagFileUploadProgress;

KESTRION_STATIC_ASSERT(sizeof(tagFileUploadProgress) == 20, "tagFileUploadProgress layout");

/*
 * An upload callback: upload handle, progress, user data; on the upload's receive or
 * keep-alive thread. A disconnect of this upload from inside it returns 0 at once and
 * the upload is released soon after; Kestrion_UserLogout and Kestrion_Stop from inside
 * it return 1 and change nothing.
 */
typedef void (*FileUploadCallback)(uint32_t uploadHandle, tagFileUploadProgress progress, void* userData);

/*
 * Announces the local file (its size taken from the opened file) to the device, opens
 * the media connection and writes the upload's handle (eight per login). After the start
 * the device asks for the file block by block (30720 bytes each). A file that has become
 * shorter than its size at the connect ends where it ends: the read that finds nothing
 * more gives status 7 once, and the device is told that the data are complete. Returns
 * 0; 2; 4 a null pointer, or a file of 4 GiB or more; 18 no login or no command
 * connection; 10 or 11; 1 a remote name of 256 characters or more, a local file that
 * cannot be read, or the media connection failed; 8; 19; 20.
 */
KESTRION_API uint32_t Kestrion_FileUploadConnect(uint32_t* uploadHandle, uint32_t loginHandle,
                                                 const tagFileTransferInfo* info);
/* Stores the user data, then the callback: 0; 2; 4 null callback; 3 no upload. */
KESTRION_API uint32_t Kestrion_FileUploadCB(uint32_t uploadHandle, FileUploadCallback callback, void* userData);
/* Operation 1 sends the start: 0; 31 another operation; 2; 3 no upload; 1 sent before. */
KESTRION_API uint32_t Kestrion_FileUploadControl(uint32_t uploadHandle, uint32_t operation);
/*
 * Releases the upload and its handle: 0; 2; 3 no upload; 1 a step failed or the device
 * refused, or the login's stop or another release had the upload already.
 */
KESTRION_API uint32_t Kestrion_FileUploadDisconnect(uint32_t uploadHandle);

/* ---- a recorder's detected-device list ---------------------------------------- */

/* One record of the list, as the recorder wrote it (the library does not look inside). */
typedef struct tagDetectDeviceRecord {
    uint8_t bytes[436];
} tagDetectDeviceRecord;

KESTRION_STATIC_ASSERT(sizeof(tagDetectDeviceRecord) == 436, "tagDetectDeviceRecord layout");

/*
 * A list callback: login handle, one record (valid during the call), user data; after
 * the last record of a pass, one call with NULL. On the list task's thread.
 */
typedef void (*DetectDeviceListCallback)(uint32_t loginHandle, const tagDetectDeviceRecord* record,
                                         void* userData);

/*
 * Asks the recorder to refresh its list and starts the task that, every 2 s, downloads
 * the list into path (fewer than 256 characters; written 0600, never through a symbolic
 * link) and passes its records on. One task per login; a logout ends it. Returns 0; 2; 4
 * handle 0xFFFFFFFF, null path, length 0 or a path of 256 characters or more; 18 no
 * login (also a logout that ends the login while the start waits for the recorder);
 * 13 a task runs already; 1 the refresh was refused, or a stop of the task came first.
 */
KESTRION_API uint32_t Kestrion_DetectDeviceListStart(uint32_t loginHandle, const char* path, uint32_t pathLength);
/* Sets the list callback: 0; 2; 3 null callback; 18 no login; 1 no task. */
KESTRION_API uint32_t Kestrion_SetDetectDeviceListFromNVRCB(uint32_t loginHandle, DetectDeviceListCallback callback,
                                                            void* userData);
/* Asks the recorder to refresh again: 0; 2; 4 handle 0xFFFFFFFF; 18; 1 no task or refused. */
KESTRION_API uint32_t Kestrion_DetectDeviceListRefresh(uint32_t loginHandle);
/*
 * Ends the task (a download it waits for is ended too) and returns once its thread has
 * ended; from inside the list callback it returns at once. 0; 2; 4; 18; 1 no task.
 */
KESTRION_API uint32_t Kestrion_DetectDeviceListStop(uint32_t loginHandle);
/* ---- a device's pages over HTTP ------------------------------------------------ */

/* The ports of a device's "/Config.html" (section "Network"), 68 bytes. */
typedef struct tagHttpDeviceConfig {
    uint16_t CommandPort;  /* "CommandPort", its low 16 bits */
    uint16_t MobilePort;   /* "MobilePort", its low 16 bits */
    uint8_t reserved[64];  /* zero */
} tagHttpDeviceConfig;

/* One protocol of "/Protocol.html", 296 bytes. */
typedef struct tagHttpProtItem {
    uint32_t valid;        /* 1 when the entry was read */
    int32_t Type;          /* "Type%d" */
    char Name[32];         /* "Name%d": its first 32 bytes, WITHOUT a NUL when it has 32 or more */
    uint8_t reserved[256]; /* zero */
} tagHttpProtItem;

/* The protocol list and features of "/Protocol.html". The library writes bytes 0 to
 * 9545 only: the two bytes of tail padding are never touched. */
typedef struct tagHttpProtCap {
    uint32_t filled;              /* 1 once the protocol list was read */
    int32_t Count;                /* "Count" as the page gives it; at most 32 entries are read */
    tagHttpProtItem items[32];
    char APPDOWNLOAD[64];         /* section "P2P": its first 64 bytes, WITHOUT a NUL when it has 64 or more */
    uint8_t DisableBackupPresent; /* 1 when section "AVI" gave "Disable_Backup" */
    uint8_t DisableBackup;        /* 1 when that value is exactly "1" or "True" */
    uint8_t tail[2];              /* never written */
} tagHttpProtCap;

KESTRION_STATIC_ASSERT(sizeof(tagHttpDeviceConfig) == 68, "tagHttpDeviceConfig layout");
KESTRION_STATIC_ASSERT(offsetof(tagHttpDeviceConfig, reserved) == 4, "tagHttpDeviceConfig layout");
KESTRION_STATIC_ASSERT(sizeof(tagHttpProtItem) == 296, "tagHttpProtItem layout");
KESTRION_STATIC_ASSERT(offsetof(tagHttpProtItem, Name) == 8, "tagHttpProtItem layout");
KESTRION_STATIC_ASSERT(offsetof(tagHttpProtItem, reserved) == 40, "tagHttpProtItem layout");
KESTRION_STATIC_ASSERT(offsetof(tagHttpProtCap, items) == 8, "tagHttpProtCap layout");
KESTRION_STATIC_ASSERT(offsetof(tagHttpProtCap, APPDOWNLOAD) == 9480, "tagHttpProtCap layout");
KESTRION_STATIC_ASSERT(offsetof(tagHttpProtCap, DisableBackupPresent) == 9544, "tagHttpProtCap layout");
KESTRION_STATIC_ASSERT(offsetof(tagHttpProtCap, DisableBackup) == 9545, "tagHttpProtCap layout");
KESTRION_STATIC_ASSERT(sizeof(tagHttpProtCap) == 9548, "tagHttpProtCap layout");

/*
 * Read a device's "/Config.html", respectively "/Protocol.html", by one HTTP GET, without
 * a login. address: "host", "host:port", "host/dir/" or any of these after "http://"
 * ("http://" goes in front of an address of fewer than 9 characters whatever it holds).
 * The page is read up to 1023 bytes and as INI text: sections and keys are found as
 * parts of a line anywhere after the section's line, a value is the first run of
 * non-blank characters after "key=", and a last line without a line break is not read.
 * The result is cleared once the page has arrived. An error page's body is read like
 * any page. Redirects are followed (at most 5); a silent device gives up after a few
 * seconds without data.
 * Returns 0; 2 not started; 4 a null argument, an address holding a blank or a control
 * character, an address too long for a 1024-byte URL (no request is made then), or an
 * empty page; 7 no HTTP session; 29 the page could not be fetched; 1 a required key is
 * missing ("CommandPort" and "MobilePort"; "Count", "Type%d" and "Name%d"), with what was
 * read before it filled in. "P2P" and "AVI" are optional.
 */
KESTRION_API uint32_t Kestrion_GetDeviceConfigFromHttp(const char* address, tagHttpDeviceConfig* config);
KESTRION_API uint32_t Kestrion_GetProtCapFromHttp(const char* address, tagHttpProtCap* capability);

/* ---- configuration get and set --------------------------------------------------- */

/*
 * A device's configuration is read and written one part at a time: mainCommand is the
 * configuration id (odd to read, even to write; only its low 16 bits choose, the high
 * ones travel as they are), assistCommand the part (0xFFFFFFFF the whole configuration
 * of the id, else one bit or a small index), and the data the host's flat structure of
 * that part (kestrioncfg*.h). configLen is the length of the data: 1 to 0x80000 for a
 * write; 0 to 0x80000 for a read, 0 meaning 0x80000. A read writes exactly that many
 * bytes of data (bytes the device did not fill come back as 0) and afterwards holds the
 * device's length in configLen. The reserved words are not read; a read sets them to 0.
 * The result of a read is 0 also when the device's reply lacked the part: test the
 * valid words of the data.
 */
#define KESTRION_CONFIG_MAX_LEN 0x80000

/* The first layout: the data inside the block (0x80018 bytes). */
typedef struct tagKestrionCfgInfoBlock {
    uint32_t mainCommand;
    uint32_t assistCommand;
    uint8_t data[KESTRION_CONFIG_MAX_LEN];
    uint32_t configLen;
    uint32_t reserved[3];
} KestrionCfgInfoBlock;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgInfoBlock) == 0x80018, "KestrionCfgInfoBlock layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgInfoBlock, configLen) == 0x80008, "KestrionCfgInfoBlock layout");

/*
 * The second layout: a 0x18-byte header followed at once by the data, which must hold
 * configLen bytes (0x80000 for a read with configLen 0). reserved[0] is the command
 * extension of the V3 calls.
 */
typedef struct tagKestrionCfgInfoBlockV2 {
    uint32_t mainCommand;
    uint32_t assistCommand;
    uint32_t configLen;
    uint32_t reserved[3];
    /* configLen bytes of data follow */
} KestrionCfgInfoBlockV2;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgInfoBlockV2) == 0x18, "KestrionCfgInfoBlockV2 layout");

/*
 * Writes one part of the configuration. Returns 0; 2 not started; 4 no block, login
 * handle 0xFFFFFFFF, configLen 0 or above 0x80000; 18 no client behind the handle; 12
 * the client is offline; 1 the request could not be sent; 9 no reply in time; 30 the
 * device answered with its error header; else the device's own result.
 */
KESTRION_API uint32_t Kestrion_SetConfig(uint32_t loginHandle, const KestrionCfgInfoBlock* block);
/*
 * Reads one part of the configuration into the block; on success mainCommand and
 * assistCommand hold the device's echo. Returns 0; 2; 4 no block, handle 0xFFFFFFFF or
 * configLen above 0x80000; 18; 15 the client is offline; 1 the request could not be sent
 * or the device's reply echoed another id or part (or none); 9; 30; else the device's
 * own result (32 when its reply carried none). On any failure the block is untouched.
 */
KESTRION_API uint32_t Kestrion_GetConfig(uint32_t loginHandle, KestrionCfgInfoBlock* block);
/* As Kestrion_SetConfig and Kestrion_GetConfig, on the second layout. */
KESTRION_API uint32_t Kestrion_SetConfigV2(uint32_t loginHandle, const KestrionCfgInfoBlockV2* block);
KESTRION_API uint32_t Kestrion_GetConfigV2(uint32_t loginHandle, KestrionCfgInfoBlockV2* block);
/*
 * As the V2 calls, after folding the command extension into the id: mainCommand becomes
 * mainCommand | (reserved[0] << 16) in the host's block, before anything is checked and
 * whatever the result (a second call with another extension keeps the first one's bits).
 */
KESTRION_API uint32_t Kestrion_SetConfigV3(uint32_t loginHandle, KestrionCfgInfoBlockV2* block);
KESTRION_API uint32_t Kestrion_GetConfigV3(uint32_t loginHandle, KestrionCfgInfoBlockV2* block);

/* ---- devices that register themselves ------------------------------------------ */

/*
 * One registration, as a device announced itself on a connection to the listener. The
 * numbers and texts are the device's own and NOT AUTHENTICATED: anyone who can reach the
 * port can register with any identity. DeviceIP is the address the connection came
 * from (never the address the device states), or "0.0.0.0" when it cannot be read.
 * Texts are zero-terminated; an attribute the device left out reads as 0 or "".
 */
typedef struct tagKestrionDeviceRegisterInfo {
    uint32_t DeviceID;
    char DeviceIP[16];
    char DeviceMAC[18];
    uint32_t DeviceCmdPort;
    uint32_t HTTPPort;
    uint32_t DeviceType;
    char DeviceVersion[20];
    uint32_t DeviceMaxConnect;
} KestrionDeviceRegisterInfo;

KESTRION_STATIC_ASSERT(sizeof(KestrionDeviceRegisterInfo) == 76, "KestrionDeviceRegisterInfo layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionDeviceRegisterInfo, DeviceMAC) == 20, "KestrionDeviceRegisterInfo layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionDeviceRegisterInfo, DeviceCmdPort) == 40,
                       "KestrionDeviceRegisterInfo layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionDeviceRegisterInfo, DeviceVersion) == 52,
                       "KestrionDeviceRegisterInfo layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionDeviceRegisterInfo, DeviceMaxConnect) == 72,
                       "KestrionDeviceRegisterInfo layout");

/*
 * Called once for every registration, on the receive thread of its connection (two
 * devices may be served at once on two threads). The record is valid only during the
 * call. Inside it, Kestrion_DeviceRegisterListenStop and Kestrion_Stop return 1.
 */
typedef void (*KestrionDeviceRegisterCallback)(const KestrionDeviceRegisterInfo* info);

/*
 * Listens for devices on TCP port `port` (its low 16 bits) of EVERY local IPv4 address;
 * `reserved` is not used. Each device is answered with the host's time in UTC; the
 * library does not log in to it. The connection stays open while the device keeps it;
 * one that sends no registration within the media time-out (attribute 3) is closed, and
 * at most 512 are held at once (the next is closed at once). Closed connections are
 * freed by the library's own threads, so the library should be started. Returns 0, or 1
 * when already listening or when the port cannot be listened on (the listener then
 * stays stopped and the call may be retried), and 1 from inside the registration
 * callback. Works without Kestrion_Start;
 * Kestrion_Stop stops the listener.
 */
KESTRION_API uint32_t Kestrion_DeviceRegisterListenStart(uint32_t reserved, uint32_t port);
/* Closes the port and every registration connection: 0, or 1 when not listening or
 * when called from inside the registration callback. */
KESTRION_API uint32_t Kestrion_DeviceRegisterListenStop(void);
/* Sets the registration callback (it stays set): 0, or 4 for NULL (the earlier one is
 * kept). Without a callback devices are still answered. */
KESTRION_API uint32_t Kestrion_DeviceRegisterCB(KestrionDeviceRegisterCallback callback);

/* ---- transparent data ------------------------------------------------------------ */

/*
 * Passes bytes the library does not interpret to the device and returns its answer.
 * The request travels as XML attribute text: only the bytes before its first zero byte
 * reach the device, while the length sent is the whole length given. The answer comes
 * back as text too (up to its first zero byte, the rest zero), with the length the
 * device states for it, at most 0x80000 bytes: a longer statement is cut to 0x80000.
 *
 * Kestrion_TransparentData: `buffer` holds the request and receives the answer, so it
 * must hold 0x80000 bytes. *length: in, the request's length (a negative one sends the
 * bytes up to the first zero byte within 0x80000); out, the answer's length. Returns 0;
 * 2; 4 a null pointer, handle 0xFFFFFFFF, length 0 or above 0x80000; 18 no login behind
 * the handle; 15 not online; 1 the request could not be sent (also when it does not fit
 * the command connection's buffer); 9 no answer in time; 30 the device answered with its
 * error header; any other value is the device's own code. Buffer and length are written
 * only on success.
 *
 * Kestrion_TransparentDataV2: the request is `requestLength` bytes (a negative length
 * gives 4); on success *response is a buffer of *responseLength bytes allocated by the
 * library (also for an empty answer), which the host gives back with
 * Kestrion_ReleaseTransparentDataV2Buffer. Otherwise the same codes, and nothing is
 * allocated.
 */
KESTRION_API uint32_t Kestrion_TransparentData(uint32_t loginHandle, char* buffer, int32_t* length);
KESTRION_API uint32_t Kestrion_TransparentDataV2(uint32_t loginHandle, const char* request, int32_t requestLength,
                                                 char** response, uint32_t* responseLength);
/* Frees a buffer of Kestrion_TransparentDataV2 (NULL is allowed); always 0. */
KESTRION_API uint32_t Kestrion_ReleaseTransparentDataV2Buffer(char* buffer);
/* The transparent channel is not supported: these always return 31, started or not. */
KESTRION_API uint32_t Kestrion_TransparentChannelConnect(uint32_t loginHandle, uint32_t param1, uint32_t param2);
KESTRION_API uint32_t Kestrion_TransparentChannelDisconnect(uint32_t channel);
KESTRION_API uint32_t Kestrion_TransparentChannelWrite(uint32_t channel, uint32_t param);
KESTRION_API uint32_t Kestrion_TransparentChannelCB(uint32_t channel, uint32_t callback, uint32_t userData);

/* ---- text to dot lattice ------------------------------------------------------- */

/* Font description for Kestrion_StringToLattice (the layout of a Windows LOGFONTA). */
typedef struct tagKestrionLogFont {
    int32_t lfHeight;        /* < 0: character height in pixels; > 0: cell height */
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;        /* 400 normal, 700 bold */
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;       /* 0 ANSI, 1 DEFAULT, 134 GB2312 (Chinese) */
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char lfFaceName[32];     /* zero-terminated face name */
} KestrionLogFont;

KESTRION_STATIC_ASSERT(sizeof(KestrionLogFont) == 60, "KestrionLogFont layout");

/*
 * Renders text (lines separated by "\r\n" or "\n") into a one-bit dot lattice.
 * lattice: rows of ceil(width/8) bytes, bit 0 of a byte is the leftmost dot.
 * size: in, the buffer's length in bytes; out, the lattice's size in dots (width*height).
 * width, height: filled only when both are given.
 * Returns 0, 1 (rendering failed), 4 (a missing argument) or 5 (buffer too small; *size
 * unchanged). Works without Kestrion_Start.
 */
KESTRION_API uint32_t Kestrion_StringToLattice(const char* text, const KestrionLogFont* font,
                                               uint8_t* lattice, uint32_t* size,
                                               uint32_t* width, uint32_t* height);

#ifdef __cplusplus
}
#endif

/* The host forms of the configuration, one header an area. */
#include "kestrioncfgnetwork.h"
#include "kestrioncfgdevice.h"
#include "kestrioncfguser.h"
#include "kestrioncfgalarm.h"
#include "kestrioncfgmanagement.h"
#include "kestrioncfgencoding.h"
#include "kestrioncfgfront.h"
#include "kestrioncfgpreview.h"
#include "kestrioncfgschedule.h"
#include "kestrioncfgptz.h"
#include "kestrioncfgpicture.h"
#include "kestrioncfgplatform.h"
#include "kestrioncfgdisplay.h"
#include "kestrioncfgimage.h"

#endif /* KESTRION_H */
