#include "term/terminfo/writer.hpp"

namespace orbatest::term {

std::unique_ptr<TerminfoTerminal> TerminfoTerminal::create(std::unique_ptr<io::Writer> out) {
    auto ti = terminfo::TermInfo::from_env();
    if (!ti) return nullptr;
    return std::make_unique<TerminfoTerminal>(std::move(out), std::move(ti).value());
}

TerminfoTerminal::TerminfoTerminal(std::unique_ptr<io::Writer> out, terminfo::TermInfo ti)
    : out_(std::move(out)), ti_(std::move(ti)) {
    if (ti_.strings.contains("setaf") && ti_.strings.contains("setab")) {
        auto colors = ti_.numbers.find("colors");
        num_colors_ = colors == ti_.numbers.end() ? 0 : colors->second;
    }
    // The reset takes no parameters, so its bytes are the same every time.
    for (const char* name : {"sgr0", "sgr", "op"}) {
        auto cap = ti_.strings.find(std::string_view(name));
        if (cap == ti_.strings.end()) continue;
        has_reset_cap_ = true;
        terminfo::Variables vars;
        if (auto bytes = terminfo::expand(cap->second, {}, vars)) {
            reset_bytes_ = terminfo::remove_padding(*bytes);
            break;
        }
    }
}

io::IoResult<std::size_t> TerminfoTerminal::write(std::string_view bytes) {
    return out_->write(bytes);
}

io::IoResult<void> TerminfoTerminal::flush() {
    return out_->flush();
}

io::IoResult<std::size_t> TerminfoTerminal::write_vectored(std::span<const std::string_view> bufs) {
    for (std::string_view buf : bufs) {
        if (!buf.empty()) return write(buf);
    }
    return write(std::string_view());
}

io::IoResult<void> TerminfoTerminal::write_all_vectored(std::span<const std::string_view> bufs) {
    for (std::string_view buf : bufs) ORBA_TRY(write_all(buf));
    return {};
}

io::IoResult<void> TerminfoTerminal::write_fmt(std::string_view formatted) {
    return write_all(formatted);
}

Color TerminfoTerminal::dim_if_necessary(Color color) const {
    if (color >= num_colors_ && color >= 8 && color < 16) return color - 8;
    return color;
}

io::IoResult<bool> TerminfoTerminal::apply_cap(std::string_view name,
                                               std::span<const terminfo::Param> params) {
    auto cap = ti_.strings.find(name);
    if (cap == ti_.strings.end()) return false;
    terminfo::Variables vars;
    auto bytes = terminfo::expand(cap->second, params, vars);
    // Colour is cosmetic: a broken entry (tek4107's sgr0 pops an empty stack) must not fail a
    // run, so a capability that does not expand is left out and the text goes out plain.
    if (!bytes) return false;
    // Entries written for slow terminals carry padding delays; modern terminals need no pad
    // characters, and sent verbatim the delay would show up as text.
    ORBA_TRY(write_all(terminfo::remove_padding(*bytes)));
    return true;
}

io::IoResult<bool> TerminfoTerminal::fg(Color color) {
    color = dim_if_necessary(color);
    // A colour that could not be reset afterwards would run on into the rest of the output.
    if (has_reset_cap_ && !reset_bytes_) return false;
    if (color < num_colors_) {
        const terminfo::Param param = static_cast<terminfo::Param>(color);
        return apply_cap("setaf", std::span<const terminfo::Param>(&param, 1));
    }
    return false;
}

io::IoResult<bool> TerminfoTerminal::reset() {
    if (!reset_bytes_) return false;
    ORBA_TRY(write_all(*reset_bytes_));
    return true;
}

std::unique_ptr<Terminal> stdout_terminal(std::unique_ptr<io::Writer> out) {
    return TerminfoTerminal::create(std::move(out));
}

} // namespace orbatest::term
