/* A host written to the documented callback signatures: every stream callback returns
 * uint32_t. Compiled as C with every warning an error, so a header whose callback types
 * differ from these fails the build. */
#include "kestrion.h"

static uint32_t OnLiveFrame(uint32_t streamHandle, KestrionRealFrameInfo* frame, uint32_t userData)
{
    (void)streamHandle;
    (void)frame;
    (void)userData;
    return 0;
}

static uint32_t OnHistoryFrame(uint32_t streamHandle, KestrionHistoryFrameInfo* frame, uint32_t userData)
{
    (void)streamHandle;
    (void)frame;
    (void)userData;
    return 0;
}

static uint32_t OnVoice(uint32_t streamHandle, uint32_t kind, KestrionVoiceData* block, uint32_t userData)
{
    (void)streamHandle;
    (void)kind;
    (void)block;
    (void)userData;
    return 0;
}

uint32_t races_set_every_callback(uint32_t live, uint32_t desktop, uint32_t playback, uint32_t talk);

uint32_t races_set_every_callback(uint32_t live, uint32_t desktop, uint32_t playback, uint32_t talk)
{
    const KestrionRealFrameCallback frame = OnLiveFrame;
    return Kestrion_StreamMediaCB(live, frame, 1) | Kestrion_StreamMediaRawCB(live, OnLiveFrame, 2) |
           Kestrion_RemoteDesktopMediaCB(desktop, OnLiveFrame, 3) | Kestrion_HistoryStreamCB(playback, OnHistoryFrame, 4) |
           Kestrion_VoiceStreamCB(talk, OnVoice, 5);
}
