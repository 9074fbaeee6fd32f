// How much memory this process has held at most.
#pragma once

namespace tavro {

// This process's peak resident memory in MiB, including what a child touched
// before its exec replaced it; negative when the system cannot say.
double peakResidentMiB();

}  // namespace tavro
