#pragma once

#include <QString>

#include <optional>

// The attribute value of a path as the adding code tests it, mapped onto POSIX: 16 directory, 2 hidden
// for a name beginning with ".", 1 read-only when the owner cannot write, 32 archive for a regular file,
// 1024 for a symbolic link. The system bit (4) never occurs here.
namespace FileAttributes {

inline constexpr int kReadOnly = 1;
inline constexpr int kHidden = 2;
inline constexpr int kSystem = 4;
inline constexpr int kDirectory = 16;
inline constexpr int kArchive = 32;
inline constexpr int kReparsePoint = 1024;

// Empty when the path cannot be examined (missing, dangling link target aside, no permission on a parent).
// A symbolic link carries 1024 plus the bits of what it points to; a dangling link only 1024 and its name.
std::optional<int> of(const QString& path);

} // namespace FileAttributes
