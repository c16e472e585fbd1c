// A headless run's outputs together: one file named twice is a usage error, found by what each
// name opens rather than by its spelling.
#include "host/headless/run_outputs.hpp"

#include "host/common/parse.hpp"

#include <cstdio>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace korvax::host {

namespace {

// Every shot taken stays open, with no name, until the run's end puts all outputs in place: room
// for them all, where the limit allows it.
void make_room_for_files(size_t outputs) {
#ifdef _WIN32
    (void)outputs; // the system's own limit is far beyond any command line's
#else
    struct rlimit r {};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return;
    const rlim_t wanted = rlim_t(outputs) + 64;
    if (wanted <= r.rlim_cur) return;
    r.rlim_cur = r.rlim_max == RLIM_INFINITY || wanted < r.rlim_max ? wanted : r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
#endif
}

struct Named {
    FileIdentity identity;
    std::string as;
};

bool one_file_twice(const std::vector<Named>& named, std::string& error) {
    for (size_t i = 0; i < named.size(); ++i)
        for (size_t j = i + 1; j < named.size(); ++j)
            if (named[i].identity.same_file(named[j].identity)) {
                error = named[i].as + " and " + named[j].as + " name the same file";
                return true;
            }
    return false;
}

} // namespace

int RunOutputs::open(const Options& o, const FileIdentity* input, std::string& error) {
    std::vector<Named> named;
    if (input != nullptr) named.push_back({*input, "--input " + quoted(o.input_path, 200)});
    if (o.results != ResultsForm::none)
        named.push_back({identity_of_descriptor(1), "--results (standard output)"});
    auto prepare = [&](OutputFile& file, const std::string& path, const char* option) {
        if (!file.prepare(path, error)) return false;
        named.push_back({file.identity(), std::string(option) + " " + quoted(path, 200)});
        return true;
    };
    if (!o.trace_path.empty()) {
        trace_ = std::make_unique<OutputFile>();
        if (!prepare(*trace_, o.trace_path, "--trace")) return 1;
    }
    if (!o.record_path.empty()) {
        recording_ = std::make_unique<Recording>(o);
        if (!prepare(recording_->output(), o.record_path, "--record")) return 1;
    }
    make_room_for_files(o.shots.size() + o.plane_dumps.size());
    for (auto [list, files, option] : {std::make_tuple(&o.shots, &shots_, "--shot"),
                                       std::make_tuple(&o.plane_dumps, &plane_dumps_, "--planes")})
        for (const Shot& s : *list) {
            files->push_back(std::make_unique<OutputFile>());
            if (!prepare(*files->back(), s.path, option)) return 1;
        }
    if (one_file_twice(named, error)) return 2;
    if (trace_ && !trace_->begin(error)) return 1;
    if (recording_ && !recording_->open(error)) return 1;
    return 0;
}

bool RunOutputs::commit(std::string& error) {
    std::vector<OutputFile*> all;
    if (trace_) all.push_back(trace_.get());
    if (recording_) all.push_back(&recording_->output());
    for (const auto* list : {&shots_, &plane_dumps_})
        for (const auto& f : *list)
            if (f->taken()) all.push_back(f.get());
    return commit_together(all, error);
}

void RunOutputs::discard() {
    if (trace_) trace_->discard();
    if (recording_) recording_->output().discard();
    for (const auto* list : {&shots_, &plane_dumps_})
        for (const auto& f : *list) f->discard();
}

} // namespace korvax::host
