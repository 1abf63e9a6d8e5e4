/*
 * Keeps the first pass's pictures in an unnamed file so the second pass can read them back. start
 * checks the clip's format and the folder's free space before it opens the file. A RecordingClip
 * passes each picture through and appends it, packed as YUV 4:2:0, to the file in frame order, so
 * picture n sits at offset n × picture_bytes. Out-of-order reads, a mismatched picture or a failed
 * write drop the cache at once; the pictures still flow. finish hands the file over as a shared,
 * read-only FrameCache only when every frame was recorded. CachedClip then rebuilds frames from it
 * with positioned reads.
 */
#include "tools/videotool/frame_cache.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "tools/progress/progress.h"

namespace videotool {

namespace {

// Rounds up to whole megabytes: 1 byte reads "1 MB", 0 bytes "0 MB".
std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// A cap on the cache's size from the environment: to keep it small on a crowded disk, 0 to
// switch it off. Anything but a plain decimal number is ignored.
std::optional<std::uint64_t> environment_limit() {
    const char* text = std::getenv("RENDAVO_FRAME_CACHE_LIMIT");
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    // strtoull would wrap a leading '-' into a huge value, so that case is refused below. A value
    // of 0 makes every positive `needed` exceed the limit, which turns the cache off.
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || *text == '-') return std::nullopt;
    return value;
}

// An unnamed file in `folder`: O_TMPFILE where the file system has it, else a name that is
// removed at once.
int open_unnamed(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Falls back only when the file system lacks O_TMPFILE. Any other failure returns -1 with
    // errno from open for the caller's note.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = folder + "/.frames-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // Unlinking right away leaves the file reachable only through fd, so it is freed when the
    // descriptor closes.
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

// Loops over short writes and retries on EINTR. A zero-byte write counts as failure, so the loop
// cannot spin forever.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The positioned-read counterpart of write_all: it never moves a shared file offset, so several
// readers can use one fd at once. A zero read (end of file) fails.
bool read_all_at(int fd, std::uint8_t* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

} // namespace

// The share check runs before the subtraction, so `available - needed` cannot wrap. Example: 1 GB
// needed with 3 GB free passes (1 ≤ 1.5 and 2 GB ≥ 512 MB); with 1.2 GB free it fails the share
// check.
bool frame_cache_fits(std::uint64_t needed, std::uint64_t available, std::optional<std::uint64_t> limit) {
    if (limit && needed > *limit) return false;
    if (needed > available / kFrameCacheShareDivisor) return false;
    return available - needed >= kFrameCacheMargin;
}

std::uint64_t frame_cache_picture_bytes(const framesrv::VideoInfo& info) {
    // Alignment 1 packs the planes with no row padding; 1920×1080 gives 1920 × 1080 × 1.5 =
    // 3110400 bytes. An error from libav becomes 0.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, info.width, info.height, 1);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

FrameCache::FrameCache(int fd, framesrv::VideoInfo info)
    : fd_(fd), info_(info), picture_bytes_(frame_cache_picture_bytes(info)) {}

// The cache owns the descriptor, and closing it frees the unnamed file's space.
FrameCache::~FrameCache() { ::close(fd_); }

std::shared_ptr<RecordingClip> RecordingClip::start(framesrv::ClipPtr clip, const std::string& folder) {
    const framesrv::VideoInfo& info = clip->info();
    const std::uint64_t picture = frame_cache_picture_bytes(info);
    // Only YUV 4:2:0 clips with a known, positive frame count are recorded.
    if (info.format != AV_PIX_FMT_YUV420P || picture == 0 || info.num_frames <= 0) return nullptr;
    const auto frames = static_cast<std::uint64_t>(info.num_frames);
    // A product that would overflow saturates at UINT64_MAX, which frame_cache_fits then always
    // refuses.
    const std::uint64_t needed = frames > UINT64_MAX / picture ? UINT64_MAX : frames * picture;
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) {
        progress::note("frame cache: cannot see the free space of " + folder + " (" + std::strerror(errno) +
                       "); the second pass decodes the source again");
        return nullptr;
    }
    // f_bavail counts the blocks available to unprivileged users, in units of f_frsize.
    const std::uint64_t available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    const std::optional<std::uint64_t> limit = environment_limit();
    if (!frame_cache_fits(needed, available, limit)) {
        std::string why = "the first pass's pictures need " + megabytes(needed) + "; the working folder has " + megabytes(available) +
                          " free, of which the cache takes at most half and leaves " + megabytes(kFrameCacheMargin);
        if (limit) why += " (RENDAVO_FRAME_CACHE_LIMIT: " + megabytes(*limit) + ")";
        progress::note("frame cache: not kept: " + why + "; the second pass decodes the source again");
        return nullptr;
    }
    const int fd = open_unnamed(folder);
    if (fd < 0) {
        progress::note("frame cache: cannot create a file in " + folder + " (" + std::strerror(errno) +
                       "); the second pass decodes the source again");
        return nullptr;
    }
    progress::note("frame cache: keeping the first pass's pictures (" + megabytes(needed) + ") for the second pass");
    return std::shared_ptr<RecordingClip>(new RecordingClip(std::move(clip), std::make_unique<FrameCache>(fd, info)));
}

RecordingClip::RecordingClip(framesrv::ClipPtr clip, std::unique_ptr<FrameCache> cache)
    : clip_(std::move(clip)), cache_(std::move(cache)) {}

void RecordingClip::abandon(const std::string& why) {
    // Dropping the cache closes the fd; later get_frame calls then only pass frames through.
    cache_.reset(); // frees the disk space at once
    progress::note("frame cache: " + why + "; the second pass decodes the source again");
}

media::FramePtr RecordingClip::get_frame(std::int64_t n) {
    media::FramePtr frame = clip_->get_frame(n);
    // A null frame passes through without touching the recording.
    if (!cache_ || !frame) return frame;
    const framesrv::VideoInfo& info = cache_->info();
    // recorded_ is both the count written and the next frame number expected, so only reads 0, 1,
    // 2… in order keep the file's offsets equal to n × picture_bytes.
    if (n != recorded_) {
        abandon("pictures read out of order");
    } else if (frame->format != AV_PIX_FMT_YUV420P || frame->width != info.width || frame->height != info.height) {
        abandon("a picture not in the clip's own size and format");
    } else {
        // The copy uses the same alignment of 1 as frame_cache_picture_bytes, so exactly
        // picture_bytes are written per frame.
        std::vector<std::uint8_t> packed(cache_->picture_bytes());
        const int copied = av_image_copy_to_buffer(packed.data(), static_cast<int>(packed.size()), frame->data, frame->linesize,
                                                   AV_PIX_FMT_YUV420P, info.width, info.height, 1);
        if (copied < 0 || !write_all(cache_->fd(), packed.data(), packed.size())) {
            abandon(std::string("cannot write the pictures (") + std::strerror(errno) + ")");
        } else {
            ++recorded_;
        }
    }
    return frame;
}

std::shared_ptr<const FrameCache> RecordingClip::finish() {
    // A recording that was abandoned, stopped early or ran past num_frames gives nullptr.
    if (!cache_ || recorded_ != cache_->info().num_frames) return nullptr;
    // Moving out of cache_ makes a second finish return nullptr and stops any further recording.
    return std::shared_ptr<const FrameCache>(std::move(cache_));
}

media::FramePtr CachedClip::get_frame(std::int64_t n) {
    const framesrv::VideoInfo& info = cache_->info();
    if (n < 0 || n >= info.num_frames) throw media::MediaError("frame " + std::to_string(n) + " is outside the clip");
    const std::uint64_t size = cache_->picture_bytes();
    // The buffer is attached to the frame before the read, so the frame holds it even when the
    // read throws.
    AVBufferRef* buffer = av_buffer_alloc(size);
    if (buffer == nullptr) throw media::MediaError("out of memory");
    media::FramePtr frame = media::make_frame();
    frame->buf[0] = buffer;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = info.width;
    frame->height = info.height;
    frame->sample_aspect_ratio = info.sample_aspect;
    if (!read_all_at(cache_->fd(), buffer->data, size, static_cast<off_t>(static_cast<std::uint64_t>(n) * size)))
        throw media::MediaError("cannot read the first pass's pictures back");
    // Sets plane pointers and line sizes into the packed buffer with the same alignment of 1 used
    // when writing.
    av_image_fill_arrays(frame->data, frame->linesize, buffer->data, AV_PIX_FMT_YUV420P, info.width, info.height, 1);
    return frame;
}

} // namespace videotool
