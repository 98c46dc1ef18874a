// The library's own version of each device function.
#pragma once
#include <cstdint>

namespace ZEP_ApplicationLayer {

// The version of one device function; the fourth word is always 0.
struct tagFunctionRecord {
    uint32_t Major;
    uint32_t Minor;
    uint32_t Revision;
    uint32_t Reserved;
};
static_assert(sizeof(tagFunctionRecord) == 16, "function record is four words");

// 32 records, one per device function index (28 to 31 are reserved); all zero
// until SetDefault. Written only by the default fill inside the library start,
// read by the version checks afterwards, so it has no lock.
class FunctionManager {
public:
    static constexpr int32_t kFunctionCount = 32;

    FunctionManager();
    virtual ~FunctionManager();

    // 0, or 1 (nothing written) for an index outside 0..31 or a null record.
    uint32_t Set(int32_t index, const tagFunctionRecord* record);
    uint32_t Get(int32_t index, tagFunctionRecord* record) const;
    // Writes the library's defaults; returns 1 (its caller takes 0 as failure).
    uint32_t SetDefault();

    // The element name under which a device lists function index in its login
    // reply; null for the indexes without a name (14, 25, 28 to 31 and others).
    static const char* GetFunctionName(int32_t index);

private:
    tagFunctionRecord m_atFunction[kFunctionCount];
};

} // namespace ZEP_ApplicationLayer
