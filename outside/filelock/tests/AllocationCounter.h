// Counts the allocations of the current process while an AllocationCounter lives (the test
// binary replaces the global operator new for this).
#pragma once

namespace vx::test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    int count() const;
};

} // namespace vx::test
