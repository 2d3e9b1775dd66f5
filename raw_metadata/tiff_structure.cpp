/*
 * Walks the directories of a classic TIFF from its header and returns the first structural fault
 * as text, or an empty string. A queue holds the directories still to visit. For each one the code
 * loads the whole entry table, checks that every tag's data lies in the file, then its strips,
 * tiles and DNG levels, and only then queues the directories it refers to. The checks return false
 * once a fault is recorded, which ends the walk. The byte order read from the header must be set
 * before any number is decoded.
 */
#include "raw_metadata/tiff_structure.h"

#include "common/report.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace raw_metadata {
namespace {

// Enough for a raw file's chain (raw data, previews, thumbnails), its
// SubIFDs and EXIF; a file claiming more is a file to distrust.
constexpr unsigned max_directories = 64;

// The tags these checks read.
enum Tag : std::uint16_t {
    bits_per_sample = 258,
    strip_offsets = 273,
    samples_per_pixel = 277,
    strip_byte_counts = 279,
    tile_offsets = 324,
    tile_byte_counts = 325,
    sub_ifds = 330,
    sample_format = 339,
    cfa_repeat_pattern_dim = 33421,
    cfa_pattern = 33422,
    exif_ifd = 34665,
    dng_version = 50706,
    black_level_repeat_dim = 50713,
    black_level = 50714,
    white_level = 50717,
};

// The names of the tags a message may name, as the TIFF, EXIF and DNG
// specifications write them.
const char* name_of(std::uint16_t tag) {
    // Includes tags that no check here interprets, because the bounds check in directory() covers
    // every entry and may have to name any of them.
    switch (tag) {
        case 256: return "ImageWidth";
        case 257: return "ImageLength";
        case bits_per_sample: return "BitsPerSample";
        case 259: return "Compression";
        case 262: return "PhotometricInterpretation";
        case 270: return "ImageDescription";
        case 271: return "Make";
        case 272: return "Model";
        case strip_offsets: return "StripOffsets";
        case samples_per_pixel: return "SamplesPerPixel";
        case 278: return "RowsPerStrip";
        case strip_byte_counts: return "StripByteCounts";
        case 305: return "Software";
        case 306: return "DateTime";
        case 322: return "TileWidth";
        case 323: return "TileLength";
        case tile_offsets: return "TileOffsets";
        case tile_byte_counts: return "TileByteCounts";
        case sub_ifds: return "SubIFDs";
        case sample_format: return "SampleFormat";
        case 33434: return "ExposureTime";
        case 33437: return "FNumber";
        case cfa_repeat_pattern_dim: return "CFARepeatPatternDim";
        case cfa_pattern: return "CFAPattern";
        case exif_ifd: return "ExifIFD";
        case 37386: return "FocalLength";
        case 37500: return "MakerNote";
        case 42036: return "LensModel";
        case dng_version: return "DNGVersion";
        case 50708: return "UniqueCameraModel";
        case black_level_repeat_dim: return "BlackLevelRepeatDim";
        case black_level: return "BlackLevel";
        case white_level: return "WhiteLevel";
        case 50721: return "ColorMatrix1";
        case 50728: return "AsShotNeutral";
        default: return nullptr;
    }
}

// Tag 271 gives "Make (tag 271)"; a tag without a listed name, such as 700, gives "tag 700".
std::string tag_text(std::uint16_t tag) {
    const char* name = name_of(tag);
    return name ? format("%s (tag %u)", name, unsigned{tag}) : format("tag %u", unsigned{tag});
}

// Bytes per value of each TIFF field type, 0 for a type the file format
// does not define (readers skip such an entry).
unsigned type_size(std::uint16_t type) {
    // Indexed by the type number: type 3 (SHORT) takes 2 bytes, type 5 (RATIONAL) 8. Type 0 and
    // types from 14 up give 0, so data_bytes() is 0 for them and their offset is never checked.
    static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof sizes / sizeof sizes[0] ? sizes[type] : 0;
}

// One 12-byte directory entry, its numbers already decoded. `field` keeps the file's bytes
// undecoded, because how they are read depends on the type and count: two SHORTs sit side by side
// in it, a longer array leaves only its offset there.
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    unsigned char field[4] = {};  // the value itself when it fits, else its offset
};

// Serves a single call of run(): the visited offsets, the queue and the fault are not reset
// between calls.
class Walker {
public:
    Walker(std::uint64_t size, const ReadAt& read_at) : size_(size), read_at_(read_at) {}

    std::string run() {
        unsigned char head[8];
        // A file shorter than the 8-byte header returns the still empty fault_, so it counts as
        // "not a classic TIFF"; a failed read returns the fault that read() has just set.
        if (size_ < 8 || !read(0, head, 8)) return fault_;
        if (std::memcmp(head, "II*\0", 4) == 0)
            big_endian_ = false;
        else if (std::memcmp(head, "MM\0*", 4) == 0)
            big_endian_ = true;
        else
            return "";  // not a classic TIFF: BigTIFF or another raw format
        // Bytes 4 to 7 of the header hold the offset of the first directory, which starts the
        // chain.
        pending_.push_back({u32(head + 4), true});
        // First in, first out: a directory's children are visited in the order they were queued. A
        // fault leaves the rest of the queue unvisited.
        while (!pending_.empty() && fault_.empty()) {
            const Pending next = pending_.front();
            pending_.erase(pending_.begin());
            directory(next.offset, next.chained);
        }
        return fault_;
    }

private:
    struct Pending {
        std::uint64_t offset;
        bool chained;  // in the chain from the first directory: its successor is walked too
    };

    std::uint16_t u16(const unsigned char* p) const {
        return static_cast<std::uint16_t>(big_endian_ ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
    }
    std::uint32_t u32(const unsigned char* p) const {
        // Each byte is widened to 32 bits before its shift, since a byte of 0x80 or more shifted
        // by 24 would not fit a signed int. The bytes 00 00 01 00 are 256 in big-endian order and
        // 65536 in little-endian.
        return big_endian_ ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
                           : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }

    // Compares with the bytes left instead of adding offset and length, so that no sum can wrap.
    // With a size of 100, 20 bytes at offset 90 fail because only 10 are left; 0 bytes at offset
    // 100 pass.
    bool within(std::uint64_t offset, std::uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }

    bool read(std::uint64_t offset, unsigned char* out, std::size_t bytes) {
        if (read_at_(offset, out, bytes)) return true;
        if (fault_.empty()) fault_ = format("the file cannot be read at offset %llu", static_cast<unsigned long long>(offset));
        return false;
    }

    // Keeps the first fault and ignores later ones. It returns false in either case, so that a
    // check can record its fault and fail in one return statement.
    bool refuse(std::string fault) {
        if (fault_.empty()) fault_ = std::move(fault);
        return false;
    }

    bool cut(const std::string& what) { return refuse("the file ends inside " + what + ": cut short or damaged"); }

    // Widened to 64 bits before multiplying: a count of 0xFFFFFFFF with 8-byte values would
    // overflow 32 bits and could pass for a small size.
    static std::uint64_t data_bytes(const Entry& e) { return std::uint64_t{e.count} * type_size(e.type); }

    // Value `index` of an entry of unsigned integers (BYTE, SHORT, LONG or
    // IFD), read from the entry or from its data.
    bool value(const Entry& e, std::uint32_t index, std::uint64_t& out) {
        const unsigned size = type_size(e.type);
        const bool integer = e.type == 1 || e.type == 3 || e.type == 4 || e.type == 13;
        // An index past the count is refused with the same message as a wrong type, so an entry
        // with a count of 0 fails here as soon as its first value is asked for.
        if (!integer || index >= e.count) return refuse("its " + tag_text(e.tag) + " does not hold whole numbers");
        // Up to 4 bytes of data sit in the entry itself: value 1 of two SHORTs is at field + 2.
        // With three SHORTs (6 bytes) the field is an offset, and value 1 is 2 bytes past it.
        const unsigned char* p = data_bytes(e) <= 4 ? e.field + std::size_t{index} * size
                                                    : cached(std::uint64_t{u32(e.field)} + std::uint64_t{index} * size, size);
        if (!p) return false;
        out = size == 1 ? p[0] : size == 2 ? u16(p) : u32(p);
        return true;
    }

    // The `bytes` (at most 8) at `offset`, through a window of the file,
    // so that the thousands of offsets of a tiled image cost a read per
    // window, not one each.  Null when they cannot be read.
    const unsigned char* cached(std::uint64_t offset, std::size_t bytes) {
        // The returned pointer leads into window_ and holds only until the next call that refills
        // it, so value() decodes the bytes at once.
        if (!within(offset, bytes)) {
            cut("a tag's data");
            return nullptr;
        }
        if (offset < window_at_ || offset + bytes > window_at_ + window_size_) {
            const std::uint64_t left = size_ - offset;
            window_at_ = offset;
            // The window starts at the offset asked for and is shortened near the end of the file:
            // at offset 9000 of 10000 bytes it holds 1000. The bounds check above ensures that it
            // still covers the bytes wanted.
            window_size_ = left < sizeof window_ ? static_cast<std::size_t>(left) : sizeof window_;
            if (!read(window_at_, window_, window_size_)) {
                // An empty window matches no later request, so bytes of a failed read are not
                // served.
                window_size_ = 0;
                return nullptr;
            }
        }
        return window_ + (offset - window_at_);
    }

    const Entry* find(const std::vector<Entry>& entries, std::uint16_t tag) const {
        for (const Entry& e : entries)
            if (e.tag == tag) return &e;
        return nullptr;
    }

    void directory(std::uint64_t offset, bool chained) {
        // Any second reference to the same offset is refused, even where two directories merely
        // share a child. This also guarantees that the walk ends.
        for (std::uint64_t seen : seen_)
            if (seen == offset) {
                refuse("its directories refer to each other in a loop");
                return;
            }
        if (seen_.size() == max_directories) {
            refuse(format("it claims more than %u directories", max_directories));
            return;
        }
        seen_.push_back(offset);
        const std::string where = format("its directory at offset %llu", static_cast<unsigned long long>(offset));
        unsigned char count_bytes[2];
        if (!within(offset, 2)) {
            cut(where);
            return;
        }
        if (!read(offset, count_bytes, 2)) return;
        const std::size_t n = u16(count_bytes);
        // n entries of 12 bytes, then the 4-byte offset of the next directory. Checked before the
        // table is allocated, so a false count cannot claim memory beyond the file's own size; n
        // is at most 65535.
        if (!within(offset + 2, 12 * std::uint64_t{n} + 4)) {
            cut(where);
            return;
        }
        std::vector<unsigned char> table(12 * n + 4);
        if (!read(offset + 2, table.data(), table.size())) return;
        std::vector<Entry> entries(n);
        for (std::size_t k = 0; k < n; ++k) {
            const unsigned char* p = table.data() + 12 * k;
            Entry& e = entries[k];
            e.tag = u16(p);
            e.type = u16(p + 2);
            e.count = u32(p + 4);
            std::memcpy(e.field, p + 8, 4);
        }
        // This directory's offset is already in seen_, so a size of 1 means the first directory.
        // Its DNGVersion decides for the whole file whether dng_levels() runs on the later
        // directories too.
        if (seen_.size() == 1) dng_ = find(entries, dng_version) != nullptr;

        for (const Entry& e : entries) {
            // Data of up to 4 bytes is in the entry and has no offset to check. This covers all
            // entries, including those whose values are never read here.
            const std::uint64_t bytes = data_bytes(e);
            if (bytes > 4 && !within(u32(e.field), bytes)) {
                cut("its " + tag_text(e.tag));
                return;
            }
        }
        if (!image_data(entries, strip_offsets, strip_byte_counts, "strip") ||
            !image_data(entries, tile_offsets, tile_byte_counts, "tile"))
            return;
        if (dng_ && !dng_levels(entries)) return;

        // The cap bounds the queue when an entry claims a huge count. It hides no excess: this
        // directory is already counted, so 64 children exceed the limit and are refused when their
        // turn comes.
        if (const Entry* e = find(entries, sub_ifds))
            for (std::uint32_t k = 0; k < e->count && k < max_directories; ++k) {
                std::uint64_t child = 0;
                if (!value(*e, k, child)) return;
                pending_.push_back({child, false});
            }
        if (const Entry* e = find(entries, exif_ifd)) {
            std::uint64_t child = 0;
            if (!value(*e, 0, child)) return;
            pending_.push_back({child, false});
        }
        // The successor's offset follows the last entry; 0 ends the chain. SubIFDs and the EXIF
        // directory are queued as not chained, so theirs is ignored.
        const std::uint32_t next = u32(table.data() + 12 * n);
        if (chained && next != 0) pending_.push_back({next, true});
    }

    // The strips or tiles of a directory: as many byte counts as offsets,
    // and each within the file.
    bool image_data(const std::vector<Entry>& entries, std::uint16_t offsets_tag, std::uint16_t counts_tag, const char* piece) {
        const Entry* offsets = find(entries, offsets_tag);
        const Entry* counts = find(entries, counts_tag);
        if (!offsets && !counts) return true;
        // An offsets entry without its byte counts, or the reverse, is refused as well, and the
        // message gives the absent one as 0 values.
        if (!offsets || !counts || offsets->count != counts->count)
            return refuse(format("its %s and %s hold %u and %u values", tag_text(offsets_tag).c_str(),
                                 tag_text(counts_tag).c_str(), offsets ? offsets->count : 0u, counts ? counts->count : 0u));
        for (std::uint32_t k = 0; k < offsets->count; ++k) {
            std::uint64_t at = 0, bytes = 0;
            if (!value(*offsets, k, at) || !value(*counts, k, bytes)) return false;
            if (!within(at, bytes)) return cut(format("its image data (%s %u of %u)", piece, k + 1, offsets->count));
        }
        return true;
    }

    // A pattern dimension: two SHORTs, each at least 1; `rows` x `cols`
    // (1 x 1 when the directory has none).
    bool pattern_dim(const std::vector<Entry>& entries, std::uint16_t tag, std::uint64_t& rows, std::uint64_t& cols) {
        // Set before anything can return, so the caller may reuse the same two variables for a
        // second pattern without carrying over the first one's size.
        rows = cols = 1;
        const Entry* e = find(entries, tag);
        if (!e) return true;
        if (e->type != 3 || e->count != 2)
            return refuse(format("its %s is not the two SHORTs of a pattern's rows and columns (type %u, %u value%s)",
                                 tag_text(tag).c_str(), unsigned{e->type}, e->count, e->count == 1 ? "" : "s"));
        if (!value(*e, 0, rows) || !value(*e, 1, cols)) return false;
        if (rows == 0 || cols == 0)
            return refuse(format("its %s is %llu x %llu", tag_text(tag).c_str(), static_cast<unsigned long long>(rows),
                                 static_cast<unsigned long long>(cols)));
        return true;
    }

    // An absent entry passes: this checks the count of what is there, not that it is there.
    bool count_is(const Entry* e, std::uint64_t expected, const char* of_what) {
        if (!e || e->count == expected) return true;
        return refuse(format("its %s holds %u value%s, not the %llu of %s", tag_text(e->tag).c_str(), e->count,
                             e->count == 1 ? "" : "s", static_cast<unsigned long long>(expected), of_what));
    }

    // The levels LibRaw reads from a DNG directory, and the pattern
    // tables it indexes with their dimensions.
    bool dng_levels(const std::vector<Entry>& entries) {
        // The values used when a tag is absent: one sample per pixel, integer samples, and 0 bits,
        // which stands for an unknown depth and leaves the white level without an upper limit
        // below.
        std::uint64_t spp = 1, bits = 0, sample_kind = 1, rows = 1, cols = 1;
        if (const Entry* e = find(entries, samples_per_pixel))
            if (!value(*e, 0, spp)) return false;
        if (const Entry* e = find(entries, bits_per_sample))
            if (!value(*e, 0, bits)) return false;
        if (const Entry* e = find(entries, sample_format))
            if (!value(*e, 0, sample_kind)) return false;

        if (!pattern_dim(entries, cfa_repeat_pattern_dim, rows, cols)) return false;
        // Without a CFARepeatPatternDim the CFAPattern is not checked, as there is no size to
        // compare its count with.
        if (find(entries, cfa_repeat_pattern_dim) &&
            !count_is(find(entries, cfa_pattern), rows * cols, format("a %llu x %llu pattern", static_cast<unsigned long long>(rows), static_cast<unsigned long long>(cols)).c_str()))
            return false;

        if (!pattern_dim(entries, black_level_repeat_dim, rows, cols)) return false;
        const std::string blacks = format("a %llu x %llu pattern of %llu sample%s", static_cast<unsigned long long>(rows),
                                          static_cast<unsigned long long>(cols), static_cast<unsigned long long>(spp),
                                          spp == 1 ? "" : "s");
        // A 2 x 2 pattern with one sample per pixel needs 4 levels, with three samples 12. The
        // product fits 64 bits, since rows and columns come from SHORTs and the samples from at
        // most a LONG.
        if (!count_is(find(entries, black_level), rows * cols * spp, blacks.c_str())) return false;

        const Entry* white = find(entries, white_level);
        if (!white) return true;
        if (!count_is(white, spp, "its samples per pixel")) return false;
        // Integer samples of b bits hold 0 to 2^b - 1; the white level of
        // floating-point samples is on another scale.
        const bool integer = sample_kind != 3 && bits >= 1 && bits <= 32;
        // 14 bits give 16383. Otherwise the limit is the largest value a LONG can hold, so that
        // only a level of 0 can fail and the second message below is the right one.
        const std::uint64_t top = integer ? (std::uint64_t{1} << bits) - 1 : 0xFFFFFFFFu;
        for (std::uint32_t k = 0; k < white->count; ++k) {
            std::uint64_t level = 0;
            if (!value(*white, k, level)) return false;
            if (level == 0 || level > top)
                return refuse(integer ? format("its %s is %llu, outside the 1 to %llu that %llu-bit samples hold",
                                               tag_text(white_level).c_str(), static_cast<unsigned long long>(level),
                                               static_cast<unsigned long long>(top), static_cast<unsigned long long>(bits))
                                      : format("its %s is 0", tag_text(white_level).c_str()));
        }
        return true;
    }

    const std::uint64_t size_;
    // A reference, not a copy: the caller's function must outlive the Walker.
    const ReadAt& read_at_;
    bool big_endian_ = false;
    bool dng_ = false;
    std::vector<std::uint64_t> seen_;
    // Left uninitialised; only the first window_size_ bytes, which are the file's from window_at_
    // on, have meaning.
    unsigned char window_[4096];
    std::uint64_t window_at_ = 0;
    std::size_t window_size_ = 0;
    std::vector<Pending> pending_;
    std::string fault_;
};

}  // namespace

std::string tiff_structure_fault(std::uint64_t file_size, const ReadAt& read_at) {
    return Walker(file_size, read_at).run();
}

std::string tiff_structure_fault(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return format("cannot be read: %s", std::strerror(errno));
    // Carries the errno of a failed read out of the lambda, which can itself only return false.
    int error = 0;
    const std::string fault =
        tiff_structure_fault(static_cast<std::uint64_t>(st.st_size), [fd, &error](std::uint64_t offset, unsigned char* out, std::size_t size) {
            std::size_t done = 0;
            while (done < size) {
                // pread() may deliver fewer bytes than asked for, so the loop continues from where
                // it stopped. It does not move the descriptor's file position.
                const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // A return of 0 means the file ended before the size fstat() gave. That sets
                    // no errno, so EIO stands in for it.
                    error = n < 0 ? errno : EIO;
                    return false;
                }
                done += static_cast<std::size_t>(n);
            }
            return true;
        });
    // Tested before the walker's own fault, so that the message gives the system's reason and not
    // just the offset of the failed read.
    if (error != 0) return format("cannot be read: %s", std::strerror(error));
    return fault;
}

}  // namespace raw_metadata
