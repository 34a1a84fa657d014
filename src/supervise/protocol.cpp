// The frames a worker process sends its supervisor: the scheduler's events, by test position.
#include "supervise/protocol.hpp"

#include <cstring>
#include <type_traits>

#include "overloaded.hpp"

namespace orbatest::supervise {
namespace {

// A frame is a header, then `length` bytes of body. The header opens with a marker and ends
// with a check of its fields, so that bytes out of place are told from a frame.
enum class Kind : std::uint8_t { Wait = 1, Result = 2, Timeout = 3, Done = 4 };
constexpr std::uint8_t kMarker = 0xb7;
// Marker, kind, sequence number, test id, body length and check: 26 bytes without padding, since
// put() appends each field on its own.
constexpr std::size_t kHeaderSize = 1 + 1 + 4 + 8 + 8 + 4;
// More than any report a worker sends (output past this is cut by the capture long before).
constexpr std::uint64_t kMaxBody = std::uint64_t{1} << 40;

// The result's case, first byte of a Result frame's body.
enum class Case : std::uint8_t { Ok, Failed, FailedMsg, Ignored, Bench, TimedFail };

// Computed by put_header() when writing and again by next() when reading, so both must pass the
// same fields in the same order. The body is not covered; decode_result() judges that by its
// shape.
std::uint32_t header_check(std::uint8_t kind, std::uint32_t seq, std::uint64_t id,
                           std::uint64_t length) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ kind;
    for (std::uint64_t v : {std::uint64_t{seq}, id, length}) {
        h = (h ^ v) * 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
    return static_cast<std::uint32_t>(h);
}

// Copies the value's memory as it stands, so byte order and type layout must be the same at both
// ends.
template <class T> void put(std::string& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length goes first, so the text may hold any bytes, zeros included.
void put_text(std::string& out, std::string_view text) {
    put(out, std::uint64_t{text.size()});
    out.append(text);
}

void put_header(std::string& out, Kind kind, std::uint32_t seq, std::uint64_t id,
                std::uint64_t length) {
    put(out, kMarker);
    put(out, kind);
    put(out, seq);
    put(out, id);
    put(out, length);
    put(out, header_check(static_cast<std::uint8_t>(kind), seq, id, length));
}

// Reads from a frame's body; a read past its end fails the reader, not the process.
class Reader {
public:
    explicit Reader(std::string_view body) : body_(body) {}

    // A read that fails gives a zero value, which looks like real data until ok() is asked.
    template <class T> T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        std::string_view bytes = take(sizeof value);
        if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }
    std::string get_text() {
        auto n = get<std::uint64_t>();
        return std::string(take(n));
    }
    bool ok() const { return ok_; }
    bool at_end() const { return body_.empty(); }

private:
    // Once a read has failed, later ones fail too, even if they would fit, so a single ok() after
    // the last read covers them all. The view returned points into the frame's bytes; get_text()
    // copies it.
    std::string_view take(std::uint64_t n) {
        if (!ok_ || n > body_.size()) {
            ok_ = false;
            return {};
        }
        std::string_view part = body_.substr(0, static_cast<std::size_t>(n));
        body_.remove_prefix(static_cast<std::size_t>(n));
        return part;
    }
    std::string_view body_;
    bool ok_ = true;
};

// Reads the fields in the order FrameEncoder::result() writes them; a change to one needs the same
// change in the other.
std::optional<Frame::Result> decode_result(TestId id, std::string_view bytes) {
    Reader body(bytes);
    Frame::Result r;
    r.completed.id = id;
    // An empty body reads as 0, which is Case::Ok; the ok() check at the end still refuses it.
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
        auto samples = body.get<BenchSamples>();
        auto per_sample = body.get<std::uint64_t>();
        auto count = body.get<std::uint64_t>();
        // Bounds the count before reserve(), so a bad one cannot ask for more memory than the
        // frame could account for: a body of 80 bytes allows at most 10 values.
        if (count > bytes.size() / sizeof(double)) return std::nullopt;
        std::vector<double> values;
        values.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) values.push_back(body.get<double>());
        // Built in place: a Bench local that an early return leaves behind makes g++ 12 warn
        // about its (empty) comparison under -O1 with the sanitizers.
        auto& bench = r.completed.result.value.emplace<TestResult::Bench>();
        bench.samples = samples;
        bench.values = std::move(values);
        bench.iterations_per_sample = per_sample;
        break;
    }
    case Case::TimedFail:
        r.completed.result = TestResult::TimedFail{};
        break;
    default:
        return std::nullopt;
    }
    auto has_time = body.get<std::uint8_t>();
    if (has_time > 1) return std::nullopt;
    if (has_time) r.completed.exec_time = TestExecTime{body.get<Duration>()};
    auto skipped = body.get<std::uint8_t>();
    if (skipped > 1) return std::nullopt;
    if (skipped) r.skip_text = body.get_text();
    r.completed.stdout_bytes = body.get_text();
    // Bytes left over are refused as well as missing ones, since either means the two sides
    // disagree about the layout.
    if (!body.ok() || !body.at_end()) return std::nullopt;
    // Only marks the reason as present. The text stays in r.skip_text; a view into it could dangle
    // when r is moved, as a short string may keep its characters inside the object.
    if (skipped) r.completed.skip_reason = std::string_view();
    return r;
}

} // namespace

// Takes its number from next_, the counter shared by all kinds of frame, so frames must reach the
// decoder in the order they were encoded.
void FrameEncoder::wait(std::string& out, TestId id) {
    put_header(out, Kind::Wait, next_++, id.value, 0);
}

void FrameEncoder::timeout(std::string& out, TestId id) {
    put_header(out, Kind::Timeout, next_++, id.value, 0);
}

// Names no test; the decoder accepts this kind only with id 0 and no body.
void FrameEncoder::done(std::string& out) { put_header(out, Kind::Done, next_++, 0, 0); }

// Builds the body apart from `out`, because the header in front of it needs its length. Each
// optional field follows a byte that is 1 when it is there and 0 when not.
void FrameEncoder::result(std::string& out, const CompletedTest& completed) {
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
    put_header(out, Kind::Result, next_++, completed.id.value, body.size());
    out += body;
}

// Decodes the frame at `pos`, which must not lie past the buffer's end, or the size subtraction
// would wrap. `pos` and expected_ move only when a whole frame has decoded, so after NeedMore the
// caller can add bytes and call again. The first failure is kept in broken_ and returned by each
// later call.
FrameDecoder::Decoded FrameDecoder::next(std::string_view buffer, std::size_t& pos) {
    if (broken_) return Malformed{*broken_};
    auto fail = [&](std::string why) -> Decoded {
        broken_ = why;
        return Malformed{std::move(why)};
    };
    if (buffer.size() - pos < kHeaderSize) return NeedMore{};
    Reader header(buffer.substr(pos, kHeaderSize));
    auto marker = header.get<std::uint8_t>();
    auto kind = header.get<std::uint8_t>();
    auto seq = header.get<std::uint32_t>();
    auto id = header.get<std::uint64_t>();
    auto length = header.get<std::uint64_t>();
    auto check = header.get<std::uint32_t>();
    // Comes before the other fields are used, so that a damaged length or id is reported as damage
    // and not acted on.
    if (marker != kMarker || check != header_check(kind, seq, id, length)) {
        return fail("a frame header is damaged");
    }
    if (seq != expected_) {
        return fail("frame " + std::to_string(seq) + " came where frame " +
                    std::to_string(expected_) + " was due");
    }
    // Without this limit, a huge length would have the decoder answer NeedMore while the buffer
    // kept growing.
    if (length > kMaxBody) return fail("a frame announces " + std::to_string(length) + " bytes");
    const bool names_test = kind != static_cast<std::uint8_t>(Kind::Done);
    if (names_test && id >= test_count_) {
        return fail("a frame names test " + std::to_string(id) + " of " +
                    std::to_string(test_count_));
    }
    // Cannot wrap, as a full header is known to be there. With 30 bytes left and a length of 10,
    // only 4 body bytes have come, so more are needed.
    if (buffer.size() - pos - kHeaderSize < length) return NeedMore{};
    std::string_view body = buffer.substr(pos + kHeaderSize, static_cast<std::size_t>(length));
    TestId test{static_cast<std::size_t>(id)};
    // Stays empty for an unknown kind, an unexpected body or a result that does not decode; the
    // one check after the switch reports them all.
    std::optional<Frame> frame;
    switch (static_cast<Kind>(kind)) {
    case Kind::Wait:
        if (length == 0) frame = Frame{Frame::Wait{test}};
        break;
    case Kind::Timeout:
        if (length == 0) frame = Frame{Frame::Timeout{test}};
        break;
    case Kind::Done:
        if (length == 0 && id == 0) frame = Frame{Frame::Done{}};
        break;
    case Kind::Result:
        if (auto r = decode_result(test, body)) frame = Frame{std::move(*r)};
        break;
    }
    if (!frame) return fail("a frame of kind " + std::to_string(kind) + " does not decode");
    ++expected_;
    pos += kHeaderSize + static_cast<std::size_t>(length);
    return std::move(*frame);
}

} // namespace orbatest::supervise
