#include "tools/framesrv/read_ahead.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace framesrv {
namespace {

class ReadAheadClip final : public Clip {
public:
    ReadAheadClip(ClipPtr child, std::size_t depth) : child_(std::move(child)), depth_(depth < 1 ? 1 : depth) {}
    ReadAheadClip(const ReadAheadClip&) = delete;
    ReadAheadClip& operator=(const ReadAheadClip&) = delete;
    ~ReadAheadClip() override { stop(); }

    const VideoInfo& info() const override { return child_->info(); }

    media::FramePtr get_frame(std::int64_t n) override {
        if (worker_.joinable()) {
            if (n == wanted_ && n < end_) return take();
            stop();
        }
        media::FramePtr frame = child_->get_frame(n);
        // A second read in a row means the clip is being played through: from here on the
        // thread decodes ahead. Scattered reads (sampling) never start it.
        if (n == last_direct_ + 1 && n + 1 < child_->info().num_frames) start(n + 1);
        last_direct_ = n;
        return frame;
    }

private:
    ClipPtr child_;
    const std::size_t depth_;
    std::int64_t last_direct_ = -2;

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<media::FramePtr> queue_; // pictures wanted_, wanted_ + 1, ...
    std::int64_t wanted_ = 0;          // the next picture the reader is expected to ask for
    std::int64_t end_ = 0;              // one past the last picture the thread will decode
    bool stopping_ = false;
    bool failed_ = false;
    std::exception_ptr failure_;        // of the picture after the queued ones

    void start(std::int64_t from) {
        queue_.clear();
        wanted_ = from;
        end_ = child_->info().num_frames;
        stopping_ = false;
        failed_ = false;
        failure_ = nullptr;
        worker_ = std::thread([this, from] { decode_from(from); });
    }

    void stop() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
        queue_.clear();
        last_direct_ = -2;
    }

    void decode_from(std::int64_t n) {
        for (; n < end_; ++n) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || queue_.size() < depth_; });
                if (stopping_) return;
            }
            media::FramePtr frame;
            try {
                frame = child_->get_frame(n);
            } catch (...) {
                std::lock_guard lock(mutex_);
                failed_ = true;
                failure_ = std::current_exception();
                changed_.notify_all();
                return;
            }
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(frame));
            changed_.notify_all();
        }
    }

    media::FramePtr take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || failed_; });
        if (queue_.empty()) {
            // The failure belongs to this very picture. It is reported as a direct read would
            // report it, and the clip stays usable for other pictures.
            std::exception_ptr failure = failure_;
            lock.unlock();
            stop();
            std::rethrow_exception(failure);
        }
        media::FramePtr frame = std::move(queue_.front());
        queue_.pop_front();
        ++wanted_;
        changed_.notify_all();
        return frame;
    }
};

} // namespace

ClipPtr read_ahead(ClipPtr clip, std::size_t depth) { return std::make_shared<ReadAheadClip>(std::move(clip), depth); }

} // namespace framesrv
