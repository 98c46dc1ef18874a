/*
 * Each record pairs a plain body struct of fixed-width integers with a class that hands itself and
 * that body to TCfgRecord, so the shared base knows both types at compile time. Settings that are
 * records themselves become class members beside the body. CPacketAlarmCfg gathers the channel,
 * exception, picture and alias records into one tree, while CPacketAlarmCfgEx holds the snapshot
 * capability separately.
 */
#ifndef KST_CFGINFOPACKETALARM_H
#define KST_CFGINFOPACKETALARM_H

// Alarm inputs and outputs, system exception checks, alarm pictures and the
// snapshot capability.

#include <cstddef>
#include <cstdint>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
struct tagAlarmInChannelBody
{
    int32_t m_bValid = 0;
    int32_t AlarmInType = 0;
};
KST_CFG_SIZE(tagAlarmInChannelBody, 8);

class CPacketAlarmInChannel : public TCfgRecord<CPacketAlarmInChannel, tagAlarmInChannelBody>
{
    KST_CFG_RECORD(CPacketAlarmInChannel);

public:
    // Nested records stay outside tagAlarmInChannelBody, so adding one here leaves its 8 bytes
    // unchanged.
    CPacketHandleException HandleException;
    CPacketTimeSchedule AlarmInChannelTime;
};

struct tagAlarmOutChannelBody
{
    int32_t m_bValid = 0;
    int32_t AlarmOutDelay = 0;
};
KST_CFG_SIZE(tagAlarmOutChannelBody, 8);

class CPacketAlarmOutChannel : public TCfgRecord<CPacketAlarmOutChannel, tagAlarmOutChannelBody>
{
    KST_CFG_RECORD(CPacketAlarmOutChannel);

public:
    CPacketTimeSchedule AlarmOutChannelTime;
};

struct tagSystemExceptionBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
    int32_t CheckTime = 0;
};
KST_CFG_SIZE(tagSystemExceptionBody, 12);

class CPacketSystemException : public TCfgRecord<CPacketSystemException, tagSystemExceptionBody>
{
    KST_CFG_RECORD(CPacketSystemException);

public:
    CPacketHandleException HandleException;
};

struct tagAlarmCapturePicBody
{
    int32_t m_bValid = 0;
    int32_t CapPicCount = 0;
    int32_t CapPicIntervalTime = 0;
    uint32_t Resolution = 0;
    uint32_t Quality = 0;
};
KST_CFG_SIZE(tagAlarmCapturePicBody, 20);

class CPacketAlarmCapturePic : public TCfgRecord<CPacketAlarmCapturePic, tagAlarmCapturePicBody>
{
    KST_CFG_RECORD(CPacketAlarmCapturePic);
};

// The whole alarm configuration.
class CPacketAlarmCfg : public TCfgRecord<CPacketAlarmCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketAlarmCfg);

public:
    CPacketWorkMode WorkMode;
    // The input channels and both input alias arrays take 16, the output ones 8; changing one
    // count alone leaves channels and aliases unequal in number.
    TCfgArray<CPacketAlarmInChannel, 16> AlarmInArray;
    TCfgArray<CPacketAlarmOutChannel, 8> AlarmOutArray;
    CPacketAlarmCapturePic AlarmCapturePic;
    TCfgArray<CPacketSystemException, 8> SystemExceptionArray;
    TCfgArray<CPacketAliasName, 16> AlarmInAlias;
    TCfgArray<CPacketAliasName, 8> AlarmOutAlias;
    TCfgArray<CPacketAliasName_1, 16> AlarmInAlias_1;
    TCfgArray<CPacketAliasName_1, 8> AlarmOutAlias_1;
};

struct tagSnapshotCapBody
{
    int32_t m_bValid = 0;
    int32_t resolution = 0;
    uint16_t dyn_reso = 0;
    // Spells out the two bytes that alignment would add anyway: 4 + 4 + 2 is 10, rounded up to 12.
    uint8_t Reserved[2] = {};
};
KST_CFG_SIZE(tagSnapshotCapBody, 12);
// The size alone would miss a reorder: swapping dyn_reso and Reserved still gives 12 bytes but
// moves dyn_reso to offset 10.
static_assert(offsetof(tagSnapshotCapBody, dyn_reso) == 8, "tagSnapshotCapBody::dyn_reso");

class CPacketSnapshotCap : public TCfgRecord<CPacketSnapshotCap, tagSnapshotCapBody>
{
    KST_CFG_RECORD(CPacketSnapshotCap);
};

// The extended alarm record: the snapshot capability alone.
class CPacketAlarmCfgEx : public TCfgRecord<CPacketAlarmCfgEx, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketAlarmCfgEx);

public:
    CPacketSnapshotCap snapshot_cap;
};
} // namespace ZEP_CmdPacket

#endif
