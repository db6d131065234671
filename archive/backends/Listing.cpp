// The listing handles of the C interface: entries found by DOS wildcards, and names.
#include "ArcBackend.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <memory>

// The record a HARC points to. Its Listing carries the entries plus the cursor and pattern that
// findFirst and findNext share, so each handle keeps its own search position.
struct ArcHandleRec {
    arcbackend::Listing listing;
};

namespace arcbackend {

// Deleters for the libarchive reader, writer and entry owners. Each one frees with the matching
// libarchive call.
void ArchiveReadFree::operator()(struct archive *a) const
{
    archive_read_free(a);
}

void ArchiveWriteFree::operator()(struct archive *a) const
{
    archive_write_free(a);
}

void ArchiveEntryFree::operator()(struct archive_entry *e) const
{
    archive_entry_free(e);
}

// The handle is the caller's until closeHandle.
HARC makeHandle(Listing listing)
{
    // The record stays owned by the unique_ptr while the listing moves in. release() then hands it
    // to the caller, and only closeHandle takes it back.
    auto h = std::make_unique<::ArcHandleRec>();
    h->listing = std::move(listing);
    return h.release();
}

// Folds ASCII letters only. Bytes above 0x7F pass unchanged, so non-ASCII names match only byte
// for byte.
static int caseFold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// '*' matches any run of bytes, including an empty run and one containing '/'. '?' matches exactly
// one byte, even inside a multibyte character. On a mismatch the last star absorbs one more byte
// and matching resumes. For "a*c" against "abxc": the 'c' fails against 'b' and again against 'x',
// then matches the final 'c', so the result is true.
static bool wildMatchAt(const char *p, const char *s)
{
    // Iterative with one backtrack point: linear enough for hostile names.
    const char *starP = nullptr, *starS = nullptr;
    while (*s) {
        if (*p == '*') {
            starP = p++;
            starS = s;
        } else if (*p == '?' || (*p && caseFold(*p) == caseFold(*s))) {
            ++p;
            ++s;
        } else if (starP) {
            p = starP + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty remainder, so "ab*" matches "ab".
    while (*p == '*')
        ++p;
    return !*p;
}

bool wildMatch(const std::string &pattern, const std::string &name)
{
    // An empty pattern, "*" and "*.*" accept every name, including names with no dot at all.
    if (pattern.empty() || pattern == "*.*" || pattern == "*")
        return true;
    return wildMatchAt(pattern.c_str(), name.c_str());
}

// A plain name must equal the entry name exactly, case included, while a pattern matches without
// regard to ASCII case. Every matching pattern is marked, not just the first, so none of them is
// later reported as missing. used must be as long as files.
bool requested(const std::vector<std::string> &files, const std::string &name, std::vector<bool> &used)
{
    if (files.empty())
        return true;
    bool hit = false;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string &f = files[i];
        const bool wild = f.find_first_of("*?") != std::string::npos;
        if (f == name || (wild && wildMatch(f, name))) {
            used[i] = true;
            hit = true;
        }
    }
    return hit;
}

static void fillInfo(const Entry &e, ArcIndividualInfo *info)
{
    std::memset(info, 0, sizeof *info);
    // Sizes of 4 GiB or more are clamped to UINT32_MAX instead of wrapping.
    info->dwOriginalSize = static_cast<uint32_t>(std::min<uint64_t>(e.size, UINT32_MAX));
    info->dwCompressedSize = static_cast<uint32_t>(std::min<uint64_t>(e.packed, UINT32_MAX));
    info->dwCRC = e.crc;
    // The ratio is in tenths of a percent: 250 packed bytes of 1000 gives 250. Empty entries are
    // skipped, which avoids division by zero.
    if (e.size > 0 && e.packed > 0)
        info->wRatio = static_cast<uint16_t>(std::min<uint64_t>(e.packed * 1000 / e.size, 65535));
    struct tm tm {};
    // Packs the time in the DOS layout: years counted from 1980, months from 1, seconds halved. A
    // time of 10:20:31 becomes 10<<11 | 20<<5 | 15. Times before 1980, or unset, leave both fields
    // zero.
    if (e.mtime > 0 && localtime_r(&e.mtime, &tm) && tm.tm_year >= 80) {
        info->wDate = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
        info->wTime = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    }
    // Cut an over-long name at a character boundary.
    size_t n = std::min<size_t>(e.name.size(), ARC_FNAME_MAX);
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut never splits a character.
    while (n > 0 && n < e.name.size() && (static_cast<unsigned char>(e.name[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(info->szFileName, e.name.data(), n);
    // Copying at most size-1 bytes keeps the last byte zero, as the memset left it.
    std::strncpy(info->szMode, e.method.c_str(), sizeof info->szMode - 1);
    std::strncpy(info->szAttribute, "-a--", sizeof info->szAttribute - 1);
}

// Advances listing.next past every entry it tests, so the next call resumes after the last one
// returned. Returns -1 once the entries run out or on a null argument.
static int32_t findFrom(HARC arc, ArcIndividualInfo *info)
{
    if (!arc || !info)
        return -1;
    Listing &l = arc->listing;
    while (l.next < l.entries.size()) {
        const Entry &e = l.entries[l.next++];
        if (wildMatch(l.wild, e.name)) {
            fillInfo(e, info);
            return 0;
        }
    }
    return -1;
}

int32_t findFirst(HARC arc, const char *wild, ArcIndividualInfo *info)
{
    if (!arc)
        return -1;
    // Restarts the scan from the first entry. A null pattern becomes empty, which matches
    // everything.
    arc->listing.next = 0;
    arc->listing.wild = wild ? wild : "";
    return findFrom(arc, info);
}

int32_t findNext(HARC arc, ArcIndividualInfo *info)
{
    return findFrom(arc, info);
}

int32_t closeHandle(HARC arc)
{
    // Deleting through unique_ptr frees the record. A null handle is simply a no-op.
    std::unique_ptr<::ArcHandleRec> owned(arc);
    return 0;
}

// ---- names ----------------------------------------------------------------------------------

std::string cp932ToUtf8(const std::string &raw)
{
    struct Close {
        void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
    };
    // If iconv cannot open this conversion, the bytes are returned unconverted.
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return raw;
    const std::unique_ptr<void, Close> owned(cd);
    // Room for three output bytes per input byte, plus a little slack; each CP932 byte yields at
    // most that much UTF-8.
    std::string out(raw.size() * 3 + 4, '\0');
    char *src = const_cast<char *>(raw.data());
    size_t inLeft = raw.size();
    char *dst = out.data();
    size_t outLeft = out.size();
    // A successful iconv ends the loop. On EILSEQ (an invalid byte) or EINVAL (a sequence cut
    // short at the end), one input byte becomes '?' and conversion resumes. Any other error stops
    // the loop and keeps what was already converted.
    while (inLeft > 0) {
        if (iconv(cd, &src, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // Keep going past a byte that is no Shift-JIS.
        *dst++ = '?';
        --outLeft;
        ++src;
        --inLeft;
    }
    // Trims the buffer to the bytes actually written.
    out.resize(out.size() - outLeft);
    return out;
}

std::string entryName(struct archive_entry *e)
{
    // Uses the UTF-8 form of the path when libarchive has one. Otherwise the raw bytes are taken
    // as CP932.
    if (const char *u8 = archive_entry_pathname_utf8(e))
        return u8;
    if (const char *raw = archive_entry_pathname(e))
        return cp932ToUtf8(raw);
    return {};
}

// Reports each requested name or pattern that no entry matched. The result becomes
// ARC_ERROR_NOT_EXIST only if nothing else failed, so an earlier error code wins.
void reportMissing(const std::vector<std::string> &files, const std::vector<bool> &used, std::string &report,
                   int32_t &result)
{
    for (size_t i = 0; i < used.size(); ++i)
        if (!used[i]) {
            report += "not found: " + files[i] + "\n";
            if (result == ARC_OK)
                result = ARC_ERROR_NOT_EXIST;
        }
}

} // namespace arcbackend
