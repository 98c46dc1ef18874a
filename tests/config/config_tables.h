// The configuration tables of tests/data/config as data for the tests: rows (table
// A), host forms field by field (table B, checked against the public structures by
// offsetof and sizeof when this header compiles), and what the sweep does with them:
// seed a host block, predict what comes back, find a field's attribute in a document.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "kestrion.h"

namespace config_test {

enum Kind { VALID, ONE, INT, U32, U16, U8, TEXT, RESERVED, CARRIED, SUB, SLOTS, LATTICE };
enum Place { STATIC, LOCAL };
enum Rule { DECODE };
enum Log { NONE, FAILED, IPC, ISP, ISP_EX, PREVIEW };

struct Field {
    const char* form;
    uint32_t offset;
    uint32_t width;
    Kind kind;
    const char* attr;    // attribute ("" none); "Child@Attr" on a child element
    const char* sub;     // SUB: the child form
    const char* element; // SUB: the child's element ("A/B" nested; an array's caption)
    uint32_t count;      // SUB: items (1: a single record)
    uint32_t stride;
};

// The bytes of one number of a kind (value arrays).
constexpr uint32_t KindWidth(Kind kind) { return kind == U16 ? 2 : kind == U8 ? 1 : 4; }

struct Form {
    const char* name;
    uint32_t size;
};

struct Row {
    uint32_t getId, setId, selector;
    const char* element;
    const char* form;
    Place place;
    Rule rule;
};

struct Fixture {
    uint32_t getId, selector;
    const char* name;
};

struct Idle {
    bool get;
    uint32_t id, selector;
    Log log;
};

// ---- compile-time checks of table B against the public structures ---------------------

#define KST_FORM(F, T, SIZE) static_assert(sizeof(T) == (SIZE), #F " size");
#define KST_FIELD(F, T, M, OFF, W, K, A)                                                          \
    static_assert(offsetof(T, M) == (OFF), #F "." #M " offset");                                   \
    static_assert(sizeof(static_cast<T*>(nullptr)->M) == (W), #F "." #M " width");
#define KST_SUB(F, T, M, OFF, C, E, N, S) static_assert(offsetof(T, M) == (OFF), #F "." #M " offset");
#define KST_VALUES(F, T, M, OFF, N, K, P)                                                         \
    static_assert(offsetof(T, M) == (OFF), #F "." #M " offset");                                   \
    static_assert(sizeof(static_cast<T*>(nullptr)->M) == (N) * KindWidth(K), #F "." #M " width");
#include "data/config/table_b_fields.inc"
#undef KST_FORM
#undef KST_FIELD
#undef KST_SUB
#undef KST_VALUES

inline const std::vector<Form>& Forms()
{
#define KST_FORM(F, T, SIZE) {#F, SIZE},
#define KST_FIELD(F, T, M, OFF, W, K, A)
#define KST_SUB(F, T, M, OFF, C, E, N, S)
#define KST_VALUES(F, T, M, OFF, N, K, P)
    static const std::vector<Form> forms = {
#include "data/config/table_b_fields.inc"
    };
#undef KST_FORM
#undef KST_FIELD
#undef KST_SUB
#undef KST_VALUES
    return forms;
}

// An attribute pattern with its "%u" replaced by the item's index.
inline std::string ItemAttribute(const std::string& pattern, uint32_t index)
{
    const size_t at = pattern.find("%u");
    return at == std::string::npos ? pattern
                                   : pattern.substr(0, at) + std::to_string(index) + pattern.substr(at + 2);
}

// Every field of table B, a value array given as one field per item.
inline const std::vector<Field>& Fields()
{
#define KST_FORM(F, T, SIZE)
#define KST_FIELD(F, T, M, OFF, W, K, A) {#F, OFF, W, K, A, "", "", 0, 0},
#define KST_SUB(F, T, M, OFF, C, E, N, S) {#F, OFF, 0, SUB, "", #C, E, N, S},
#define KST_VALUES(F, T, M, OFF, N, K, P) {#F, OFF, KindWidth(K), K, P, "", "", N, KindWidth(K)},
    static const Field kRaw[] = {
#include "data/config/table_b_fields.inc"
    };
#undef KST_FORM
#undef KST_FIELD
#undef KST_SUB
#undef KST_VALUES
    static std::deque<std::string> attributes; // the items' attribute names, kept for the table's life
    static const std::vector<Field> fields = [] {
        std::vector<Field> out;
        for (const Field& f : kRaw) {
            if (f.kind == SUB || f.count == 0) {
                out.push_back(f);
                continue;
            }
            for (uint32_t i = 0; i < f.count; ++i) {
                attributes.push_back(ItemAttribute(f.attr, i));
                Field item = f;
                item.offset = f.offset + i * f.stride;
                item.attr = attributes.back().c_str();
                item.count = 0;
                item.stride = 0;
                out.push_back(item);
            }
        }
        return out;
    }();
    return fields;
}

inline const std::vector<Row>& Rows()
{
#define KST_ROW(G, S, SEL, E, F, P, R) {G, S, SEL, E, #F, P, R},
#define KST_FIXTURE(G, SEL, N)
    static const std::vector<Row> rows = {
#include "data/config/table_a_rows.inc"
    };
#undef KST_ROW
#undef KST_FIXTURE
    return rows;
}

inline const std::vector<Fixture>& Fixtures()
{
#define KST_ROW(G, S, SEL, E, F, P, R)
#define KST_FIXTURE(G, SEL, N) {G, SEL, N},
    static const std::vector<Fixture> fixtures = {
#include "data/config/table_a_rows.inc"
    };
#undef KST_ROW
#undef KST_FIXTURE
    return fixtures;
}

inline const std::vector<Idle>& Idles()
{
#define KST_IDLE(G, ID, SEL, L) {G != 0, ID, SEL, L},
    static const std::vector<Idle> idles = {
#include "data/config/table_a_idle.inc"
    };
#undef KST_IDLE
    return idles;
}

struct Group {
    const char* element;
    uint32_t validOffset;
    const char* attrs; // space separated, decode order
    const char* tail;  // fields of members read after them
};

struct Default {
    const char* element;
    const char* attr;
    int32_t value;
};

inline const std::vector<Group>& Groups()
{
#define KST_GROUP(E, V, A, T) {E, V, A, T},
#define KST_DEFAULT(E, A, V)
    static const std::vector<Group> groups = {
#include "data/config/table_c_shapes.inc"
    };
#undef KST_GROUP
#undef KST_DEFAULT
    return groups;
}

inline const std::vector<Default>& Defaults()
{
#define KST_GROUP(E, V, A, T)
#define KST_DEFAULT(E, A, V) {E, A, V},
    static const std::vector<Default> defaults = {
#include "data/config/table_c_shapes.inc"
    };
#undef KST_GROUP
#undef KST_DEFAULT
    return defaults;
}

inline std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    for (char ch : text + " ") {
        if (ch == ' ') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    return out;
}

inline const Form* FindForm(const std::string& name)
{
    for (const Form& f : Forms())
        if (name == f.name)
            return &f;
    return nullptr;
}

inline std::vector<const Field*> FieldsOf(const std::string& form)
{
    std::vector<const Field*> out;
    for (const Field& f : Fields())
        if (form == f.form)
            out.push_back(&f);
    return out;
}

// ---- seeds ------------------------------------------------------------------------------

inline uint32_t Mix(uint32_t seed, uint32_t at)
{
    uint32_t h = seed * 2654435761u ^ (at + 0x9E3779B9u) * 40503u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// A text for a char[width]: printable, with the characters XML must escape, some of
// them at their longest (width - 1).
inline std::string SeedText(uint32_t h, uint32_t width)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789 .-_:/&<>\"'";
    const uint32_t length = (h % 3 == 0) ? width - 1 : 1 + h % (width - 1);
    std::string text;
    for (uint32_t i = 0; i < length; ++i)
        text += kChars[Mix(h, i) % (sizeof(kChars) - 1)];
    if (text.front() == ' ')
        text.front() = 'x';
    return text;
}

// What the walk below does at each field of a form.
struct Visitor {
    virtual ~Visitor() = default;
    // `at` is the field's offset in the whole host buffer; path the element path ("A/B_3").
    virtual void Visit(const Field& field, uint32_t at, const std::string& path) = 0;
};

inline void Walk(const std::string& form, uint32_t base, const std::string& path, Visitor& visitor)
{
    for (const Field* f : FieldsOf(form)) {
        if (f->kind != SUB) {
            visitor.Visit(*f, base + f->offset, path);
            continue;
        }
        const std::string element = f->element;
        const std::string caption = element.substr(element.rfind('/') + 1); // an array's items: caption_i
        for (uint32_t i = 0; i < f->count; ++i) {
            std::string child = path + "/" + element;
            if (f->count > 1)
                child += "/" + caption + "_" + std::to_string(i);
            Walk(f->sub, base + f->offset + i * f->stride, child, visitor);
        }
    }
}

// Seeds a host block: valid words 1, numbers over their whole range, texts, slot
// tables of digits, lattices with the size their words give; reserved bytes 0,
// carried bytes non-zero. `expect` gets what a read gives back after a write
// through the device: the seed with the carried bytes 0.
struct Seeder : Visitor {
    Seeder(uint8_t* host, uint8_t* expect, uint32_t seed) : m_pHost(host), m_pExpect(expect), m_dwSeed(seed) {}
    void Visit(const Field& f, uint32_t at, const std::string&) override
    {
        const uint32_t h = Mix(m_dwSeed, at);
        uint8_t* p = m_pHost + at;
        switch (f.kind) {
        case VALID:
        case ONE: {
            const uint32_t one = 1;
            std::memcpy(p, &one, 4);
            break;
        }
        case INT: {
            const int32_t v = (h & 1) ? -static_cast<int32_t>(h % 1000000) : static_cast<int32_t>(h % 100000);
            std::memcpy(p, &v, 4);
            break;
        }
        case U32: {
            const uint32_t v = (h & 2) ? (h | 0x80000000u) : (h & 0x7FFFFFFFu);
            std::memcpy(p, &v, 4);
            break;
        }
        case U16: {
            const uint16_t v = static_cast<uint16_t>(h);
            std::memcpy(p, &v, 2);
            break;
        }
        case U8:
            *p = static_cast<uint8_t>(h);
            break;
        case TEXT: {
            std::memset(p, 0, f.width);
            const std::string text = SeedText(h, f.width);
            std::memcpy(p, text.data(), text.size());
            break;
        }
        case SLOTS:
            for (uint32_t i = 0; i < f.width; ++i)
                p[i] = static_cast<uint8_t>(Mix(h, i) % 10);
            break;
        case LATTICE: {
            // Width and Height, the two words before the lattice, are chosen so that
            // the lattice's ceil(Width / 8) x Height bytes fit: those bytes travel, the
            // rest stays 0.
            const int32_t rowBytes = static_cast<int32_t>(1 + h % 8);
            const int32_t width = 8 * rowBytes - static_cast<int32_t>((h >> 4) % 8);
            const int32_t height = static_cast<int32_t>(1 + (h >> 8) % (f.width / static_cast<uint32_t>(rowBytes)));
            std::memcpy(p - 8, &width, 4);
            std::memcpy(p - 4, &height, 4);
            if (m_pExpect != nullptr)
                std::memcpy(m_pExpect + at - 8, p - 8, 8);
            std::memset(p, 0, f.width);
            for (int32_t i = 0; i < rowBytes * height; ++i)
                p[i] = static_cast<uint8_t>(Mix(h, static_cast<uint32_t>(i)));
            break;
        }
        case RESERVED:
            std::memset(p, 0, f.width);
            break;
        case CARRIED:
            std::memset(p, 0x5A, f.width);
            break;
        case SUB:
            break;
        }
        if (m_pExpect != nullptr) {
            std::memcpy(m_pExpect + at, p, f.width);
            if (f.kind == CARRIED)
                std::memset(m_pExpect + at, 0, f.width);
        }
    }
    uint8_t* m_pHost;
    uint8_t* m_pExpect;
    uint32_t m_dwSeed;
};

// The decimal or text form a field must have in a document.
inline std::string Expected(const Field& f, const uint8_t* host)
{
    switch (f.kind) {
    case INT:
    case U32: {
        int32_t v;
        std::memcpy(&v, host, 4);
        return std::to_string(v);
    }
    case U16: {
        uint16_t v;
        std::memcpy(&v, host, 2);
        return std::to_string(v);
    }
    case U8:
        return std::to_string(*host);
    case TEXT:
        return std::string(reinterpret_cast<const char*>(host), strnlen(reinterpret_cast<const char*>(host), f.width));
    case LATTICE: {
        int32_t width, height;
        std::memcpy(&width, host - 8, 4);
        std::memcpy(&height, host - 4, 4);
        const int32_t n = (width + 7) / 8 * height;
        std::string hex;
        char pair[3];
        for (int32_t i = 0; i < n && i < static_cast<int32_t>(f.width); ++i) {
            std::snprintf(pair, sizeof pair, "%02x", host[i]);
            hex += pair;
        }
        return hex;
    }
    case SLOTS: {
        std::string digits;
        for (uint32_t i = 0; i < f.width; ++i)
            digits += static_cast<char>('0' + host[i]);
        return digits;
    }
    default:
        return "";
    }
}

// The element at `path` ("A/B/C") below `root`, whose own name is the first part.
inline const TiXmlElement* Find(const TiXmlElement* root, const std::string& path)
{
    size_t at = path.find('/');
    const std::string first = path.substr(0, at);
    if (root == nullptr || first != root->Value())
        return nullptr;
    const TiXmlElement* e = root;
    while (at != std::string::npos) {
        const size_t next = path.find('/', at + 1);
        const std::string part = path.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        e = e->FirstChildElement(part.c_str());
        if (e == nullptr)
            return nullptr;
        at = next;
    }
    return e;
}

// The value of a field's attribute in the document of its record; null when missing.
inline const char* AttributeOf(const TiXmlElement* root, const std::string& path, const Field& f)
{
    std::string attr = f.attr;
    std::string where = path;
    const size_t at = attr.find('@');
    if (at != std::string::npos) {
        where += "/" + attr.substr(0, at);
        attr = attr.substr(at + 1);
    }
    const TiXmlElement* e = Find(root, where);
    return e == nullptr ? nullptr : e->Attribute(attr.c_str());
}

} // namespace config_test
