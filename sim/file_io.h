#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace lumetra::sim {

// Whole-file reading and writing; failures throw std::runtime_error naming the file.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
// Writes beside the file and renames over it, so a reader never sees half a file.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace lumetra::sim
