// Reading the recording's settings and baseline before the run.
#include "bench_record/recording.hpp"

namespace orbatest::bench_record {

// Gathers what a recorded run needs before it starts, stopping at the first failing step with that
// step's error text.
Result<std::shared_ptr<const Recording>, std::string> recording_from_env() {
    auto settings = settings_from_env();
    if (!settings) return unexpected(settings.error());
    if (!settings->any()) return std::shared_ptr<const Recording>();
    auto recording = std::make_shared<Recording>();
    recording->settings = std::move(*settings);
    // The settings have been moved by now, so the folder and the baseline's name must be read from
    // `recording`.
    if (recording->settings.baseline) {
        auto baseline =
            load_baseline(recording->settings.results_dir, *recording->settings.baseline);
        if (!baseline) return unexpected(baseline.error());
        recording->baseline = std::move(*baseline);
    }
    recording->machine = current_machine();
    return std::shared_ptr<const Recording>(std::move(recording));
}

} // namespace orbatest::bench_record
