// The front-device area of the configuration translation: the list of a
// recorder's front devices (get 400, set 401), their states (get 404, set 405) and
// one front device's network settings (set 403), with their host forms
// (kestrioncfgfront.h). Every text is a bounded copy.
#include <cstddef>

#include "cfginfopacketfront.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

using HDevice = KestrionCfgFrontDevice;
using BDevice = tagFrontDeviceInfoBody;
// An entry pairs one body member with its offset in the host struct, so the two layouts may differ
// in order. A member added to both sides is carried only once it has an entry here.
constexpr CfgHostField kDeviceFields[] = {
    KST_CFG_HOST_NUMBER(BDevice, m_bValid, offsetof(HDevice, valid)),
    KST_CFG_HOST_BOUNDED(BDevice, DevName, offsetof(HDevice, devName)),
    KST_CFG_HOST_BOUNDED(BDevice, User, offsetof(HDevice, user)),
    KST_CFG_HOST_BOUNDED(BDevice, Password, offsetof(HDevice, password)),
    KST_CFG_HOST_BOUNDED(BDevice, IP, offsetof(HDevice, ip)),
    KST_CFG_HOST_BOUNDED(BDevice, Mac, offsetof(HDevice, mac)),
    KST_CFG_HOST_NUMBER(BDevice, DevType, offsetof(HDevice, devType)),
    KST_CFG_HOST_NUMBER(BDevice, ProtocolType, offsetof(HDevice, protocolType)),
    KST_CFG_HOST_NUMBER(BDevice, FrontDevChan, offsetof(HDevice, frontDevChan)),
    KST_CFG_HOST_NUMBER(BDevice, DevPort, offsetof(HDevice, devPort)),
    KST_CFG_HOST_NUMBER(BDevice, Action, offsetof(HDevice, action)),
    KST_CFG_HOST_BOUNDED(BDevice, DevUID, offsetof(HDevice, devUID)),
};
KST_CFG_FORM(kFormDevice, CPacketFrontDeviceInfo, sizeof(HDevice), kDeviceFields);

// The leading word goes across as a raw block of 4 bytes at offset 0, so both sides must start
// with it. Device i then lies at the offset of device plus i * sizeof(HDevice), which makes the
// host's array stride part of the layout.
constexpr CfgHostField kListFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketFrontDeviceList, FrontDevChannel, offsetof(KestrionCfgFrontDeviceList, device),
                       kFormDevice, CPacketFrontDeviceList::DEVICES, sizeof(HDevice)),
};
KST_CFG_FORM(kFormList, CPacketFrontDeviceList, sizeof(KestrionCfgFrontDeviceList), kListFields);

// Bytes 8 to 71 of a state stay as the caller left them.
constexpr CfgHostField kStateFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(CPacketFrontDeviceState::Body))};
// The host size given here is the whole state, while its table copies only the size of the body.
// The list below steps by the whole size, so the untouched tail is skipped for each state.
KST_CFG_FORM(kFormState, CPacketFrontDeviceState, sizeof(KestrionCfgFrontDeviceState), kStateFields);

// The count is a literal 32 here, not a class constant as in the device list, so it has to be kept
// equal to the length of FrontDevState by hand.
constexpr CfgHostField kStatesFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketFrontDeviceStateList, FrontDevState, offsetof(KestrionCfgFrontDeviceStateList, device),
                       kFormState, 32, sizeof(KestrionCfgFrontDeviceState)),
};
KST_CFG_FORM(kFormStates, CPacketFrontDeviceStateList, sizeof(KestrionCfgFrontDeviceStateList), kStatesFields);

using HNetwork = KestrionCfgFrontDeviceNetwork;
using BNetwork = tagFrontDeviceNetworkBody;
// These are separate from the device table although many names recur: the network body has its own
// offsets and adds Netmask, Gateway and UUid.
constexpr CfgHostField kNetworkFields[] = {
    KST_CFG_HOST_NUMBER(BNetwork, m_bValid, offsetof(HNetwork, valid)),
    KST_CFG_HOST_BOUNDED(BNetwork, User, offsetof(HNetwork, user)),
    KST_CFG_HOST_BOUNDED(BNetwork, Password, offsetof(HNetwork, password)),
    KST_CFG_HOST_BOUNDED(BNetwork, IP, offsetof(HNetwork, ip)),
    KST_CFG_HOST_BOUNDED(BNetwork, Netmask, offsetof(HNetwork, netmask)),
    KST_CFG_HOST_BOUNDED(BNetwork, Gateway, offsetof(HNetwork, gateway)),
    KST_CFG_HOST_BOUNDED(BNetwork, Mac, offsetof(HNetwork, mac)),
    KST_CFG_HOST_BOUNDED(BNetwork, UUid, offsetof(HNetwork, uuid)),
    KST_CFG_HOST_NUMBER(BNetwork, DevPort, offsetof(HNetwork, devPort)),
};
KST_CFG_FORM(kFormNetwork, CPacketFrontDeviceNetwork, sizeof(HNetwork), kNetworkFields);

// A static row names a record by its id and a local row names a class. The 0 in the get place of
// the 403 row means that network settings can only be written.
constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(400, 401, CFG_SELECTOR_ALL, CFG_STATIC_FRONT_DEVICE_LIST, nullptr, kFormList),
    KST_CFG_ROW_LOCAL(0, 403, CFG_SELECTOR_ALL, CPacketFrontDeviceNetwork, nullptr, kFormNetwork),
    KST_CFG_ROW_STATIC(404, 405, CFG_SELECTOR_ALL, CFG_STATIC_FRONT_DEVICE_STATE_LIST, nullptr, kFormStates),
};

// Both static ids used in kRows need their class here. The network row is local and so has no
// entry.
constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_FRONT_DEVICE_LIST, CPacketFrontDeviceList),
    KST_CFG_STATIC(CFG_STATIC_FRONT_DEVICE_STATE_LIST, CPacketFrontDeviceStateList),
};

} // namespace

KST_CFG_AREA_DEFINE(FrontDevices, kRows, kStatics);

} // namespace ZEP_CmdPacket
