#pragma once
// Placeholder: the configuration record read from the environment.
namespace brovask {
struct AppConfig {};
}  // namespace brovask
