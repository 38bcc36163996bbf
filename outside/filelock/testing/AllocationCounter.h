// Counts the allocations of the current process while an AllocationCounter lives. A binary that
// uses it gets the counting global operator new of AllocationCounter.cpp.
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
