#include "runner_env.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "env.hpp"

namespace orbatest {
namespace {

// A path variable counts as unset when it is empty.
std::optional<std::string> path_var(const char* name) {
    std::optional<std::string> value = env_var_utf8(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// The premature-exit file this process created, so that the one removed is the one made even if
// the environment changes meanwhile.
std::optional<std::string>& premature_exit_path() {
    static std::optional<std::string> path;
    return path;
}

} // namespace

std::optional<std::string> xml_output_file() { return path_var("XML_OUTPUT_FILE"); }

io::IoResult<void> touch_shard_status_file() {
    std::optional<std::string> path = path_var("TEST_SHARD_STATUS_FILE");
    if (!path) return {};
    return touch_file(*path);
}

io::IoResult<void> create_premature_exit_file() {
    std::optional<std::string> path = path_var("TEST_PREMATURE_EXIT_FILE");
    if (!path) return {};
    ORBA_TRY(touch_file(*path));
    premature_exit_path() = std::move(path);
    return {};
}

void remove_premature_exit_file() {
    std::optional<std::string>& path = premature_exit_path();
    if (!path) return;
    // A file already gone is what the runner wants to see; nothing else can be done about a
    // failure at this point.
    (void)::unlink(path->c_str());
    path.reset();
}

io::IoResult<void> touch_file(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return unexpected(io::IoError::from_errno(errno));
    ::close(fd);
    return {};
}

} // namespace orbatest
