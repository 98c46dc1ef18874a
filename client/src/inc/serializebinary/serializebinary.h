// Big-endian binary archive: every binary header and packet reaches the wire through it.
//
// A binary class names its fields once, in its Serialize, by applying operator& to each
// field in wire order; the archive's mode decides whether the field is written or read.
// Integers wider than one byte travel most significant byte first; a fixed array is
// preceded by its declared element count as a 4-byte word unless the array-count flag
// is cleared (Initialize always sets it again).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "serializebinary/iserializebinaryobject.h"
#include "trace.h"

namespace ZEP_SerializeObject {

// ---------------------------------------------------------------------------
// Byte order. The host is little-endian, so the same call converts both ways.
inline uint16_t ByteSwap16(uint16_t value)
{
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

inline uint32_t ByteSwap32(uint32_t value)
{
    return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
           ((value & 0xFF000000u) >> 24);
}

// The scalar kinds that travel through the archive: integers and enumerations of
// one, two or four bytes.
template <typename T>
struct IsBinaryScalar
    : std::integral_constant<bool, (std::is_integral<T>::value || std::is_enum<T>::value) &&
                                       !std::is_same<T, bool>::value &&
                                       (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4)> {
};

template <typename T>
inline T NetworkOrder(T value)
{
    static_assert(IsBinaryScalar<T>::value, "NetworkOrder takes a 1, 2 or 4-byte integer or enumeration");
    if constexpr (sizeof(T) == 1) {
        return value;
    } else if constexpr (sizeof(T) == 2) {
        uint16_t raw;
        std::memcpy(&raw, &value, sizeof(raw));
        raw = ByteSwap16(raw);
        std::memcpy(&value, &raw, sizeof(raw));
        return value;
    } else {
        uint32_t raw;
        std::memcpy(&raw, &value, sizeof(raw));
        raw = ByteSwap32(raw);
        std::memcpy(&value, &raw, sizeof(raw));
        return value;
    }
}

// Stores the network-order form of *source into *destination; nothing when both are
// the same object.
template <typename T>
inline uint32_t NetworkOrderCopy(T* destination, const T* source)
{
    if (destination == source)
        return 0;
    *destination = NetworkOrder(*source);
    return 0;
}

class CSerializeBinary;

template <typename T>
struct IsBinaryObject : std::is_base_of<ISerializeBinaryObject, T> {
};

// ---------------------------------------------------------------------------
// Element codec, one pair per kind of type. The results are informative only.
template <typename T>
typename std::enable_if<IsBinaryScalar<T>::value, bool>::type Encoder(const T& value, CSerializeBinary& archive);
template <typename T>
typename std::enable_if<IsBinaryScalar<T>::value, bool>::type Decoder(T& field, CSerializeBinary& archive);
template <typename T, size_t N>
typename std::enable_if<IsBinaryScalar<T>::value, bool>::type Encoder(const T (&items)[N], CSerializeBinary& archive);
template <typename T, size_t N>
typename std::enable_if<IsBinaryScalar<T>::value, bool>::type Decoder(T (&items)[N], CSerializeBinary& archive);
template <typename T>
typename std::enable_if<IsBinaryObject<T>::value, bool>::type Encoder(T& object, CSerializeBinary& archive);
template <typename T>
typename std::enable_if<IsBinaryObject<T>::value, bool>::type Decoder(T& object, CSerializeBinary& archive);

// ---------------------------------------------------------------------------
class CSerializeBinary {
public:
    enum eSerializeMode : int32_t {
        SERIALIZE_NONE = 0,
        SERIALIZE_DECODE = 1, // bytes to object
        SERIALIZE_ENCODE = 2, // object to bytes
    };

    CSerializeBinary();
    virtual ~CSerializeBinary();
    CSerializeBinary(const CSerializeBinary&) = delete;
    CSerializeBinary& operator=(const CSerializeBinary&) = delete;

    // Ignores its argument and answers the archive itself.
    virtual CSerializeBinary& GetArchive(uint32_t dwUnused);

    // 1 for a mode other than 1 or 2, a null buffer or a zero size (nothing changes);
    // otherwise position 0, array-count flag 1, 0.
    uint32_t Initialize(int32_t iMode, void* pBuffer, uint32_t dwSize);
    // Read-only bytes: decode mode only.
    uint32_t Initialize(int32_t iMode, const void* pBuffer, uint32_t dwSize);
    uint32_t Clean();

    bool IsDecode() const { return m_iMode == SERIALIZE_DECODE; }
    bool IsEncode() const { return m_iMode == SERIALIZE_ENCODE; }
    static bool IsInvalidMode(int32_t iMode) { return iMode != SERIALIZE_DECODE && iMode != SERIALIZE_ENCODE; }
    bool IsEnd() const { return IsInvalidMode(m_iMode) || m_dwPosition >= m_dwSize; }
    uint32_t SetArrayCount(uint8_t cFlag)
    {
        m_cArrayCount = cFlag;
        return 0;
    }
    bool IsRawArray() const { return m_cArrayCount == 0; }
    uint32_t GetPosition(uint32_t* pPosition) const
    {
        if (pPosition != nullptr)
            *pPosition = m_dwPosition;
        return 0;
    }
    uint32_t ResetPosition()
    {
        m_dwPosition = 0;
        return 0;
    }
    uint32_t Flush() { return 0; }
    // Bytes between the position and the end (0 when ended or in no mode).
    uint32_t Remaining() const { return IsEnd() ? 0 : m_dwSize - m_dwPosition; }
    // Decode mode: passes over n bytes in one step; 1 and nothing moves when they do not fit.
    uint32_t Skip(uint32_t dwCount)
    {
        if (!IsDecode() || dwCount > Remaining())
            return 1;
        m_dwPosition += dwCount;
        return 0;
    }

    // Append n bytes at the position / take n bytes from it. Neither moves the
    // position or copies anything when the bytes do not fit.
    uint32_t Write(const void* pSource, uint32_t dwCount);
    uint32_t Read(void* pDestination, uint32_t dwCount);

    // The field operator: decode in mode 1, encode in mode 2, "Failed" otherwise.
    template <typename T>
    CSerializeBinary& operator&(T& field)
    {
        if (IsDecode()) {
            Decoder(field, *this);
        } else if (IsEncode()) {
            Encoder(field, *this);
        } else {
            ::ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, "ZEP_SerializeObject::CSerializeBinary::operator &",
                                __LINE__, "Failed");
        }
        return *this;
    }

    // Encode and decode without looking at the mode.
    template <typename T>
    CSerializeBinary& Encode(const T& value)
    {
        Encoder(value, *this);
        return *this;
    }
    template <typename T>
    CSerializeBinary& Encode(T& value)
    {
        Encoder(value, *this);
        return *this;
    }
    template <typename T>
    CSerializeBinary& Decode(T& field)
    {
        Decoder(field, *this);
        return *this;
    }

private:
    uint8_t* m_pBuffer;
    uint32_t m_dwSize;
    uint32_t m_dwPosition;
    uint8_t m_cArrayCount;
    int32_t m_iMode;
};

// ---------------------------------------------------------------------------
template <typename T>
inline typename std::enable_if<IsBinaryScalar<T>::value, bool>::type Encoder(const T& value, CSerializeBinary& archive)
{
    const T wire = NetworkOrder(value);
    archive.Write(&wire, sizeof(T));
    return true;
}

template <typename T>
inline typename std::enable_if<IsBinaryScalar<T>::value, bool>::type Decoder(T& field, CSerializeBinary& archive)
{
    if (archive.Read(&field, sizeof(T)) == 0) {
        const T copy = field;
        NetworkOrderCopy(&field, &copy);
    }
    return true;
}

template <typename T, size_t N>
inline typename std::enable_if<IsBinaryScalar<T>::value, bool>::type Encoder(const T (&items)[N],
                                                                               CSerializeBinary& archive)
{
    static_assert(N <= 0xFFFFFFFFu, "array too long for its count word");
    if (!archive.IsRawArray())
        archive.Encode(static_cast<uint32_t>(N));
    for (size_t i = 0; i < N; ++i) {
        const T wire = NetworkOrder(items[i]);
        archive.Write(&wire, sizeof(T));
    }
    return true;
}

template <typename T, size_t N>
inline typename std::enable_if<IsBinaryScalar<T>::value, bool>::type Decoder(T (&items)[N], CSerializeBinary& archive)
{
    if (!archive.IsRawArray()) {
        // The count word is consumed and ignored: N items are read whatever it says.
        uint32_t dwCount = 0;
        archive.Decode(dwCount);
    }
    for (size_t i = 0; i < N; ++i) {
        if (archive.Read(&items[i], sizeof(T)) == 0) {
            const T copy = items[i];
            NetworkOrderCopy(&items[i], &copy);
        }
    }
    return true;
}

template <typename T>
inline typename std::enable_if<IsBinaryObject<T>::value, bool>::type Encoder(T& object, CSerializeBinary& archive)
{
    return object.DoSerialize(archive) != 0;
}

template <typename T>
inline typename std::enable_if<IsBinaryObject<T>::value, bool>::type Decoder(T& object, CSerializeBinary& archive)
{
    return object.DoSerialize(archive) != 0;
}

} // namespace ZEP_SerializeObject
