// Where a GIF recording's frames wait until the file is written: compressed on a thread of their
// own, while the program runs on, and kept in an unnamed temporary file in the order they came.
#pragma once

#include "host/headless/lzw.hpp"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvax::host {

// A frame as it waits in the spool, followed there by its compressed bytes.
struct SpooledFrame {
    int32_t delay;
    int16_t x, y, width, height;
    int32_t palette; // the recorder's number for the frame's colours
    int32_t code_size;
    uint32_t bytes;
};

class FrameSpool {
  public:
    FrameSpool() = default;
    FrameSpool(const FrameSpool&) = delete;
    FrameSpool& operator=(const FrameSpool&) = delete;
    ~FrameSpool();

    // On failure returns false with the reason.
    bool open(std::string& error);
    // Takes a copy of the frame's rows (`stride` apart from `first_row`) and compresses them with
    // code size `frame.code_size`. False once the spool could not be written.
    bool add(const SpooledFrame& frame, const uint8_t* first_row, int stride);
    // Waits for every frame added, then reads them back from the first: `next` gives each in
    // turn with its compressed bytes. False when the spool could not be written or read.
    bool rewind();
    bool next(SpooledFrame& frame, std::vector<uint8_t>& packed);
    int64_t frames() const { return added_; }
    // The system's reason when the spool could not be written, else 0.
    int error() const { return error_; }

  private:
    // The worker is woken only once BATCH frames wait, so that it sleeps and wakes a few times a
    // second rather than at every frame.
    static constexpr int64_t SLOTS = 16, BATCH = 8;
    struct Job {
        SpooledFrame frame;
        std::vector<uint8_t> pixels; // the rows one after the other
    };
    void work();
    bool write(const Job& job);
    void stop();

    FILE* file_ = nullptr;
    std::vector<Job> jobs_;
    int64_t added_ = 0, done_ = 0; // jobs_[n % SLOTS] is frame n
    bool stopping_ = false, failed_ = false, threaded_ = false;
    int error_ = 0; // set before failed_, read once it is
    std::mutex mutex_;
    std::condition_variable work_to_do_, slot_free_;
    std::thread worker_;
    LzwEncoder lzw_;
    std::vector<uint8_t> packed_;
};

} // namespace korvax::host
