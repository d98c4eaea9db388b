#pragma once

// Where the run is, for the books: replies are counted by the phase in which they came.
enum class LoadPhase {
    Unmeasured,  // before the start or after the end: not counted
    Steady,      // every instance up
    AfterFault,  // after one instance was killed while the traffic goes on
};
