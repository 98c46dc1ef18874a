// The areas of the configuration translation: one line each. An area defines its
// rows, forms and static records in its own file (cfginfotranslation<area>.cpp) with
// KST_CFG_AREA_DEFINE, inside namespace ZEP_CmdPacket.
#include "cfginfotranslation.h"

#define KST_CFG_AREA_LIST(X) \
    X(Network)               \
    X(User)                  \
    X(Alarm)                 \
    X(Management)            \
    X(Encoding)              \
    X(FrontDevices)          \
    X(Preview)               \
    X(Device)                \
    X(Schedule)              \
    X(Ptz)                   \
    X(Picture)               \
    X(Platform)              \
    X(Display)               \
    X(Image)                 \
    /* one X(Name) line an area, above this one */

namespace ZEP_CmdPacket {

#define KST_CFG_AREA_DECLARE(NAME) extern const CfgArea g_CfgArea##NAME;
KST_CFG_AREA_LIST(KST_CFG_AREA_DECLARE)
#undef KST_CFG_AREA_DECLARE

CfgAreaList CfgAreas()
{
#define KST_CFG_AREA_ENTRY(NAME) &g_CfgArea##NAME,
    static const CfgArea* const kAreas[] = {KST_CFG_AREA_LIST(KST_CFG_AREA_ENTRY)};
#undef KST_CFG_AREA_ENTRY
    return CfgAreaList{kAreas, static_cast<uint32_t>(sizeof(kAreas) / sizeof(kAreas[0]))};
}

} // namespace ZEP_CmdPacket
