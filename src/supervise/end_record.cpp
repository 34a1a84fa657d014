// The record in which a dying worker process leaves how it ended.
#include "supervise/end_record.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <sys/mman.h>

#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "runtime/test_context.hpp"

namespace orbatest::supervise {
namespace {

EndRecord* target = nullptr;

// Fills the record in; async-signal-safe (plain copies and a try-lock read of the capture).
void fill_record(const runtime::ProcessEnd& end) {
    EndRecord* r = target;
    if (r == nullptr || r->written.load() != 0) return;
    r->how = end.how;
    r->signal = end.signal;
    r->status = end.status;
    if (end.culprit != nullptr) {
        std::string_view name = end.culprit->name();
        r->name_len = static_cast<std::uint32_t>(std::min(name.size(), EndRecord::kNameCapacity));
        std::memcpy(r->name, name.data(), r->name_len);
        r->has_culprit = 1;
        runtime::CaptureBuffer& capture = end.culprit->capture();
        if (!capture.pass_through()) {
            (void)capture.try_visit([&](std::string_view bytes) {
                std::size_t keep = std::min(bytes.size(), EndRecord::kOutputCapacity);
                std::memcpy(r->output, bytes.data() + bytes.size() - keep, keep);
                r->output_len = keep;
                r->output_dropped = bytes.size() - keep;
            });
        }
    }
    r->written.store(1);
}

} // namespace

EndRecord* map_record() {
    void* p = ::mmap(nullptr, sizeof(EndRecord), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        runtime::fatal_error(std::string("failed to map memory for the test process: ") +
                             std::strerror(errno));
    }
    return new (p) EndRecord;
}

void release_record(EndRecord* record) {
    record->~EndRecord();
    ::munmap(record, sizeof(EndRecord));
}

void record_process_end_in(EndRecord* record) {
    target = record;
    runtime::set_process_end_hook(&fill_record);
}

} // namespace orbatest::supervise
