// The record in which a dying worker process leaves how it ended.
#include "supervise/end_record.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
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
// Copies the name and the end of the output of `culprit` into the record.
void record_culprit(EndRecord* r, runtime::TestContext& culprit) {
    std::string_view name = culprit.name();
    r->name_len = static_cast<std::uint32_t>(std::min(name.size(), EndRecord::kNameCapacity));
    std::memcpy(r->name, name.data(), r->name_len);
    r->has_culprit = 1;
    runtime::CaptureBuffer& capture = culprit.capture();
    if (capture.pass_through()) return;
    (void)capture.try_visit([&](std::string_view bytes) {
        std::size_t keep = std::min(bytes.size(), EndRecord::kOutputCapacity);
        std::memcpy(r->output, bytes.data() + bytes.size() - keep, keep);
        r->output_len = keep;
        r->output_dropped = bytes.size() - keep;
    });
}

void fill_record(const runtime::ProcessEnd& end) {
    EndRecord* r = target;
    if (r == nullptr || r->written.load() != 0) return;
    r->how = end.how;
    r->signal = end.signal;
    r->status = end.status;
    runtime::TestContext* culprit = end.culprit;
    if (culprit == nullptr) {
        // A signal sent to the process rather than raised by a test's thread (SIGALRM of an
        // alarm(), a kill from outside): with one test running, that test is the one it ended.
        std::size_t running = 0;
        runtime::for_each_running_test([&](std::size_t, runtime::TestContext& ctx) {
            if (running++ == 0) culprit = &ctx;
        });
        if (running != 1) culprit = nullptr;
    }
    if (culprit != nullptr) record_culprit(r, *culprit);
    r->written.store(1);
}

void on_snapshot_signal(int) {
    int saved = errno;
    EndRecord* r = target;
    if (r != nullptr && r->written.load() == 0) {
        std::string_view wanted(r->wanted,
                                std::min<std::size_t>(r->wanted_len, EndRecord::kNameCapacity));
        runtime::for_each_running_test([&](std::size_t, runtime::TestContext& ctx) {
            if (r->has_culprit == 0 && ctx.name() == wanted) record_culprit(r, ctx);
        });
        r->how = runtime::ProcessEnd::How::Signal;
        r->signal = SIGKILL;
        r->written.store(1);
    }
    errno = saved;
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

int snapshot_signal() { return SIGRTMIN + 2; }

void record_process_end_in(EndRecord* record) {
    target = record;
    runtime::set_process_end_hook(&fill_record);
    struct sigaction action {};
    action.sa_handler = &on_snapshot_signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    ::sigaction(snapshot_signal(), &action, nullptr);
}

} // namespace orbatest::supervise
