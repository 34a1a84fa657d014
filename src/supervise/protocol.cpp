// The frames a worker process sends its supervisor: the scheduler's events, by test id.
#include "supervise/protocol.hpp"

#include <cstring>
#include <type_traits>

#include "overloaded.hpp"
#include "runtime/panic.hpp"

namespace orbatest::supervise {
namespace {

// A frame is its kind, the test id and the length of what follows, then that many bytes.
enum class Kind : std::uint8_t { Wait = 1, Result = 2, Timeout = 3, Done = 4 };
struct Header {
    Kind kind;
    std::uint64_t id;
    std::uint64_t length;
};
constexpr std::size_t kHeaderSize = 1 + 8 + 8;

// The result's case, first byte of a Result frame's body.
enum class Case : std::uint8_t { Ok, Failed, FailedMsg, Ignored, Bench, TimedFail };

template <class T> void put(std::string& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_text(std::string& out, std::string_view text) {
    put(out, std::uint64_t{text.size()});
    out.append(text);
}

void put_header(std::string& out, Kind kind, std::uint64_t id, std::uint64_t length) {
    put(out, kind);
    put(out, id);
    put(out, length);
}

// Reads from a frame's body; a read past its end is a harness fault.
class Reader {
public:
    explicit Reader(std::string_view body) : body_(body) {}

    template <class T> T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(&value, take(sizeof value).data(), sizeof value);
        return value;
    }
    std::string get_text() { return std::string(take(get<std::uint64_t>())); }

private:
    std::string_view take(std::size_t n) {
        if (n > body_.size()) runtime::fatal_error("malformed frame from the test process");
        std::string_view part = body_.substr(0, n);
        body_.remove_prefix(n);
        return part;
    }
    std::string_view body_;
};

} // namespace

void encode_wait(std::string& out, TestId id) { put_header(out, Kind::Wait, id.value, 0); }

void encode_timeout(std::string& out, TestId id) { put_header(out, Kind::Timeout, id.value, 0); }

void encode_done(std::string& out) { put_header(out, Kind::Done, 0, 0); }

void encode_result(std::string& out, const CompletedTest& completed) {
    std::string body;
    std::visit(overloaded{
                   [&](const TestResult::Ok&) { put(body, Case::Ok); },
                   [&](const TestResult::Failed&) { put(body, Case::Failed); },
                   [&](const TestResult::FailedMsg& f) {
                       put(body, Case::FailedMsg);
                       put_text(body, f.message);
                   },
                   [&](const TestResult::Ignored&) { put(body, Case::Ignored); },
                   [&](const TestResult::Bench& b) {
                       put(body, Case::Bench);
                       put(body, b.samples);
                       put(body, b.iterations_per_sample);
                       put(body, std::uint64_t{b.values.size()});
                       for (double x : b.values) put(body, x);
                   },
                   [&](const TestResult::TimedFail&) { put(body, Case::TimedFail); },
               },
               completed.result.value);
    put(body, std::uint8_t{completed.exec_time.has_value()});
    if (completed.exec_time) put(body, completed.exec_time->duration);
    put(body, std::uint8_t{completed.skip_reason.has_value()});
    if (completed.skip_reason) put_text(body, *completed.skip_reason);
    put_text(body, completed.stdout_bytes);
    put_header(out, Kind::Result, completed.id.value, body.size());
    out += body;
}

std::optional<Frame> decode_frame(std::string_view buffer, std::size_t& pos) {
    if (buffer.size() - pos < kHeaderSize) return std::nullopt;
    Reader header(buffer.substr(pos, kHeaderSize));
    auto kind = header.get<Kind>();
    TestId id{static_cast<std::size_t>(header.get<std::uint64_t>())};
    auto length = header.get<std::uint64_t>();
    if (buffer.size() - pos - kHeaderSize < length) return std::nullopt;
    Reader body(buffer.substr(pos + kHeaderSize, length));
    pos += kHeaderSize + length;
    switch (kind) {
    case Kind::Wait:
        return Frame{Frame::Wait{id}};
    case Kind::Timeout:
        return Frame{Frame::Timeout{id}};
    case Kind::Done:
        return Frame{Frame::Done{}};
    case Kind::Result:
        break;
    default:
        runtime::fatal_error("malformed frame from the test process");
    }
    Frame::Result r;
    r.completed.id = id;
    switch (body.get<Case>()) {
    case Case::Ok:
        r.completed.result = TestResult::Ok{};
        break;
    case Case::Failed:
        r.completed.result = TestResult::Failed{};
        break;
    case Case::FailedMsg:
        r.completed.result = TestResult::FailedMsg{body.get_text()};
        break;
    case Case::Ignored:
        r.completed.result = TestResult::Ignored{};
        break;
    case Case::Bench: {
        TestResult::Bench bench{body.get<BenchSamples>()};
        bench.iterations_per_sample = body.get<std::uint64_t>();
        auto count = body.get<std::uint64_t>();
        if (count > length / sizeof(double)) runtime::fatal_error("malformed frame from the test process");
        bench.values.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) bench.values.push_back(body.get<double>());
        r.completed.result = std::move(bench);
        break;
    }
    case Case::TimedFail:
        r.completed.result = TestResult::TimedFail{};
        break;
    default:
        runtime::fatal_error("malformed frame from the test process");
    }
    if (body.get<std::uint8_t>()) r.completed.exec_time = TestExecTime{body.get<Duration>()};
    bool skipped = body.get<std::uint8_t>() != 0;
    if (skipped) r.skip_text = body.get_text();
    r.completed.stdout_bytes = body.get_text();
    if (skipped) r.completed.skip_reason = std::string_view();
    return Frame{std::move(r)};
}

} // namespace orbatest::supervise
