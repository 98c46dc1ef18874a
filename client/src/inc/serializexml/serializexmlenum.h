#ifndef KST_SERIALIZEXML_SERIALIZEXMLENUM_H
#define KST_SERIALIZEXML_SERIALIZEXMLENUM_H

#include <cstdint>

// Enumerations that packets and records carry as XML attributes. Each is held
// in 32 bits and travels as a signed decimal number; the packets and records
// that use them add their enumerators.

// Queries, file transfer and remote control.
enum eTransferFileType : int32_t {};
enum eRTPStreamTransferMode : int32_t {};
enum eStreamMediaType : int32_t {};
enum eStreamTransferMode : int32_t {};
enum eDeviceProtocolType : int32_t {};
enum eStreamSourceType : int32_t {};
enum eHistoryStreamType : int32_t {};

// Configuration records.
enum eDSTTimeFormat : int32_t {};
enum eQKDateFormat : int32_t {};
enum eQKTimeFormat : int32_t {};
enum eQKUserLevel : int32_t {};
enum eQKNetworkCardType : int32_t {};
enum eQKPTZActionType : int32_t {};
enum eQKDiskStatus : int32_t {};
enum eQKDiskType : int32_t {};
enum eQUMRAWorkMode : int32_t {};

#endif
