// The choice of the interlocked primitives for the processor the library runs on.
#pragma once

namespace vek::rt {

/// Picks the implementation of compare-exchange, OR and AND; made at start-up. Before it runs
/// the portable forms serve.
void chooseInterlockedPrimitives();

}  // namespace vek::rt
