// One (key, value) entry of a lookup table.
#pragma once

namespace ZEP_CommonKit {

// Two pairs are equal when their keys are equal OR their values are equal: a probe
// built from a key and a null value finds the key, one built from a value finds it.
template <typename K, typename V>
class TValuePair {
public:
    TValuePair() : m_tKey(), m_tValue() {}
    TValuePair(const K& key, const V& value) : m_tKey(key), m_tValue(value) {}
    TValuePair(const TValuePair& other) : m_tKey(other.m_tKey), m_tValue(other.m_tValue) {}
    virtual ~TValuePair() {}

    TValuePair& operator=(const TValuePair& other)
    {
        if (this != &other) {
            m_tKey = other.m_tKey;
            m_tValue = other.m_tValue;
        }
        return *this;
    }

    bool operator==(const TValuePair& other) const
    {
        return m_tKey == other.m_tKey || m_tValue == other.m_tValue;
    }

    const K& GetKey() const { return m_tKey; }
    const V& GetValue() const { return m_tValue; }

private:
    K m_tKey;
    V m_tValue;
};

} // namespace ZEP_CommonKit
