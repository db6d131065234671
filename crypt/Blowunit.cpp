/*
 * Implements the Blowfish block cipher on 8-byte blocks for the TCrypto base. The initial subkeys
 * and S-boxes are computed once from the digits of pi with multiword fixed-point arithmetic.
 * PrepareKey copies those tables, folds the key into the 18 subkeys, then re-encrypts a chained
 * zero block to refill all 1042 words. Enciphering works on the base's one-block buffer or
 * directly on a run of blocks, four at a time where it can. The tables are wiped when the object
 * is destroyed.
 */
#include "Blowunit.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

// Fixed point numbers of `words` 32-bit words, most significant first: word 0 is the integer
// part, the rest the fraction.
using Fixed = std::vector<uint32_t>;

// Long division by a 32-bit divisor from the most significant word down, carrying each remainder
// into the next word; the final remainder is dropped, so the result is truncated.
void divide(Fixed &a, uint32_t d)
{
    uint64_t rem = 0;
    for (uint32_t &w : a) {
        const uint64_t cur = (rem << 32) | w;
        w = uint32_t(cur / d);
        rem = cur % d;
    }
}

// add, subtract and multiply run from the least significant word up; a carry or borrow out of word
// 0 is dropped.
void add(Fixed &a, const Fixed &b)
{
    uint64_t carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        const uint64_t s = uint64_t(a[i]) + b[i] + carry;
        a[i] = uint32_t(s);
        carry = s >> 32;
    }
}

void subtract(Fixed &a, const Fixed &b)
{
    int64_t borrow = 0;
    for (size_t i = a.size(); i-- > 0;) {
        const int64_t d = int64_t(a[i]) - int64_t(b[i]) - borrow;
        a[i] = uint32_t(d);
        borrow = d < 0 ? 1 : 0;
    }
}

void multiply(Fixed &a, uint32_t m)
{
    uint64_t carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        const uint64_t p = uint64_t(a[i]) * m + carry;
        a[i] = uint32_t(p);
        carry = p >> 32;
    }
}

bool isZero(const Fixed &a)
{
    for (uint32_t w : a)
        if (w)
            return false;
    return true;
}

// arctan(1/x) = 1/x - 1/(3x^3) + 1/(5x^5) - ...
Fixed arctanInverse(uint32_t x, size_t words)
{
    // power starts at 1/x: word 0 is set to 1, then divided. For x = 5 this leaves word 0 at 0 and
    // every fraction word at 0x33333333.
    Fixed sum(words, 0), power(words, 0), term(words);
    power[0] = 1;
    divide(power, x);
    sum = power;
    const uint32_t x2 = x * x;
    // Each pass divides by x squared to get 1/x^(2k+1) and stops once that has shifted out of
    // every word; odd k subtract, even k add. Dividing by 25 gains about 7 passes per 32-bit word,
    // and by 57121 about 2.
    for (uint32_t k = 1;; ++k) {
        divide(power, x2);
        if (isZero(power))
            break;
        term = power;
        divide(term, 2 * k + 1);
        if (k & 1)
            subtract(sum, term);
        else
            add(sum, term);
    }
    return sum;
}

} // namespace

const std::array<uint32_t, 18 + 1024> &TBlowFish::InitialTables()
{
    // Blowfish's tables are the fraction of pi in hexadecimal; Machin's formula
    // pi = 16 arctan(1/5) - 4 arctan(1/239) gives it, with a few guard words for rounding.
    static const std::array<uint32_t, 18 + 1024> tables = [] {
        constexpr size_t n = 18 + 1024;
        // One integer word for pi's 3, the 1042 table words, and 4 guard words that take the
        // truncation error of the series before the tables are cut out.
        const size_t words = 1 + n + 4;
        Fixed pi = arctanInverse(5, words);
        multiply(pi, 16);
        Fixed b = arctanInverse(239, words);
        multiply(b, 4);
        subtract(pi, b);
        std::array<uint32_t, n> t{};
        // Word 0, the integer 3, is skipped; the next 1042 fraction words are the 18 P entries
        // followed by the four S-boxes.
        std::copy(pi.begin() + 1, pi.begin() + 1 + n, t.begin());
        return t;
    }();
    return tables;
}

TBlowFish::TBlowFish(QObject *owner) : TCrypto(owner)
{
    // Blocks are 8 bytes; the P-array holds 18 words and the four S-boxes 256 words each.
    m_blockSize = 8;
    m_p = std::make_unique<uint32_t[]>(18);
    m_s = std::make_unique<uint32_t[]>(1024);
}

TBlowFish::~TBlowFish()
{
    SecureZero(m_p.get(), 18 * sizeof(uint32_t));
    SecureZero(m_s.get(), 1024 * sizeof(uint32_t));
}

namespace {

// The round function: each of x's bytes, high byte first, indexes its own 256-word box, and the
// four results are combined by add, xor, add modulo 2^32.
inline uint32_t F(const uint32_t *s, uint32_t x)
{
    return ((s[x >> 24] + s[256 + ((x >> 16) & 0xFF)]) ^ s[512 + ((x >> 8) & 0xFF)]) + s[768 + (x & 0xFF)];
}

} // namespace

void TBlowFish::encipher(uint32_t &l, uint32_t &r) const
{
    // Halves in locals and the tables through plain pointers: nothing the compiler must
    // reload between the rounds.
    const uint32_t *p = m_p.get();
    const uint32_t *s = m_s.get();
    uint32_t L = l ^ p[0], R = r;
#pragma GCC unroll 8
    // Eight passes of two rounds each, the halves trading roles within a pass; on output they are
    // crossed, with P[17] folded into the left.
    for (int i = 1; i <= 15; i += 2) {
        R ^= F(s, L) ^ p[i];
        L ^= F(s, R) ^ p[i + 1];
    }
    l = R ^ p[17];
    r = L;
}

namespace {
// Each block is two big-endian 32-bit halves.
uint32_t load(const uint8_t *b)
{
    return qFromBigEndian<quint32>(b);
}
void store(uint8_t *b, uint32_t v)
{
    qToBigEndian<quint32>(v, b);
}
} // namespace

void TBlowFish::EncipherBlock()
{
    uint32_t l = load(m_block), r = load(m_block + 4);
    encipher(l, r);
    store(m_block, l);
    store(m_block + 4, r);
}

void TBlowFish::EncipherBlocks(uint8_t *blocks, int count)
{
    // Four blocks in lockstep: their table look-ups overlap instead of waiting on each other.
    const uint32_t *p = m_p.get();
    const uint32_t *s = m_s.get();
    // The same rounds as encipher for four blocks side by side; the 0 to 3 blocks left over go
    // through encipher one at a time.
    for (; count >= 4; count -= 4, blocks += 32) {
        uint32_t L[4], R[4];
        for (int b = 0; b < 4; ++b) {
            L[b] = load(blocks + 8 * b) ^ p[0];
            R[b] = load(blocks + 8 * b + 4);
        }
        for (int i = 1; i <= 15; i += 2) {
            for (int b = 0; b < 4; ++b)
                R[b] ^= F(s, L[b]) ^ p[i];
            for (int b = 0; b < 4; ++b)
                L[b] ^= F(s, R[b]) ^ p[i + 1];
        }
        for (int b = 0; b < 4; ++b) {
            store(blocks + 8 * b, R[b] ^ p[17]);
            store(blocks + 8 * b + 4, L[b]);
        }
    }
    for (; count > 0; --count, blocks += 8) {
        uint32_t l = load(blocks), r = load(blocks + 4);
        encipher(l, r);
        store(blocks, l);
        store(blocks + 4, r);
    }
}

void TBlowFish::DecipherBlock()
{
    const uint32_t *p = m_p.get();
    const uint32_t *s = m_s.get();
    uint32_t L = load(m_block) ^ p[17], R = load(m_block + 4);
#pragma GCC unroll 8
    // Decryption runs the same network with the subkeys reversed: P[17] first, P[16] down to P[1]
    // in the rounds, P[0] last.
    for (int i = 16; i >= 2; i -= 2) {
        R ^= F(s, L) ^ p[i];
        L ^= F(s, R) ^ p[i - 1];
    }
    store(m_block, R ^ p[0]);
    store(m_block + 4, L);
}

void TBlowFish::PrepareKey()
{
    // 65, not 56: what was always accepted stays accepted.
    if (key().size() < 8 || key().size() > 65)
        clearKey();
    // Every preparation starts from the bare pi tables; a key cleared above for being outside 8 to
    // 65 bytes leaves them unkeyed.
    const auto &init = InitialTables();
    std::memcpy(m_p.get(), init.data(), 18 * sizeof(uint32_t));
    std::memcpy(m_s.get(), init.data() + 18, 1024 * sizeof(uint32_t));
    if (key().isEmpty())
        return;
    QByteArray k = key(); // the schedule's own copy, wiped below
    k.detach();
    const auto *kb = reinterpret_cast<const uint8_t *>(k.constData());
    const int len = int(k.size());
    int j = 0;
    // Key bytes cycle big-endian into 18 words XORed onto P; a 10-byte key gives words from bytes
    // 0-3, 4-7, then 8, 9, 0, 1, and so on.
    for (int i = 0; i < 18; ++i) {
        uint32_t d = 0;
        for (int b = 0; b < 4; ++b) {
            d = (d << 8) | kb[j];
            j = (j + 1) % len;
        }
        m_p[size_t(i)] ^= d;
    }
    SecureZero(k.data(), size_t(k.size()));
    // A zero block is enciphered again and again, each result replacing the next two words of P
    // and then of S. Every step uses the tables as updated so far, so the order matters: 9 steps
    // for P, 512 for S.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        encipher(l, r);
        m_p[size_t(i)] = l;
        m_p[size_t(i) + 1] = r;
    }
    for (int i = 0; i < 1024; i += 2) {
        encipher(l, r);
        m_s[size_t(i)] = l;
        m_s[size_t(i) + 1] = r;
    }
}
