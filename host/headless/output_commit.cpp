// Putting a run's outputs in place together, on any system: each is put in place in turn, and
// when one cannot be, those before it are taken back, so that every earlier file is as it was.
#include "host/common/platform.hpp"
#include "host/headless/output_file.hpp"

namespace korvax::host {

bool commit_together(const std::vector<OutputFile*>& outputs, std::string& error) {
    for (OutputFile* o : outputs)
        if (!o->complete(error)) {
            for (OutputFile* other : outputs) other->discard();
            return false;
        }
    HeldStopRequests held; // a request waits until every output is in place, or none
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i]->way_ != OutputFile::Way::replace || outputs[i]->place()) continue;
        error = outputs[i]->failure();
        for (size_t j = i; j-- > 0;) outputs[j]->take_back();
        for (OutputFile* o : outputs) o->discard();
        return false;
    }
    for (OutputFile* o : outputs) o->settle();
    return true;
}

bool write_file(const std::string& path, const void* data, size_t size, std::string& error) {
    OutputFile f;
    if (!f.open(path, error)) return false;
    if (!f.write(data, size)) {
        error = f.failure();
        return false;
    }
    return commit_together({&f}, error);
}

} // namespace korvax::host
