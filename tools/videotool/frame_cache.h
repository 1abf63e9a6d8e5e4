#pragma once
// The first pass's finished pictures (cropped and resized), kept in an unnamed file in the
// working folder so that the second pass reads them back instead of decoding, cropping and
// resizing the source a second time. The file has no name: it goes with the process, however
// the process ends.
//
// Threads: a RecordingClip is read by one thread at a time (the prefetch thread during the
// pass); the session takes the finished cache from it only after that thread has ended. A
// finished FrameCache is never written again, and its readers use positioned reads, so any
// number of CachedClips may read it at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/framesrv/clip.h"

namespace videotool {

// Room the folder must keep free beside the cache, for the job's own outputs and everyone else.
constexpr std::uint64_t kFrameCacheMargin = 512ull << 20;
// The cache never takes more than this share of the folder's free space.
constexpr std::uint64_t kFrameCacheShareDivisor = 2;

// Whether a cache of `needed` bytes may go into a folder with `available` bytes free; `limit`
// (from RENDAVO_FRAME_CACHE_LIMIT, when set) caps it further.
bool frame_cache_fits(std::uint64_t needed, std::uint64_t available, std::optional<std::uint64_t> limit);

// Bytes of one picture of `info` in the cache (YUV 4:2:0, planes packed).
std::uint64_t frame_cache_picture_bytes(const framesrv::VideoInfo& info);

class FrameCache {
public:
    FrameCache(int fd, framesrv::VideoInfo info);
    ~FrameCache();
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    const framesrv::VideoInfo& info() const { return info_; }
    int fd() const { return fd_; }
    std::uint64_t picture_bytes() const { return picture_bytes_; }

private:
    int fd_;
    framesrv::VideoInfo info_;
    std::uint64_t picture_bytes_;
};

// Hands `clip`'s pictures through and appends each to the cache file as it passes. A picture
// that cannot be written, or one asked for out of order, ends the recording quietly (with a
// note on the progress channel): the pass itself goes on unharmed.
class RecordingClip final : public framesrv::Clip {
public:
    // Opens the unnamed file in `folder` when the room rules allow the clip's pictures there;
    // otherwise says why on the progress channel and returns nullptr.
    static std::shared_ptr<RecordingClip> start(framesrv::ClipPtr clip, const std::string& folder);

    const framesrv::VideoInfo& info() const override { return clip_->info(); }
    media::FramePtr get_frame(std::int64_t n) override;

    // The cache holding every picture of the clip, or nullptr when the recording broke off or
    // did not reach the end. Call after the reading thread has ended.
    std::shared_ptr<const FrameCache> finish();

private:
    RecordingClip(framesrv::ClipPtr clip, std::unique_ptr<FrameCache> cache);
    void abandon(const std::string& why);

    framesrv::ClipPtr clip_;
    std::unique_ptr<FrameCache> cache_;
    std::int64_t recorded_ = 0;
};

// A clip served from a finished cache: the same pictures, in the same size and format.
class CachedClip final : public framesrv::Clip {
public:
    explicit CachedClip(std::shared_ptr<const FrameCache> cache) : cache_(std::move(cache)) {}
    const framesrv::VideoInfo& info() const override { return cache_->info(); }
    media::FramePtr get_frame(std::int64_t n) override;

private:
    std::shared_ptr<const FrameCache> cache_;
};

} // namespace videotool
