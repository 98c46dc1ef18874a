// Reading hostile record-set files: any count, any bytes in the fixed-width fields, any
// length. The reader stays inside its nodes and its fields, every time text it gives is
// terminated within 14 characters, and it never claims more nodes than it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recordsetfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the number of nodes (1..64); the rest is the file.
    if (size == 0)
        return 0;
    const uint32_t capacity = 1 + data[0] % 64;
    std::vector<uint8_t> file(data + 1, data + size);
    std::vector<KestrionHistoryQueryRecord> nodes(capacity);
    std::FILE* f = ::fmemopen(file.empty() ? nullptr : file.data(), file.size(), "rb");
    if (f == nullptr)
        return 0;
    int32_t count = 0;
    uint32_t filled = 0;
    const uint32_t result = ZEP_NWHistoryQuery::ReadRecordSet(f, nodes.data(), capacity, &count, &filled);
    std::fclose(f);
    if (result != 0 && (file.size() >= 8 || filled != 0))
        std::abort();
    if (filled > capacity || (count >= 0 && filled > static_cast<uint32_t>(count)))
        std::abort();
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    if (file.size() >= 8 && filled != std::min({wanted, static_cast<size_t>(capacity), (file.size() - 8) / 78}))
        std::abort();
    for (uint32_t i = 0; i < filled; ++i) {
        if (strnlen(nodes[i].startTime, 15) > 14 || strnlen(nodes[i].stopTime, 15) > 14)
            std::abort();
    }
    // Every field on its own, at its full width.
    if (file.size() >= 32)
        (void)ZEP_NWHistoryQuery::RecordSetDecimal(file.data(), 32);
    return 0;
}
