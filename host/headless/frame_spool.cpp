// The spool of GIF frames: a few slots handed from the recorder to the compressing thread.
#include "host/headless/frame_spool.hpp"

#include "host/common/platform.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace korvax::host {

// Takes frames from the recorder, compresses them on a worker thread into a temporary file, and
// reads them back in the order they were added. The calls go open, add for each frame, rewind,
// then next until it returns false. The counts added_ and done_, guarded by mutex_, run on without
// wrapping, and each taken modulo SLOTS picks the slot to fill or to compress. The worker is
// joined before the file closes, because it writes there.
FrameSpool::~FrameSpool() {
    stop();
    if (file_ != nullptr) std::fclose(file_);
}

bool FrameSpool::open(std::string& error) {
    file_ = temporary_file();
    if (file_ == nullptr) {
        error = std::string("no room for its frames: ") + std::strerror(errno);
        return false;
    }
    // Sized before the thread starts and not resized after, so references to slots hold while the
    // mutex is released.
    jobs_.resize(SLOTS);
    try {
        HeldStopRequests held; // the thread never takes them: they stay with the run's thread
        worker_ = std::thread(&FrameSpool::work, this);
        threaded_ = true;
    } catch (const std::system_error&) {
        threaded_ = false; // no thread to be had: each frame is compressed as it comes
    }
    return true;
}

bool FrameSpool::add(const SpooledFrame& frame, const uint8_t* first_row, int stride) {
    std::unique_lock<std::mutex> lock(mutex_);
    slot_free_.wait(lock, [&] { return added_ - done_ < SLOTS; });
    // A write that failed on the worker shows up here, at a later frame than the one that was
    // lost.
    if (failed_) return false;
    Job& job = jobs_[size_t(added_ % SLOTS)];
    lock.unlock(); // the worker does not look at this slot before added_ passes it
    job.frame = frame;
    job.pixels.resize(size_t(frame.width) * size_t(frame.height));
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(job.pixels.data() + size_t(y) * size_t(frame.width),
                    first_row + size_t(y) * size_t(stride), size_t(frame.width));
    if (!threaded_) {
        const bool ok = write(job);
        ++added_;
        ++done_;
        return ok;
    }
    lock.lock();
    // Waking once at BATCH is enough: the worker sleeps only with nothing pending, and once awake
    // it drains every slot.
    if (++added_ - done_ == BATCH) work_to_do_.notify_one();
    return true;
}

void FrameSpool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_to_do_.wait(lock, [&] { return added_ - done_ >= BATCH || stopping_; });
        if (done_ == added_) return; // stopping, and nothing left
        while (done_ < added_) {
            Job& job = jobs_[size_t(done_ % SLOTS)];
            // After a failure the remaining frames are counted as done without being written, so
            // add cannot wait forever for a slot.
            const bool skip = failed_;
            lock.unlock();
            const bool ok = skip || write(job);
            lock.lock();
            if (!ok) failed_ = true;
            ++done_;
            slot_free_.notify_one();
        }
    }
}

bool FrameSpool::write(const Job& job) {
    lzw_.encode(job.pixels.data(), job.frame.width, job.frame.height, job.frame.width,
                job.frame.code_size, packed_);
    SpooledFrame f = job.frame;
    // The compressed size is known only now; it goes into the header so that next can tell how
    // much to read.
    f.bytes = uint32_t(packed_.size());
    if (std::fwrite(&f, sizeof f, 1, file_) == 1 &&
        std::fwrite(packed_.data(), 1, packed_.size(), file_) == packed_.size())
        return true;
    error_ = errno;
    return false;
}

void FrameSpool::stop() {
    // Lets rewind and the destructor both call this, and covers a spool with no thread.
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_to_do_.notify_one();
    worker_.join();
}

bool FrameSpool::rewind() {
    // Joining first writes out a last batch smaller than BATCH, and lets file_ and failed_ be used
    // without the lock.
    stop();
    if (file_ == nullptr || failed_) return false;
    if (std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0) return true;
    error_ = errno;
    return false;
}

bool FrameSpool::next(SpooledFrame& frame, std::vector<uint8_t>& packed) {
    // The end of the file and a short read both give false.
    if (std::fread(&frame, sizeof frame, 1, file_) != 1) return false;
    packed.resize(frame.bytes);
    return std::fread(packed.data(), 1, packed.size(), file_) == packed.size();
}

} // namespace korvax::host
