/*
 * Runs the wrapped source's next_frame on a reader thread and passes pictures to the caller
 * through a queue guarded by one mutex and one condition variable. The reader waits while depth_
 * pictures are queued, and the consumer waits while the queue is empty and the source has not
 * ended. A source failure is stored and rethrown only after the queued pictures are delivered.
 */
#include "tools/videotool/prefetch.h"

namespace videotool {

PrefetchedVideo::PrefetchedVideo(std::unique_ptr<VideoSource> source, std::size_t depth)
    : source_(std::move(source)), width_(source_->width()), height_(source_->height()), rate_(source_->frame_rate()),
      sample_aspect_(source_->sample_aspect()), depth_(depth < 1 ? 1 : depth) {
    // The thread starts last, once every member it touches is constructed.
    reader_ = std::thread([this] { read_ahead(); });
}

PrefetchedVideo::~PrefetchedVideo() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The reader checks stopping_ only between pictures, so join can wait for one source read to
    // finish.
    reader_.join();
}

void PrefetchedVideo::read_ahead() {
    try {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || queue_.size() < depth_; });
                if (stopping_) return;
            }
            // Read without the lock, so the consumer can take pictures while the source works.
            const AVFrame* frame = source_->next_frame();
            media::FramePtr held;
            if (frame != nullptr) {
                // The source may reuse its picture on the next call; a new reference keeps this
                // one alive (and makes the source write its next picture elsewhere).
                held.reset(av_frame_clone(frame));
                if (!held) throw media::MediaError("out of memory");
            }
            std::lock_guard lock(mutex_);
            if (!held) {
                ended_ = true;
                changed_.notify_all();
                return;
            }
            queue_.push_back(std::move(held));
            changed_.notify_all();
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        ended_ = true;
        changed_.notify_all();
    }
}

const AVFrame* PrefetchedVideo::next_frame() {
    // Releasing the previous picture before waiting is what ends its validity at the next call.
    current_.reset();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !queue_.empty() || ended_; });
    if (!queue_.empty()) {
        current_ = std::move(queue_.front());
        queue_.pop_front();
        // Wakes the reader, which may have been waiting for room.
        changed_.notify_all();
        return current_.get();
    }
    // failure_ is never cleared, so every call after the queue drains rethrows it; after a clean
    // end each call returns nullptr.
    if (failure_) std::rethrow_exception(failure_);
    return nullptr;
}

} // namespace videotool
