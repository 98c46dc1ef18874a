// Every command packet type: its id (the "ID" of a command document), class, element
// name, direction, and whether a packet registry holds a factory and a process for it.
#pragma once
#include <cstdint>

#include "cmdpacketdefine.h"
#include "eventpacketdefine.h"
#include "heartbeatpacketdefine.h"
#include "querypacketdefine.h"
#include "remotecommandpacketdefine.h"
#include "streampacketdefine.h"

namespace ZEP_NWCommunicationEngine {

enum ePacketDirection : uint32_t {
    ePacketRequestOut = 1,      // sent by the library, which awaits the reply
    ePacketRequestOutNeverSent, // a request the library has but never sends
    ePacketReplyIn,             // the device's answer, handed to the waiting caller
    ePacketReplyInNeverAwaited, // an answer accepted when it comes, never waited for
    ePacketNoticeIn,            // sent by the device unasked
    ePacketRequestIn,           // sent by the device unasked, answered by the library
    ePacketReplyOut,            // the library's answer to a device request or notice
    ePacketReplyNeverSent,      // an answer the library never sends
};

struct tagPacketTypeInfo {
    uint32_t dwTypeID;
    const char* pszClass;
    const char* pszElement;
    ePacketDirection eDirection;
    uint32_t adwAnswers[2]; // for replies: the request ids answered (0 when unused)
    uint8_t bFactory;       // a factory is registered for the id
    uint8_t bProcess;       // a process is registered for the id
};

// The table, ordered by group; 138 entries.
uint32_t GetPacketTypeTable(const tagPacketTypeInfo** table, uint32_t* count);
// The entry of a type id, or null for an id that has no class.
const tagPacketTypeInfo* FindPacketType(uint32_t typeId);

} // namespace ZEP_NWCommunicationEngine
