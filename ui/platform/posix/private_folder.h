#pragma once

#include <filesystem>
#include <optional>

namespace vocarra {

// A folder that this user owns and only this user can enter (mode 0700, not a link).
bool is_private_folder(const std::filesystem::path& folder);

// The first of: `runtime_dir` ($XDG_RUNTIME_DIR) when it is an absolute private folder;
// "vocarra-{uid}" in `temp_dir`, made when missing, when it is a private folder; else
// `data_dir`. A folder another user made under the expected name is never used.
std::filesystem::path choose_instance_folder(
    const std::optional<std::filesystem::path>& runtime_dir, const std::filesystem::path& temp_dir,
    const std::filesystem::path& data_dir);

}  // namespace vocarra
