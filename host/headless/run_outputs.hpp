// Every output of a headless run: checked and opened together before the run begins, so that two
// names of one file are seen to be one, and put in place together when it ends.
#pragma once

#include "host/common/options.hpp"
#include "host/headless/output_file.hpp"
#include "host/headless/recording.hpp"

#include <memory>
#include <string>
#include <vector>

namespace korvax::host {

class RunOutputs {
  public:
    // Finds every output `options` name and makes sure each can be written; the trace and the
    // recording are opened, shots and plane dumps wait for their wait. Returns 0, or the exit
    // status with `error`: 2 when two of them, or one and the input (`input`, when given), or
    // one and the results, are one file; 1 when one cannot be written.
    int open(const Options& options, const FileIdentity* input, std::string& error);

    OutputFile* trace() { return trace_.get(); }
    Recording* recording() { return recording_.get(); }
    OutputFile& shot(size_t i) { return *shots_[i]; }
    OutputFile& plane_dump(size_t i) { return *plane_dumps_[i]; }

    // Puts every output that was written in place: all of them, or none.
    bool commit(std::string& error);
    // Drops every output not yet in place.
    void discard();

  private:
    std::unique_ptr<OutputFile> trace_;
    std::unique_ptr<Recording> recording_;
    std::vector<std::unique_ptr<OutputFile>> shots_, plane_dumps_;
};

} // namespace korvax::host
