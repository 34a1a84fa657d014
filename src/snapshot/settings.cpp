#include "snapshot/settings.hpp"

#include "env.hpp"
#include "unicode/quote.hpp"

namespace orbatest::snapshot {

Result<Settings, std::string> parse_settings(const std::optional<std::string>& update,
                                             const std::optional<std::string>& ci,
                                             const std::optional<std::string>& folder) {
    Settings settings;
    // CI services set CI=true; a CI variable that someone set to say "not CI" counts as unset.
    const bool in_ci = ci && !ci->empty() && *ci != "0" && *ci != "false";
    settings.mode = in_ci ? UpdateMode::No : UpdateMode::New;
    if (update && !update->empty()) {
        if (*update == "new") {
            settings.mode = UpdateMode::New;
        } else if (*update == "always") {
            settings.mode = UpdateMode::Always;
        } else if (*update == "no") {
            settings.mode = UpdateMode::No;
        } else {
            return unexpected("ORBA_SNAPSHOT_UPDATE must be new, always or no, not " +
                              unicode::quoted(*update));
        }
    }
    if (folder && !folder->empty()) settings.folder = *folder;
    return settings;
}

const Result<Settings, std::string>& settings() {
    static const Result<Settings, std::string> read =
        parse_settings(env_var_utf8("ORBA_SNAPSHOT_UPDATE"), env_var_utf8("CI"),
                       env_var_utf8("ORBA_SNAPSHOT_DIR"));
    return read;
}

} // namespace orbatest::snapshot
