// A fixed table of (type id, factory) pairs: creates objects of one family by id.
#pragma once
#include <cstdint>

#include "template/tfactory.h"
#include "template/tchunkedslots.h"
#include "template/tvaluepair.h"

namespace ZEP_CommonKit {

// Filled once by its owner while nothing else uses it, read afterwards without a
// lock. Registration has no duplicate check: an id registered twice fills two
// slots and every lookup finds the lower one. Lookups scan from slot 0 upward.
// The table neither owns nor frees its factories. It logs nothing.
template <class TBase, class K = uint32_t, uint32_t N = 512, class TPolicy = TCreateOpNewPolicy<TBase, TBase>>
class TFactoryAssemble {
public:
    using Factory = TFactoryInterface<TBase>;
    using Pair = TValuePair<K, Factory*>;

    TFactoryAssemble() { m_cSlots.Reset(); }
    virtual ~TFactoryAssemble() { m_cSlots.Reset(); }
    TFactoryAssemble(const TFactoryAssemble&) = delete;
    TFactoryAssemble& operator=(const TFactoryAssemble&) = delete;

    // 0 stored in the first free slot; 1 when every slot is used (or for a null
    // factory, which would match every lookup).
    virtual uint32_t Register(K key, Factory* factory)
    {
        if (factory == nullptr)
            return 1;
        uint32_t index = 0;
        return m_cSlots.Insert(&index, Pair(key, factory));
    }

    // Frees the first used slot whose id equals key or whose factory equals
    // factory; 1 when there is none.
    virtual uint32_t UnRegister(K key, Factory* factory)
    {
        uint32_t index = 0;
        if (m_cSlots.Find(&index, Pair(key, factory)) != 0)
            return 1;
        return m_cSlots.Remove(index);
    }

    // 0 with a new object in *object; 1 when no factory is registered for the id
    // (*object untouched) or the factory gave nothing (*object null).
    virtual uint32_t Create(K key, TBase** object)
    {
        Factory* factory = Lookup(key);
        if (factory == nullptr || object == nullptr)
            return 1;
        *object = factory->Create();
        return *object != nullptr ? 0 : 1;
    }

    // The factory's Destroy result; 1 (object not freed) when no factory is
    // registered for the id.
    virtual uint32_t Destroy(K key, TBase* object)
    {
        Factory* factory = Lookup(key);
        if (factory == nullptr)
            return 1;
        return factory->Destroy(object);
    }

    // The pair in a slot, for inspection: 0, or 1 when the slot is out of range or free.
    uint32_t GetEntry(uint32_t slot, K* key, Factory** factory) const
    {
        if (!m_cSlots.IsUsed(slot))
            return 1;
        const Pair* pair = m_cSlots.At(slot);
        if (key != nullptr)
            *key = pair->GetKey();
        if (factory != nullptr)
            *factory = pair->GetValue();
        return 0;
    }

    static constexpr uint32_t Capacity() { return N; }

private:
    Factory* Lookup(K key) const
    {
        uint32_t index = 0;
        if (m_cSlots.Find(&index, Pair(key, nullptr)) != 0)
            return nullptr;
        return m_cSlots.At(index)->GetValue();
    }

    // Sized to the registrations, up to N.
    TChunkedSlots<Pair, N> m_cSlots;
};

} // namespace ZEP_CommonKit
