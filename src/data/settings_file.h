// A small file of the user's own (the window's settings), read and written
// the way Zanmo's files are: opened without waiting, a regular file only,
// its read bounded (platform::InputFile), and replaced whole in one step
// (platform::ReplaceWithBytes).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace qz::data {

using platform::Path;

// The most a settings file holds: a few folders' names and what else the
// user keeps there. A larger file is none of ours.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{16} * 1024;

// The bytes of file; "" where nothing lies there yet (nor, perhaps, its
// folder); nothing where something other than a regular file lies there (a
// folder, a pipe, a device, or a link to one), where it holds more than
// kSettingsFileLimit bytes (of which no more than that are read), or where
// it cannot be read.
std::optional<std::string> ReadSettingsFile(const Path& file);

// Puts bytes in file's place in one replace, in a folder that exists. False,
// with the file as it was, when it cannot be written (a pipe or a folder in
// its place among the reasons), or when bytes are more than
// kSettingsFileLimit, which ReadSettingsFile would not read back.
bool WriteSettingsFile(const Path& file, const std::string& bytes);

}  // namespace qz::data
