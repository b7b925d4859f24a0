#pragma once
// Placeholder: the bus topology read from the topology file.
namespace brovask {
struct BusTopology {};
}  // namespace brovask
