// A pool of at most N values, each with a state word (1 free, 2 used), that behaves as
// TFixedSlots (the lowest free slot is taken, N is the limit) but holds its values in
// chunks of C slots made as the slots are first taken: a table of a few dozen entries
// costs a few dozen entries, not N. A chunk, once made, stays at its address until the
// pool ends, so a value read by another thread never moves; a slot beyond every made
// chunk reads as free.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace ZEP_CommonKit {

template <typename T, uint32_t N, uint32_t C = 64>
class TChunkedSlots {
    static_assert(C > 0 && N % C == 0, "the pool is a whole number of chunks");

public:
    enum : uint32_t { eSlotFree = 1, eSlotUsed = 2 };

    TChunkedSlots()
    {
        for (std::atomic<Chunk*>& chunk : m_apChunk)
            chunk.store(nullptr, std::memory_order_relaxed);
    }
    ~TChunkedSlots()
    {
        for (std::atomic<Chunk*>& chunk : m_apChunk)
            delete chunk.load(std::memory_order_relaxed);
    }
    TChunkedSlots(const TChunkedSlots&) = delete;
    TChunkedSlots& operator=(const TChunkedSlots&) = delete;

    // Every slot free again; the chunks are kept.
    void Reset()
    {
        for (uint32_t c = 0; c < kChunks; ++c) {
            if (Chunk* chunk = Made(c))
                for (uint32_t& state : chunk->adwState)
                    state = eSlotFree;
        }
    }
    void Clear() { Reset(); }

    uint32_t Insert(uint32_t* pdwIndex, const T& value)
    {
        for (uint32_t c = 0; c < kChunks; ++c) {
            Chunk* chunk = Made(c);
            if (chunk == nullptr) {
                chunk = new Chunk;
                m_apChunk[c].store(chunk, std::memory_order_release);
            }
            for (uint32_t i = 0; i < C; ++i) {
                if (chunk->adwState[i] != eSlotFree)
                    continue;
                chunk->aValue[i] = value;
                chunk->adwState[i] = eSlotUsed;
                if (pdwIndex != nullptr)
                    *pdwIndex = c * C + i;
                return 0;
            }
        }
        return 1;
    }

    uint32_t Remove(uint32_t dwIndex)
    {
        uint32_t* state = State(dwIndex);
        if (state == nullptr || *state == eSlotFree)
            return 1;
        *state = eSlotFree;
        return 0;
    }

    bool IsUsed(uint32_t dwIndex) const
    {
        const uint32_t* state = State(dwIndex);
        return state != nullptr && *state != eSlotFree;
    }

    // The value of a slot of a made chunk; null for any other.
    T* At(uint32_t dwIndex)
    {
        Chunk* chunk = dwIndex < N ? Made(dwIndex / C) : nullptr;
        return chunk != nullptr ? &chunk->aValue[dwIndex % C] : nullptr;
    }
    const T* At(uint32_t dwIndex) const { return const_cast<TChunkedSlots*>(this)->At(dwIndex); }

    uint32_t Count(uint32_t* pdwCount) const
    {
        uint32_t count = 0;
        for (uint32_t c = 0; c < kChunks; ++c) {
            if (const Chunk* chunk = Made(c))
                for (uint32_t state : chunk->adwState)
                    count += state != eSlotFree ? 1 : 0;
        }
        if (pdwCount != nullptr)
            *pdwCount = count;
        return 0;
    }

    uint32_t Find(uint32_t* pdwIndex, const T& probe) const
    {
        for (uint32_t c = 0; c < kChunks; ++c) {
            const Chunk* chunk = Made(c);
            if (chunk == nullptr)
                return 1; // chunks are made in order: none follows
            for (uint32_t i = 0; i < C; ++i) {
                if (chunk->adwState[i] != eSlotFree && chunk->aValue[i] == probe) {
                    if (pdwIndex != nullptr)
                        *pdwIndex = c * C + i;
                    return 0;
                }
            }
        }
        return 1;
    }

    static constexpr uint32_t Capacity() { return N; }

private:
    static constexpr uint32_t kChunks = N / C;
    struct Chunk {
        Chunk()
        {
            for (uint32_t& state : adwState)
                state = eSlotFree;
        }
        T aValue[C];
        uint32_t adwState[C];
    };

    Chunk* Made(uint32_t c) const { return m_apChunk[c].load(std::memory_order_acquire); }
    uint32_t* State(uint32_t dwIndex) const
    {
        Chunk* chunk = dwIndex < N ? Made(dwIndex / C) : nullptr;
        return chunk != nullptr ? &chunk->adwState[dwIndex % C] : nullptr;
    }

    std::atomic<Chunk*> m_apChunk[kChunks];
};

} // namespace ZEP_CommonKit
