#pragma once
// Small pieces the writer's files share (JetText, JetImage, the usage maps,
// JetValues, TableAppender).
#include <cstdint>
#include <string>

#include "StoreError.h"

namespace quorlin::store::writer {

[[noreturn]] inline void Unsupported(const std::string& path, const std::string& message)
{
    throw StoreError(ErrorKind::Unsupported, path, path.empty() ? message : message + " (" + path + ")");
}

inline std::string Num(std::uint32_t v)
{
    return std::to_string(v);
}

} // namespace quorlin::store::writer
